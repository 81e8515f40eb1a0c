// The export into places that refuse it or trick it: a full disk, a size
// limit, a data.txt that cannot be made, a link, a FIFO or a folder of that
// name, the folder taken away, and signals in the middle. An existing
// data.txt is either kept byte for byte or replaced by the whole export,
// nothing outside it is written, and the exit status says whether it worked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/Spawn.h"
#include "tests/support/Emulator.h"

namespace piro::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto Bound = std::chrono::seconds(20);
constexpr int Nobody = 65534;
constexpr std::string_view OldExport = "00000 XX A FILE THAT MUST SURVIVE\r\n";
constexpr std::string_view Sending = "Sending all data to data.txt\n";

struct ExportRun {
  Ending Outcome;
  std::string Output;
  std::string Errors;
};

// Starts `piro '*'` in `folder`, output to files in `logs`; `inChild`
// finishes the set-up in the child just before exec.
pid_t StartExport(const std::string& program, const TempFolder& logs, const std::string& folder,
                  const ChildSetup& inChild = nullptr) {
  const std::string out = logs / "out.txt";
  const std::string err = logs / "err.txt";
  return Spawn(program, {"*"}, [&] {
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    RedirectInChild(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
    if (::chdir(folder.c_str()) != 0) ::_exit(ChildSetupFailed);
    if (inChild) inChild();
  });
}

std::optional<ExportRun> Finished(pid_t pid, const TempFolder& logs) {
  if (pid <= 0) return std::nullopt;
  const auto ending = WaitForEnd(pid, Bound);
  if (!ending) return std::nullopt;
  return ExportRun{*ending, ReadFile(logs / "out.txt"), ReadFile(logs / "err.txt")};
}

std::optional<ExportRun> RunExport(const std::string& program, const TempFolder& logs,
                                   const std::string& folder, const ChildSetup& inChild = nullptr) {
  return Finished(StartExport(program, logs, folder, inChild), logs);
}

bool ExitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Every name in the folder, hidden ones included, sorted: a new file left
// behind, or one made through a link, shows here.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file's bytes for a message: its size and how it begins.
std::string Describe(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes beginning \"" + bytes.substr(0, 40) + "\"";
}

// The old data.txt as it was, byte for byte.
::testing::AssertionResult HoldsTheOldExport(const std::string& path) {
  const std::string bytes = ReadFile(path);
  if (bytes == OldExport) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " was changed: " << Describe(bytes);
}

void WriteOld(const std::string& path) {
  std::ofstream(path, std::ios::binary) << OldExport;
}

// The whole export, as a run with nothing in its way writes it.
const std::string& WholeExport() {
  static const std::string whole = [] {
    TempFolder logs;
    TempFolder work;
    const auto run = RunExport(PiroBinary(), logs, work.Path());
    return run && ExitedWith(run->Outcome.Status, 0) ? ReadFile(work / "data.txt") : std::string();
  }();
  return whole;
}

// The failed export: said so, exit status 1, and the old data.txt as it was
// with nothing beside it.
void ExpectRefusedAndOldKept(const std::optional<ExportRun>& run, const std::string& folder) {
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  EXPECT_TRUE(ExitedWith(run->Outcome.Status, 1)) << DescribeStatus(run->Outcome.Status);
  EXPECT_EQ(run->Output, std::string(Sending) + "Error writing file\n");
  EXPECT_EQ(run->Errors, "");
  EXPECT_TRUE(HoldsTheOldExport(folder + "/data.txt"));
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"data.txt"}) << "the new file was left";
}

// Files of the child may grow to `bytes` at most; a write past it fails
// with EFBIG, as on a full disk, and the kernel sends SIGXFSZ, which the
// child ignores or leaves to its default action (ending the process) as
// piro found it.
ChildSetup FileSizeLimit(rlim_t bytes, bool ignoreSignal) {
  return [bytes, ignoreSignal] {
    ::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(ChildSetupFailed);
  };
}

TEST(ExportFault, ASizeLimitKeepsTheOldFile) {
  TempFolder logs;
  TempFolder work;
  WriteOld(work / "data.txt");
  // Past the first buffer, so that the refusal comes in the middle of the
  // scan, and again at the last write.
  for (const bool ignoreSignal : {true, false}) {
    for (const rlim_t limit : {rlim_t{100 * 1024}, rlim_t{780 * 1024}}) {
      SCOPED_TRACE(std::to_string(limit) + (ignoreSignal ? ", SIGXFSZ ignored" : ""));
      ExpectRefusedAndOldKept(
          RunExport(PiroBinary(), logs, work.Path(), FileSizeLimit(limit, ignoreSignal)),
          work.Path());
    }
  }
}

