// The export to data.txt: its lines, its messages and its failures.
#include "export/Export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/AttachTables.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/RunOutput.h"
#include "tests/support/VirtualConsole.h"
#include "zipdb/BlockTables.h"
#include "zipdb/SpelledRecords.h"
#include "zipdb/StateTable.h"
#include "zipdb/packer/ZipList.h"

namespace piro::testing {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* PlacesExport =
    "00501 NY HOLTSVILLE\r\n"
    "00544 NY HOLTSVILLE\r\n"
    "30301 GA ATLANTA\r\n"
    "65432 MO ST LOUIS\r\n"
    "97604 OR CRATER LAKE\r\n";

// Each test runs in a fresh folder of its own, since the export always
// writes to the current directory.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/piro-export-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = pattern;
    Previous = fs::current_path();
    fs::current_path(Folder);
  }
  void TearDown() override {
    fs::current_path(Previous);
    fs::remove_all(Folder);
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Everything in the folder, hidden names included: a new file left behind
  // shows here.
  static std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Folder;
  fs::path Previous;
};

// Files of this process may grow to `bytes` at most while the object lives;
// SIGXFSZ is ignored meanwhile, so that a write past the limit fails with
// EFBIG as on a full disk instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &Before);
    PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Before;
    limit.rlim_cur = bytes;
    LimitSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &Before);
    std::signal(SIGXFSZ, PreviousHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return LimitSet; }

 private:
  rlimit Before{};
  void (*PreviousHandler)(int) = SIG_DFL;
  bool LimitSet = false;
};

constexpr const char* OldExport = "00000 XX A FILE THAT MUST SURVIVE\r\n";

TEST_F(ExportTest, WritesEveryRecordAndReplacesAnOldFile) {
  { std::ofstream(ExportFileName) << std::string(5000, 'x'); }
  VirtualConsole con;
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"*"}), 0);
  EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
  EXPECT_EQ(Written(con, 25), (Lines{"", "Sending all data to data.txt", "Done!"}));
  EXPECT_EQ(FolderEntries(), (Lines{ExportFileName})) << "the new file was left behind";
}

TEST_F(ExportTest, EscapeDoesNotStopIt) {
  VirtualConsole con(80, 2);  // a page smaller than the export, too
  con.QueueKeys({27, 27});
  RunPiro(con, SmallPlaces().View(), {"*"});
  EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
  EXPECT_EQ(Written(con, 2), (Lines{"", "Sending all data to data.txt", "Done!"}));
}

TEST_F(ExportTest, InAPipeTheMessagesArePlain) {
  VirtualConsole con(80, 25, false, false);
  RunPiro(con, SmallPlaces().View(), {"*"});
  EXPECT_EQ(con.Transcript(), "Sending all data to data.txt\nDone!\n");
  EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
}

TEST_F(ExportTest, CannotCreateTheFile) {
  fs::create_directory(ExportFileName);
  VirtualConsole con;
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"*"}), 1);
  EXPECT_EQ(Written(con, 25), (Lines{"", "Cannot create data.txt"}));
  EXPECT_EQ(con.Transcript().find("Searching"), std::string::npos);  // no scan
  EXPECT_TRUE(fs::is_directory(ExportFileName));
  EXPECT_EQ(FolderEntries(), (Lines{ExportFileName}));
}

// The lines fit in the write buffer, so the refusal shows only when the file
// is finished.
TEST_F(ExportTest, AFullDiskIsAnErrorNotDoneAndTheOldFileStays) {
  { std::ofstream(ExportFileName, std::ios::binary) << OldExport; }
  VirtualConsole con;
  int status = -1;
  {
    const FileSizeLimit limit(16);
    ASSERT_TRUE(limit.Set());
    status = RunPiro(con, SmallPlaces().View(), {"*"});
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Written(con, 25), (Lines{"", "Sending all data to data.txt", "Error writing file"}));
  EXPECT_EQ(ReadFile(ExportFileName), OldExport);
  EXPECT_EQ(FolderEntries(), (Lines{ExportFileName})) << "the new file was left behind";
}

TEST_F(ExportTest, AWriteErrorDuringTheScanStopsIt) {
  // Enough records to fill the write buffer several times over.
  std::vector<FixtureRecord> records;
  for (int zip = 1; zip <= 30000; ++zip) records.push_back({zip, 5, "SOMEWHERE IN CALIF"});
  const FixtureDatabase big(records, 60000);
  { std::ofstream(ExportFileName, std::ios::binary) << OldExport; }
  VirtualConsole con;
  int status = -1;
  {
    const FileSizeLimit limit(0);
    ASSERT_TRUE(limit.Set());
    status = RunPiro(con, big.View(), {"*"});
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFile(ExportFileName), OldExport);
  EXPECT_EQ(FolderEntries(), (Lines{ExportFileName})) << "the new file was left behind";
  const Lines written = Written(con, 25);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2], "Error writing file");
  // The first write fails when the buffer is first full, before the scan has
  // left the first chunk: the scan stops there.
  const std::string transcript = con.Transcript();
  EXPECT_NE(transcript.find("Searching ( 0%)"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("Searching ( 9%)"), std::string::npos) << transcript;
}

