// The export into places that refuse it: a full disk, and a data.txt that
// cannot be created. Either way the run tells the user, writes nothing that
// claims success, and ends with status 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/faults/Spawn.h"

namespace piro::faults {
namespace {

constexpr auto Bound = std::chrono::seconds(20);
constexpr int Nobody = 65534;

struct ExportRun {
  Ending ending;
  std::string output;
  std::string errors;
};

// `piro '*'` in `folder`, output to files beside it; `inChild` finishes the
// set-up in the child just before exec.
std::optional<ExportRun> RunExport(const std::string& program, const TempFolder& logs,
                                   const std::string& folder, const ChildSetup& inChild = nullptr) {
  const std::string out = logs / "out.txt";
  const std::string err = logs / "err.txt";
  const pid_t pid = Spawn(program, {"*"}, [&] {
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    RedirectInChild(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
    if (::chdir(folder.c_str()) != 0) ::_exit(ChildSetupFailed);
    if (inChild) inChild();
  });
  if (pid <= 0) return std::nullopt;
  const auto ending = WaitForEnd(pid, Bound);
  if (!ending) return std::nullopt;
  return ExportRun{*ending, ReadFile(out), ReadFile(err)};
}

bool ExitedWithZero(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ExportFault, FullDiskReportsTheWriteError) {
  TempFolder logs;
  TempFolder work;
  ASSERT_EQ(::symlink("/dev/full", (work / "data.txt").c_str()), 0);
  const auto run = RunExport(PiroBinary(), logs, work.Path());
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  EXPECT_TRUE(ExitedWithZero(run->ending.status)) << DescribeStatus(run->ending.status);
  const std::size_t sending = run->output.find("Sending all data to data.txt\n");
  const std::size_t error = run->output.find("Error writing file\n");
  EXPECT_NE(sending, std::string::npos) << run->output;
  EXPECT_NE(error, std::string::npos) << run->output;
  EXPECT_LT(sending, error);
  EXPECT_EQ(run->output.find("Done!"), std::string::npos) << run->output;
  EXPECT_EQ(run->errors, "");
}

struct CreateCase {
  const char* name;
  // Makes `work` a folder in which data.txt cannot be created; runs in the
  // test before the child starts.
  void (*prepare)(const TempFolder& work);
  // Runs in the child after it entered `work`.
  ChildSetup inChild;
};

void PrintTo(const CreateCase& c, std::ostream* out) {
  *out << c.name;
}

void DataTxtIsAFolder(const TempFolder& work) {
  std::filesystem::create_directory(work / "data.txt");
}

void DataTxtPointsNowhere(const TempFolder& work) {
  ::symlink("no-such-folder/data.txt", (work / "data.txt").c_str());
}

// Removing the current folder leaves nothing to create a file in, for root
// too.
void RemoveCurrentFolder() {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr || ::rmdir(here) != 0) ::_exit(ChildSetupFailed);
}

class CannotCreate : public testing::TestWithParam<CreateCase> {};

TEST_P(CannotCreate, ReportsItAndStops) {
  const CreateCase& c = GetParam();
  TempFolder logs;
  TempFolder work;
  if (c.prepare != nullptr) c.prepare(work);
  const auto run = RunExport(PiroBinary(), logs, work.Path(), c.inChild);
  ASSERT_TRUE(run.has_value()) << "no end within the bound";
  EXPECT_TRUE(ExitedWithZero(run->ending.status)) << DescribeStatus(run->ending.status);
  EXPECT_EQ(run->output, "Cannot create data.txt\n");
  EXPECT_EQ(run->errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    ExportFault, CannotCreate,
    testing::Values(CreateCase{"DataTxtIsAFolder", DataTxtIsAFolder, nullptr},
                    CreateCase{"DataTxtPointsNowhere", DataTxtPointsNowhere, nullptr},
                    CreateCase{"CurrentFolderRemoved", nullptr, RemoveCurrentFolder}),
    [](const testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

// A folder without write permission. Root writes anywhere, so as root the
// child gives up its privileges first, and runs a copy of the binary that
// an unprivileged user can reach.
TEST(ExportFault, ReadOnlyFolderReportsCannotCreate) {
  namespace fs = std::filesystem;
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
  if (root && WIFEXITED(run->ending.status) &&
      WEXITSTATUS(run->ending.status) == ChildSetupFailed) {
    GTEST_SKIP() << "cannot drop root privileges here";
  }
  EXPECT_TRUE(ExitedWithZero(run->ending.status)) << DescribeStatus(run->ending.status);
  EXPECT_EQ(run->output, "Cannot create data.txt\n");
  EXPECT_EQ(run->errors, "");
  EXPECT_FALSE(fs::exists(fs::path(folder) / "data.txt"));
}

}  // namespace
}  // namespace piro::faults