// Through strace, which records the export's calls and makes one of them
// fail. Found by the build; CI installs it.
bool CanTrace(std::string& why) {
  if (std::string_view(PIRO_STRACE).empty()) {
    why = "strace was not found by the build";
    return false;
  }
  if (!piro::testing::EmulatorWords().empty()) {
    why = "strace would trace the emulator";
    return false;
  }
  return true;
}

std::optional<ExportRun> TracedExport(const TempFolder& logs, const std::string& folder,
                                      const std::vector<std::string>& straceOptions) {
  std::vector<std::string> arguments = {"-o", logs / "trace.txt", "-e",
                                        "trace=openat,open,fsync,fdatasync,rename,renameat,"
                                        "renameat2,close"};
  arguments.insert(arguments.end(), straceOptions.begin(), straceOptions.end());
  // A sanitizer build's leak check cannot run under ptrace; the last option
  // given wins.
  const char* asan = std::getenv("ASAN_OPTIONS");
  arguments.insert(arguments.end(),
                   {"-E", "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"});
  arguments.insert(arguments.end(), {PiroBinary(), "*"});
  return Finished(
      Spawn(PIRO_STRACE, arguments,
            [&] {
              RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
              RedirectInChild(STDOUT_FILENO, logs / "out.txt", O_WRONLY | O_CREAT | O_TRUNC);
              RedirectInChild(STDERR_FILENO, logs / "err.txt", O_WRONLY | O_CREAT | O_TRUNC);
              if (::chdir(folder.c_str()) != 0) ::_exit(ChildSetupFailed);
            }),
      logs);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The descriptor a traced call returned ("... = 3"), or -1.
int Returned(const std::string& line) {
  const std::size_t at = line.rfind("= ");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 2);
}

// The new file is synced before it takes the name, and the folder after:
// either sync dropped, and a crash could leave data.txt empty or old.
TEST(ExportFault, TheFileIsSyncedBeforeTheRenameAndTheFolderAfter) {
  std::string why;
  if (!CanTrace(why)) GTEST_SKIP() << why;
  TempFolder logs;
  TempFolder work;
  const auto run = TracedExport(logs, work.Path(), {});
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  ASSERT_TRUE(ExitedWith(run->Outcome.Status, 0)) << DescribeStatus(run->Outcome.Status);
  const std::vector<std::string> trace = Lines(ReadFile(logs / "trace.txt"));
  int fileFd = -1;
  int folderFd = -1;
  bool fileSynced = false;
  bool renamed = false;
  bool folderSynced = false;
  for (const std::string& line : trace) {
    const bool call = line.starts_with("fsync(" + std::to_string(fileFd) + ")") ||
                      line.starts_with("fsync(" + std::to_string(folderFd) + ")");
    if (line.find("\".data.txt.") != std::string::npos && line.starts_with("open")) {
      fileFd = Returned(line);
    } else if (!renamed && fileFd >= 0 && call && line.ends_with("= 0")) {
      fileSynced = true;
    } else if (line.starts_with("rename") && line.find("\"data.txt\"") != std::string::npos) {
      renamed = true;
    } else if (renamed && line.starts_with("open") &&
               line.find("O_DIRECTORY") != std::string::npos) {
      folderFd = Returned(line);
    } else if (renamed && folderFd >= 0 && call && line.ends_with("= 0")) {
      folderSynced = true;
    }
  }
  EXPECT_TRUE(fileSynced) << "the new file is not synced before the rename\n"
                          << ReadFile(logs / "trace.txt");
  EXPECT_TRUE(renamed) << ReadFile(logs / "trace.txt");
  EXPECT_TRUE(folderSynced) << "the folder is not synced after the rename\n"
                            << ReadFile(logs / "trace.txt");
}