// The new data.txt is a plain file as any other program would make it: the
// umask decides its mode, not the mode of the file it replaces.
TEST_F(ExportTest, TheNewFileHasTheModeTheUmaskGives) {
  struct Case {
    mode_t Umask;
    fs::perms Expected;
  };
  for (const Case c :
       {Case{022, fs::perms(0644)}, Case{077, fs::perms(0600)}, Case{002, fs::perms(0664)}}) {
    SCOPED_TRACE(c.Umask);
    { std::ofstream(ExportFileName, std::ios::binary) << OldExport; }
    fs::permissions(ExportFileName, fs::perms(0400));
    const mode_t before = ::umask(c.Umask);
    VirtualConsole con;
    const int status = RunPiro(con, SmallPlaces().View(), {"*"});
    ::umask(before);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
    EXPECT_EQ(fs::symlink_status(ExportFileName).permissions(), c.Expected);
    EXPECT_EQ(fs::symlink_status(ExportFileName).type(), fs::file_type::regular);
  }
}

// A link named data.txt is replaced as a name: whatever it points to is
// neither written nor created.
TEST_F(ExportTest, ALinkNamedDataTxtIsReplacedNotFollowed) {
  { std::ofstream("target.txt", std::ios::binary) << OldExport; }
  for (const char* target : {"target.txt", "no-such-folder/data.txt", "missing.txt"}) {
    SCOPED_TRACE(target);
    fs::remove(ExportFileName);
    fs::create_symlink(target, ExportFileName);
    VirtualConsole con;
    EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"*"}), 0);
    EXPECT_EQ(Written(con, 25), (Lines{"", "Sending all data to data.txt", "Done!"}));
    EXPECT_EQ(fs::symlink_status(ExportFileName).type(), fs::file_type::regular);
    EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
    EXPECT_EQ(ReadFile("target.txt"), OldExport);
    EXPECT_EQ(FolderEntries(), (Lines{ExportFileName, "target.txt"}));
  }
}

// A view with the spellings is exported from them, any other one by the
// cursor, which decodes every name: the same file either way, and the same
// screen, the progress line shown at the same points.
TEST_F(ExportTest, SpellingsAndTheCursorWriteTheSameFileAndScreen) {
  DatabaseView places = SmallPlaces().View();
  const BlockTables tables = WorkOutBlockTables(
      places.CheckedStream, static_cast<std::size_t>(places.TotalDataSize), places.ExpansionTable);
  AttachSpellings(tables, places);
  for (const DatabaseView& spelled : {BuiltDatabase(), places}) {
    SCOPED_TRACE(spelled.TotalDataSize);
    ASSERT_TRUE(HasSpelledRecords(spelled));
    DatabaseView decoded = spelled;
    decoded.SpelledLengths = nullptr;
    std::string files[2];
    std::string screens[2];
    for (int i = 0; i < 2; ++i) {
      VirtualConsole con;
      EXPECT_EQ(RunPiro(con, i == 0 ? spelled : decoded, {"*"}), 0);
      files[i] = ReadFile(ExportFileName);
      screens[i] = con.Transcript();
    }
    EXPECT_TRUE(files[0] == files[1]) << "data.txt differs (" << files[0].size() << " bytes from "
                                      << "the spellings, " << files[1].size() << " decoded)";
    EXPECT_EQ(screens[0], screens[1]);
    EXPECT_NE(screens[0].find("Searching"), std::string::npos) << screens[0];
  }
  EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
}

TEST_F(ExportTest, TheBuiltDatabaseExportsTheCommittedListLineForLine) {
  std::ifstream in(PIRO_ZIP_LIST, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  packer::ZipList list;
  ASSERT_EQ(packer::ParseZipList(text.str(), list), "");

  std::string expected;
  for (const packer::ListRecord& r : list.Records) {
    char zip[8];
    std::snprintf(zip, sizeof zip, "%05d", r.zip);
    expected +=
        std::string(zip) + " " + std::string(StateCodes[r.stateIndex]) + " " + r.name + "\r\n";
  }
  VirtualConsole con(80, 25, false, false);
  EXPECT_EQ(RunPiro(con, BuiltDatabase(), {"*"}), 0);
  EXPECT_EQ(con.Transcript(), "Sending all data to data.txt\nDone!\n");
  const std::string written = ReadFile(ExportFileName);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'),
            static_cast<std::ptrdiff_t>(list.Records.size()));
  EXPECT_TRUE(written == expected) << "data.txt differs from the list (" << written.size()
                                   << " bytes against " << expected.size() << ")";
}

}  // namespace
}  // namespace piro::testing
