// Reading the ZIP list: the format, and every fault that stops the build,
// each naming its line.
#include <gtest/gtest.h>

#include "zipdb/packer/ZipList.h"

namespace piro::packer {
namespace {

TEST(ParseZipList, ReadsRecordsSkippingCommentsAndCarriageReturns) {
  const std::string text =
      "# a comment\n"
      "00501\tNY\tHoltsville\r\n"
      "00601\tPR\tA\xC3\xB1"
      "asco\n"
      "# another\n"
      "20762\tMD\tAndrews Air Force Base\n"
      "82190\tWY\tTruth Or Consequences";  // no final line break
  ZipList list;
  ASSERT_EQ(ParseZipList(text, list), "");
  ASSERT_EQ(list.Records.size(), 4u);
  EXPECT_EQ(list.Records[0].zip, 501);
  EXPECT_EQ(list.Records[0].stateIndex, 36);
  EXPECT_EQ(list.Records[0].name, "HOLTSVILLE");
  EXPECT_EQ(list.Records[0].Line, 2);
  EXPECT_EQ(list.Records[1].stateIndex, 43);
  EXPECT_EQ(list.Records[1].name, "ANASCO");
  // The name has 22 characters, over the limit of 20, and the one phrase AIR FORCE BASE brings it
  // down to 11.
  EXPECT_EQ(list.Records[2].name, "ANDREWS AFB");
  EXPECT_EQ(list.Records[2].Line, 5);
  EXPECT_EQ(list.Records[3].name, "TRUTH OR CONSEQUENCE");
  // An empty FullName means that the stored name is already the whole one.
  EXPECT_EQ(list.Records[0].FullName, "");
  EXPECT_EQ(list.Records[2].FullName, "ANDREWS AIR FORCE BASE");
  EXPECT_EQ(list.Records[3].FullName, "TRUTH OR CONSEQUENCES");
  // A cut name counts as shortened as well: ANDREWS AFB and TRUTH OR CONSEQUENCE make two, and
  // only the second is also cut.
  EXPECT_EQ(list.ShortenedCount, 2);
  EXPECT_EQ(list.CutCount, 1);
  EXPECT_EQ(list.FoldedCount, 1);
}

TEST(ParseZipList, StopsAtTheFirstBadLineAndNamesIt) {
  const std::string head = "# list\n00501\tNY\tHoltsville\n";  // the bad line is line 3
  // The previous ZIP is 501 in these cases, so 66037 is 65536 above it, one more than a two-byte
  // delta holds. A trailing tab still gives three fields and fails on the empty name, while a
  // missing tab fails on the field count. An empty line is a fault, not skipped like a comment.
  // Messages quote the place name as the list spells it, before folding or upper case.
  const std::pair<const char*, const char*> cases[] = {
      {"0050\tNY\tShort", "line 3: ZIP \"0050\" is not five digits 00001 to 99999"},
      {"005011\tNY\tLong", "line 3: ZIP \"005011\" is not five digits 00001 to 99999"},
      {"0A601\tPR\tLetter", "line 3: ZIP \"0A601\" is not five digits 00001 to 99999"},
      {" 0601\tPR\tBlank", "line 3: ZIP \" 0601\" is not five digits 00001 to 99999"},
      {"00501\tNY\tAgain", "line 3: ZIP 00501 repeated (first on line 2)"},
      {"00401\tNY\tLower",
       "line 3: ZIP 00401 is below the ZIP of line 2: the list must be in ZIP order"},
      {"66037\tKS\tFar", "line 3: ZIP 66037 is more than 65535 above the previous ZIP"},
      {"00601\tXX\tNowhere", "line 3: state \"XX\" is not in the state table"},
      {"00601\tAE\tApo", "line 3: state \"AE\" is not in the state table"},
      {"00601\tpr\tLower", "line 3: state \"pr\" is not in the state table"},
      {"00601\tVI\tSt Thomas", "line 3: state \"VI\" is not in the state table"},
      {"00601\tPR\t115 Firms", "line 3: place name \"115 Firms\": character '1' is not allowed"},
      {"00601\tPR\tAt&t", "line 3: place name \"At&t\": character '&' is not allowed"},
      {"00601\tPR\t", "line 3: place name \"\": the place name is empty"},
      {"00601\tPR", "line 3: expected ZIP<TAB>state<TAB>place name"},
      {"00601\tPR\tA\tB", "line 3: expected ZIP<TAB>state<TAB>place name"},
      {"", "line 3: expected ZIP<TAB>state<TAB>place name"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    ZipList list;
    // A good record follows the bad line, so the parser must return the fault at once and not let
    // later input replace it.
    EXPECT_EQ(ParseZipList(head + line + "\n00602\tPR\tAfter\n", list), message);
  }
}

TEST(ParseZipList, ChecksTheFirstZipAndTheWholeList) {
  ZipList list;
  // Before the first record the previous ZIP counts as 0, so the first ZIP itself has to fit in
  // the delta.
  EXPECT_EQ(ParseZipList("70000\tLA\tFar From Zero\n", list),
            "line 1: ZIP 70000 is more than 65535 above the previous ZIP");
  // Five digits are not enough: the value must also be at least 1.
  EXPECT_EQ(ParseZipList("00000\tNY\tZero\n", list),
            "line 1: ZIP \"00000\" is not five digits 00001 to 99999");
  EXPECT_EQ(ParseZipList("# only a comment\n", list), "the list holds no records");
  // Both limits are allowed: 65535 is the largest first delta, and 99999 the largest ZIP, only
  // 34464 further on.
  EXPECT_EQ(ParseZipList("65535\tMS\tEdge\n99999\tAK\tLast\n", list), "");
}

}  // namespace
}  // namespace piro::packer