// A failed sync of the new file (the first fsync) comes before the rename:
// the old file stays. A failed sync of the folder (the second) comes after
// it: data.txt is the new file, and the run says so and fails.
TEST(ExportFault, AFailedSyncIsSaidAsItIs) {
  std::string why;
  if (!CanTrace(why)) GTEST_SKIP() << why;
  ASSERT_NE(WholeExport(), "") << "the plain export failed";
  {
    SCOPED_TRACE("the new file's sync fails");
    TempFolder logs;
    TempFolder work;
    WriteOld(work / "data.txt");
    ExpectRefusedAndOldKept(
        TracedExport(logs, work.Path(), {"-e", "inject=fsync:error=EIO:when=1"}), work.Path());
  }
  {
    SCOPED_TRACE("the folder's sync fails");
    TempFolder logs;
    TempFolder work;
    WriteOld(work / "data.txt");
    const auto run = TracedExport(logs, work.Path(), {"-e", "inject=fsync:error=EIO:when=2"});
    ASSERT_TRUE(run.has_value()) << "no end within the bound";
    EXPECT_TRUE(ExitedWith(run->Outcome.Status, 1)) << DescribeStatus(run->Outcome.Status);
    EXPECT_EQ(run->Output, std::string(Sending) + "Done!\n");
    EXPECT_EQ(run->Errors,
              "piro: data.txt was replaced, but its folder could not be synced to the disk: "
              "Input/output error\n");
    EXPECT_TRUE(ReadFile(work / "data.txt") == WholeExport())
        << "data.txt is not the export but " << Describe(ReadFile(work / "data.txt"));
    EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{"data.txt"});
  }
}

// A tmpfs far too small for the export, mounted over a folder for the test.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : Path(path) {
    fs::create_directory(Path);
    IsMounted = ::mount("piro-faults", Path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                        "size=200k,mode=0755") == 0;
    if (!IsMounted) ErrorText = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (IsMounted && ::umount2(Path.c_str(), 0) != 0) ::umount2(Path.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return IsMounted; }
  const std::string& Error() const { return ErrorText; }

 private:
  std::string Path;
  bool IsMounted = false;
  std::string ErrorText;
};

TEST(ExportFault, AFullDiskKeepsTheOldFile) {
  TempFolder logs;
  TempFolder work;
  const std::string disk = work / "disk";
  const SmallFileSystem small(disk);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << small.Error();
  WriteOld(disk + "/data.txt");
  ExpectRefusedAndOldKept(RunExport(PiroBinary(), logs, disk), disk);
}

// What stands under the name data.txt: each is replaced as a name by the
// whole export, and nothing it points to is written, created or waited on.
struct NameCase {
  const char* Name;
  // Makes data.txt in `work`; `other` is a folder beside it.
  void (*Prepare)(const TempFolder& work, const TempFolder& other);
  // What `other` must hold afterwards.
  std::vector<std::string> OtherAfter;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.Name;
}

void LinkToAFileElsewhere(const TempFolder& work, const TempFolder& other) {
  WriteOld(other / "target.txt");
  fs::create_symlink(other / "target.txt", work / "data.txt");
}

void LinkIntoAMissingFile(const TempFolder& work, const TempFolder& other) {
  fs::create_symlink(other / "missing.txt", work / "data.txt");
}

void LinkIntoAMissingFolder(const TempFolder& work, const TempFolder&) {
  fs::create_symlink("no-such-folder/data.txt", work / "data.txt");
}

void LinkToDevFull(const TempFolder& work, const TempFolder&) {
  fs::create_symlink("/dev/full", work / "data.txt");
}

// Opened for writing, a FIFO with no reader blocks for ever.
void Fifo(const TempFolder& work, const TempFolder&) {
  ::mkfifo((work / "data.txt").c_str(), 0644);
}

