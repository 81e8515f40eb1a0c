// The columns and highlights of the three kinds of result line.
#include "report/ResultLines.h"
#include "zipdb/ZipFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/VirtualConsole.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/RunOutput.h"

namespace piro::testing {
namespace {

using Lines = std::vector<std::string>;

// Records stand in rising ZIP order, and an empty name takes over the name of the record before
// it, so 00544 reads as HOLTSVILLE and 30302 as ATLANTA.
const FixtureDatabase& Places() {
  // Built on the first call and shared by every later search. The record at 65432 splits the step
  // from 31001 to 97604, which would be 66,603, into 34,431 and 32,172.
  static const FixtureDatabase database({
      {501, 36, "HOLTSVILLE"},
      {544, 36, ""},
      {20001, 8, "WASHINGTON"},
      {30301, 11, "ATLANTA"},
      {30302, 11, ""},
      {31001, 11, "BANANA CITY"},
      {65432, 29, "ST LOUIS"},  // ZIP deltas are 16 bits: no jump of 65,536 or more
      {97604, 41, "CRATER LAKE"},
      {99950, 2, "KETCHIKAN"},
  });
  return database;
}

// Text holds the rows as written. Bright holds the same rows with a star under each highlighted
// column and trailing blanks dropped. Both begin with the empty row the run writes first.
struct Screen {
  Lines Text;
  Lines Bright;
};

// Each search gets a fresh console, so rows of an earlier query cannot mix in. Several arguments
// form one query, joined by a blank.
Screen Search(std::vector<const char*> arguments) {
  VirtualConsole con;
  RunPiro(con, Places().View(), arguments);
  return {Written(con, 25), Written(con, 25, /*bright=*/true)};
}

TEST(Formatters, ZipNameAndStateColumns) {
  EXPECT_EQ(FormatZip5(0).View(), "00000");
  EXPECT_EQ(FormatZip5(501).View(), "00501");
  EXPECT_EQ(FormatZip5(99950).View(), "99950");
  // Five digits is a minimum width: a longer number keeps all its digits, and a negative one loses
  // its sign.
  EXPECT_EQ(FormatZip5(123456).View(), "123456");
  EXPECT_EQ(FormatZip5(-42).View(), "00042");
  // The smallest int, whose magnitude is one more than the largest int, so negating it as an int
  // would overflow.
  EXPECT_EQ(FormatZip5(-2147483647 - 1).View(), "2147483648");
  EXPECT_EQ(PadName20("ATLANTA").View(), "ATLANTA             ");
  EXPECT_EQ(PadName20("ABCDEFGHIJKLMNOPQRST").View(), "ABCDEFGHIJKLMNOPQRST");
  // Three blanks, then the name padded to 13 columns, the length of New Hampshire. A longer name
  // is not cut.
  EXPECT_EQ(StateColumn(50).View(), "   Utah         ");
  EXPECT_EQ(StateColumn(33).View(), "   New Hampshire");
  EXPECT_EQ(StateColumn(8).View(), "   District of Columbia City");
}

// The highlight and the decoding search both stand on FirstOccurrence:
// it must answer what a plain search answers.
TEST(FirstOccurrence, AgreesWithThePlainSearch) {
  const char* texts[] = {"", "A", "AB", "AAAB", "BANANA CITY", "ABCDEFGHIJKLMNOPQRST", "99950"};
  // Covers the empty query, found at 0 even in an empty text, a match that starts inside a failed
  // one (AAB in AAAB, at 1), and a query longer than every text.
  const char* queries[] = {"",     "A",    "B",     "AB",   "AAB", "ANA",
                           "NA C", "CITY", "CITY ", "QRST", "T",   "ABCDEFGHIJKLMNOPQRSTU",
                           "950",  "0",    "99950"};
  for (std::string_view text : texts) {
    for (std::string_view query : queries) {
      EXPECT_EQ(FirstOccurrence(text, query), text.find(query)) << query << " in " << text;
    }
  }
}

TEST(NameSearch, HighlightsTheFirstOccurrenceOnly) {
  const Screen s = Search({"ana"});
  EXPECT_EQ(s.Text, (Lines{"", "BANANA CITY          GA  31001   Georgia"}));
  // ANA stands at columns 1 and 3 of BANANA, overlapping. Only columns 1 to 3 are bright.
  EXPECT_EQ(s.Bright, (Lines{"", " ***"}));
}

TEST(NameSearch, QueryWithBlanksAndWholeName) {
  const Screen across = Search({"r", "l"});
  EXPECT_EQ(across.Text, (Lines{"", "CRATER LAKE          OR  97604   Oregon"}));
  EXPECT_EQ(across.Bright, (Lines{"", "     ***"}));

  // The filling blanks after a whole-name match stay in normal intensity.
  const Screen whole = Search({"crater", "lake"});
  EXPECT_EQ(whole.Bright, (Lines{"", "***********"}));
}

TEST(NameSearch, CarriedOverNamesGiveOneLinePerZip) {
  const Screen s = Search({"atlanta"});
  EXPECT_EQ(s.Text, (Lines{"", "ATLANTA              GA  30301   Georgia",
                           "ATLANTA              GA  30302   Georgia"}));
}

TEST(StateSearch, HighlightsTheCodeAndComparesCodesOnly) {
  const Screen s = Search({"dc"});
  EXPECT_EQ(s.Text, (Lines{"", "WASHINGTON           DC  20001   District of Columbia City"}));
  // The code follows the 20-column name and one blank.
  EXPECT_EQ(s.Bright, (Lines{"", std::string(21, ' ') + "**"}));

  // "LA" is in ATLANTA and CRATER LAKE but is the code of Louisiana only.
  EXPECT_EQ(Search({"la"}).Text, (Lines{"", "Two letter state code (LA) not found"}));
  EXPECT_EQ(Search({"zz"}).Text, (Lines{"", "Two letter state code (ZZ) not found"}));
}

TEST(ZipSearch, MatchesDigitsAnywhereIncludingLeadingZeros) {
  const Screen leading = Search({"005"});
  EXPECT_EQ(leading.Text, (Lines{"", "00501: HOLTSVILLE            NY   New York",
                                 "00544: HOLTSVILLE            NY   New York"}));
  EXPECT_EQ(leading.Bright, (Lines{"", "***", "***"}));

  // 30301 holds 30 at columns 0 and 2, yet gives one line with only the first pair bright.
  const Screen inner = Search({"30"});
  EXPECT_EQ(inner.Text, (Lines{"", "30301: ATLANTA               GA   Georgia",
                               "30302: ATLANTA               GA   Georgia"}));
  EXPECT_EQ(inner.Bright, (Lines{"", "**", "**"}));

  const Screen tail = Search({"950"});
  EXPECT_EQ(tail.Bright, (Lines{"", "  ***"}));

  EXPECT_EQ(Search({"97604"}).Text, (Lines{"", "97604: CRATER LAKE           OR   Oregon"}));
  // The empty first row plus eight of the nine records; 65432 has no zero.
  EXPECT_EQ(Search({"0"}).Text.size(), 1u + 8u);  // every fixture ZIP holds a zero
  EXPECT_EQ(Search({"77"}).Text, (Lines{"", "77 not found"}));
}

}  // namespace
}  // namespace piro::testing
