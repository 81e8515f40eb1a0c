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

#include <unistd.h>

#include "console/VirtualConsole.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/RunOutput.h"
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
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path folder_;
  fs::path previous_;
};

TEST_F(ExportTest, WritesEveryRecordAndReplacesAnOldFile) {
  { std::ofstream(ExportFileName) << std::string(5000, 'x'); }
  VirtualConsole con;
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"*"}), 0);
  EXPECT_EQ(ReadFile(ExportFileName), PlacesExport);
  EXPECT_EQ(Written(con, 25), (Lines{"", "Sending all data to data.txt", "Done!"}));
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
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"*"}), 0);
  EXPECT_EQ(Written(con, 25), (Lines{"", "Cannot create data.txt"}));
  EXPECT_EQ(con.Transcript().find("Searching"), std::string::npos);  // no scan
}

TEST_F(ExportTest, AFullDiskIsAnErrorNotDone) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", ExportFileName);
  VirtualConsole con;
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"*"}), 0);
  EXPECT_EQ(Written(con, 25), (Lines{"", "Sending all data to data.txt", "Error writing file"}));
}

TEST_F(ExportTest, AWriteErrorDuringTheScanStopsIt) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Enough records to fill the write buffer several times over.
  std::vector<FixtureRecord> records;
  for (int zip = 1; zip <= 30000; ++zip) records.push_back({zip, 5, "SOMEWHERE IN CALIF"});
  const FixtureDatabase big(records, 60000);
  fs::create_symlink("/dev/full", ExportFileName);
  VirtualConsole con;
  EXPECT_EQ(RunPiro(con, big.View(), {"*"}), 0);
  const Lines written = Written(con, 25);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2], "Error writing file");
  // The first write fails when the buffer is first full, before the scan has
  // left the first chunk: the scan stops there.
  const std::string transcript = con.Transcript();
  EXPECT_NE(transcript.find("Searching ( 0%)"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("Searching ( 9%)"), std::string::npos) << transcript;
}

TEST_F(ExportTest, TheBuiltDatabaseExportsTheCommittedListLineForLine) {
  std::ifstream in(PIRO_ZIP_LIST, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  packer::ZipList list;
  ASSERT_EQ(packer::ParseZipList(text.str(), list), "");

  std::string expected;
  for (const packer::ListRecord& r : list.records) {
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
            static_cast<std::ptrdiff_t>(list.records.size()));
  EXPECT_TRUE(written == expected) << "data.txt differs from the list (" << written.size()
                                   << " bytes against " << expected.size() << ")";
}

}  // namespace
}  // namespace piro::testing