class NameThatIsNoPlainFile : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameThatIsNoPlainFile, IsReplacedByTheWholeExport) {
  const NameCase& c = GetParam();
  ASSERT_NE(WholeExport(), "") << "the plain export failed";
  TempFolder logs;
  TempFolder work;
  TempFolder other;
  c.Prepare(work, other);
  const auto run = RunExport(PiroBinary(), logs, work.Path());
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  EXPECT_TRUE(ExitedWith(run->Outcome.Status, 0)) << DescribeStatus(run->Outcome.Status);
  EXPECT_EQ(run->Output, std::string(Sending) + "Done!\n");
  EXPECT_EQ(fs::symlink_status(work / "data.txt").type(), fs::file_type::regular);
  EXPECT_TRUE(ReadFile(work / "data.txt") == WholeExport())
      << "data.txt is not the export but " << Describe(ReadFile(work / "data.txt"));
  EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{"data.txt"});
  EXPECT_EQ(Entries(other.Path()), c.OtherAfter);
  if (!c.OtherAfter.empty()) {
    EXPECT_TRUE(HoldsTheOldExport(other / "target.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ExportFault, NameThatIsNoPlainFile,
    ::testing::Values(NameCase{"LinkToAFileElsewhere", LinkToAFileElsewhere, {"target.txt"}},
                      NameCase{"LinkIntoAMissingFile", LinkIntoAMissingFile, {}},
                      NameCase{"LinkIntoAMissingFolder", LinkIntoAMissingFolder, {}},
                      NameCase{"LinkToDevFull", LinkToDevFull, {}}, NameCase{"Fifo", Fifo, {}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.Name; });

struct CreateCase {
  const char* Name;
  // Makes `work` a folder in which data.txt cannot be created; runs in the
  // test before the child starts.
  void (*Prepare)(const TempFolder& work);
  // Runs in the child after it entered `work`.
  ChildSetup InChild;
};

void PrintTo(const CreateCase& c, std::ostream* out) {
  *out << c.Name;
}

void DataTxtIsAFolder(const TempFolder& work) {
  fs::create_directory(work / "data.txt");
  WriteOld(work / "data.txt/inside.txt");
}

// Removing the current folder leaves nothing to create a file in, for root
// too.
void RemoveCurrentFolder() {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr || ::rmdir(here) != 0) ::_exit(ChildSetupFailed);
}

class CannotCreate : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CannotCreate, ReportsItAndStops) {
  const CreateCase& c = GetParam();
  TempFolder logs;
  TempFolder work;
  if (c.Prepare != nullptr) c.Prepare(work);
  const auto before = Entries(work.Path());
  const auto run = RunExport(PiroBinary(), logs, work.Path(), c.InChild);
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  EXPECT_TRUE(ExitedWith(run->Outcome.Status, 1)) << DescribeStatus(run->Outcome.Status);
  EXPECT_EQ(run->Output, "Cannot create data.txt\n");
  EXPECT_EQ(run->Errors, "");
  if (c.InChild == nullptr) {
    EXPECT_EQ(Entries(work.Path()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ExportFault, CannotCreate,
    ::testing::Values(CreateCase{"DataTxtIsAFolder", DataTxtIsAFolder, nullptr},
                      CreateCase{"CurrentFolderRemoved", nullptr, RemoveCurrentFolder}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.Name; });

// A folder without write permission. Root writes anywhere, so as root the
// child gives up its privileges first, and runs a copy of the binary that
// an unprivileged user can reach.
TEST(ExportFault, ReadOnlyFolderReportsCannotCreate) {
  TempFolder logs;
  TempFolder work;
  const bool root = ::geteuid() == 0;
  std::string program = PiroBinary();
  ChildSetup dropRoot;
  if (root) {
    program = work / "piro";
    fs::copy_file(PiroBinary(), program);
    fs::permissions(program, fs::perms(0755));
    fs::permissions(work.Path(), fs::perms(0755));
    dropRoot = [] {
      if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(ChildSetupFailed);
    };
  }
  const std::string folder = work / "read-only";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0555));

  const auto run = RunExport(program, logs, folder, dropRoot);
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  if (root && ExitedWith(run->Outcome.Status, ChildSetupFailed)) {
    GTEST_SKIP() << "cannot drop root privileges here";
  }
  EXPECT_TRUE(ExitedWith(run->Outcome.Status, 1)) << DescribeStatus(run->Outcome.Status);
  EXPECT_EQ(run->Output, "Cannot create data.txt\n");
  EXPECT_EQ(run->Errors, "");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{});
}

// `piro '*' > data.txt`: the shell has opened (and emptied) the old data.txt
// as standard output. The messages go there, and the rename then replaces
// that file: data.txt ends as the export alone.
TEST(ExportFault, OutputRedirectedIntoDataTxt) {
  ASSERT_NE(WholeExport(), "") << "the plain export failed";
  TempFolder logs;
  TempFolder work;
  const std::string data = work / "data.txt";
  const pid_t pid = Spawn(PiroBinary(), {"*"}, [&] {
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    RedirectInChild(STDOUT_FILENO, data, O_WRONLY | O_CREAT | O_TRUNC);
    RedirectInChild(STDERR_FILENO, logs / "err.txt", O_WRONLY | O_CREAT | O_TRUNC);
    if (::chdir(work.Path().c_str()) != 0) ::_exit(ChildSetupFailed);
  });
  ASSERT_GT(pid, 0);
  const auto ending = WaitForEnd(pid, Bound);
  ASSERT_TRUE(ending.has_value()) << "no end within the bound";
  EXPECT_TRUE(ExitedWith(ending->Status, 0)) << DescribeStatus(ending->Status);
  EXPECT_TRUE(ReadFile(data) == WholeExport())
      << "data.txt is not the export but " << Describe(ReadFile(data));
  EXPECT_EQ(ReadFile(logs / "err.txt"), "");
}

// Stops the export while its new file is being written: the folder holds
// something beside data.txt, or data.txt is no longer the old one, but the
// whole export is not yet in place. False when the run got to its end
// first, or could not be stopped; the run is reaped then.
bool StopInTheMiddle(pid_t pid, const std::string& folder) {
  const auto deadline = std::chrono::steady_clock::now() + Bound;
  for (;;) {
    const auto names = Entries(folder);
    if (names.size() > 1 || ReadFile(folder + "/data.txt") != OldExport) break;
    if (EndedYet(pid)) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  if (::kill(pid, SIGSTOP) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, WUNTRACED) != pid) return false;
  if (!WIFSTOPPED(status)) return false;
  if (Entries(folder).size() == 1 && ReadFile(folder + "/data.txt") == WholeExport()) {
    // Stopped after the export had already finished.
    ::kill(pid, SIGCONT);
    WaitForEnd(pid, Bound);
    return false;
  }
  return true;
}

// Tries a few runs until one is stopped in the middle of its export; each
// run is quick, so the stop comes too late now and then.
constexpr int MiddleAttempts = 30;

struct SignalCase {
  const char* Name;
  int Signal;
  bool NewFileRemoved;  // SIGKILL leaves no chance to remove it
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.Name;
}

class SignalInTheMiddle : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalInTheMiddle, KeepsTheOldFile) {
  const SignalCase& c = GetParam();
  ASSERT_NE(WholeExport(), "") << "the plain export failed";
  for (int attempt = 0; attempt < MiddleAttempts; ++attempt) {
    TempFolder logs;
    TempFolder work;
    WriteOld(work / "data.txt");
    const pid_t pid = StartExport(PiroBinary(), logs, work.Path());
    ASSERT_GT(pid, 0);
    if (!StopInTheMiddle(pid, work.Path())) continue;
    ASSERT_EQ(::kill(pid, c.Signal), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const auto ending = WaitForEnd(pid, Bound);
    ASSERT_TRUE(ending.has_value()) << "no end within the bound";
    EXPECT_TRUE(WIFSIGNALED(ending->Status) && WTERMSIG(ending->Status) == c.Signal)
        << DescribeStatus(ending->Status);
    EXPECT_TRUE(HoldsTheOldExport(work / "data.txt"));
    if (c.NewFileRemoved) {
      EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{"data.txt"})
          << "the new file was left";
    }
    return;
  }
  FAIL() << "no run of " << MiddleAttempts << " was stopped in the middle of its export";
}

