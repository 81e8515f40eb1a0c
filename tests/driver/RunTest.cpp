// Whole runs on a virtual console: the usage screen, the closing lines of each
// mode, and what a pipe receives.
#include "driver/Run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FixtureDatabase.h"
#include "tests/support/RunOutput.h"
#include "tests/support/VirtualConsole.h"

namespace piro::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(Run, NoWordsShowsTheUsageScreenAndNothingElse) {
  const Lines usage = {
      "PIRO v1.1: US ZIP code and place name lookup",
      "Usage: piro [text]",
      "  eg,  piro crater lake  (to find post code)",
      "  or,  piro crate        (partial text)",
      "  or,  piro 79783        (post code, or partial, to find place)",
      "  or,  piro ga           (state code to list all of GEORGIA)",
      "  or,  piro '*'          (to send all to data.txt)",
  };
  // No words, one empty word and words of only blanks or a tab all count as no query, and the run
  // still returns 0.
  for (const std::vector<const char*>& arguments :
       {std::vector<const char*>{}, {""}, {"  ", "\t"}}) {
    VirtualConsole con;
    EXPECT_EQ(RunPiro(con, SmallPlaces().View(), arguments), 0);
    EXPECT_EQ(Written(con, 25), usage);  // no empty line before it
    EXPECT_FALSE(con.Bright());
  }
}

TEST(Run, ClosingLineOfEachModeWhenNothingIsFound) {
  struct Case {
    std::vector<const char*> Arguments;
    std::string Closing;
  };
  // The closing line echoes the query in upper case with its words joined by one blank, so 12 and
  // 34 give "12 34", and quotes stay in. Two letters or two asterisks get the state code wording,
  // but -5, also two characters, gets the plain one. 2147483648 is one past the largest signed
  // 32-bit integer and must come back digit for digit.
  const Case cases[] = {
      {{"zzz"}, "ZZZ not found"},
      {{"q"}, "Q not found"},
      {{"xx"}, "Two letter state code (XX) not found"},
      {{"**"}, "Two letter state code (**) not found"},
      {{"-5"}, "-5 not found"},
      {{"$1A"}, "$1A not found"},
      {{"+544"}, "+544 not found"},
      {{"2147483648"}, "2147483648 not found"},
      {{"12", "34"}, "12 34 not found"},
      {{"\"crater", "lake\""}, "\"CRATER LAKE\" not found"},
  };
  for (const Case& c : cases) {
    VirtualConsole con;
    EXPECT_EQ(RunPiro(con, SmallPlaces().View(), c.Arguments), 0);
    EXPECT_EQ(Written(con, 25), (Lines{"", c.Closing})) << c.Closing;
  }
}

TEST(Run, FoundResultsEndWithoutClosingLine) {
  VirtualConsole con;
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"lake"}), 0);
  EXPECT_EQ(Written(con, 25), (Lines{"", "CRATER LAKE          OR  97604   Oregon"}));
}

TEST(Run, AccentedQueryFindsThePlainName) {
  // Each accented letter is two UTF-8 bytes, in lower and in upper case. A hex escape takes in
  // every hex digit after it, so these literals work only because t and K are not hex digits.
  for (const char* query : {"cr\xC3\xA1ter", "L\xC3\x81KE"}) {  // cráter, LÁKE
    VirtualConsole con;
    EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {query}), 0);
    EXPECT_EQ(Written(con, 25), (Lines{"", "CRATER LAKE          OR  97604   Oregon"})) << query;
  }
}

TEST(Run, PipeGetsPlainLinesOnly) {
  VirtualConsole con(80, 25, /*screen=*/false, /*keyboard=*/false);
  EXPECT_EQ(RunPiro(con, SmallPlaces().View(), {"ny"}), 0);
  // The whole transcript is compared: unlike on the screen, no empty line comes first, and the
  // state name keeps its padding to 13 columns.
  EXPECT_EQ(con.Transcript(),
            "HOLTSVILLE           NY  00501   New York     \n"
            "HOLTSVILLE           NY  00544   New York     \n");

  // A second console keeps the first run's lines out of this transcript.
  VirtualConsole missing(80, 25, false, false);
  RunPiro(missing, SmallPlaces().View(), {"nowhere"});
  EXPECT_EQ(missing.Transcript(), "NOWHERE not found\n");
}

TEST(Run, GivesBackTheAttributeItFound) {
  VirtualConsole con;
  con.SetBright();  // whatever the attribute was when the run began comes back
  RunPiro(con, SmallPlaces().View(), {"crater"});
  EXPECT_TRUE(con.Bright());
}

}  // namespace
}  // namespace piro::testing