INSTANTIATE_TEST_SUITE_P(
    ExportFault, SignalInTheMiddle,
    ::testing::Values(SignalCase{"Kill", SIGKILL, false}, SignalCase{"Terminate", SIGTERM, true},
                      SignalCase{"Interrupt", SIGINT, true}, SignalCase{"HangUp", SIGHUP, true},
                      SignalCase{"FileSizeLimit", SIGXFSZ, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.Name; });

// The folder goes while the export runs: there is no place left for
// data.txt, and the run must say so rather than "Done!".
TEST(ExportFault, FolderRemovedInTheMiddle) {
  ASSERT_NE(WholeExport(), "") << "the plain export failed";
  for (int attempt = 0; attempt < MiddleAttempts; ++attempt) {
    TempFolder logs;
    TempFolder work;
    const std::string folder = work / "going";
    fs::create_directory(folder);
    WriteOld(folder + "/data.txt");
    const pid_t pid = StartExport(PiroBinary(), logs, folder);
    ASSERT_GT(pid, 0);
    if (!StopInTheMiddle(pid, folder)) continue;
    std::error_code error;
    fs::remove_all(folder, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    const auto run = Finished(pid, logs);
    ASSERT_TRUE(run.has_value()) << "no end within the bound";
    EXPECT_TRUE(ExitedWith(run->Outcome.Status, 1)) << DescribeStatus(run->Outcome.Status);
    EXPECT_EQ(run->Output, std::string(Sending) + "Error writing file\n");
    EXPECT_EQ(Entries(work.Path()), std::vector<std::string>{}) << "written somewhere else";
    return;
  }
  FAIL() << "no run of " << MiddleAttempts << " was stopped in the middle of its export";
}

}  // namespace
}  // namespace piro::faults
