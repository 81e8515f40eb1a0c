// The real binary in a terminal, for places typed as people write them: the
// line of the place found, and exactly the part of its name that matched in
// high intensity, for a query with other separators, an abbreviation
// spelled out, a city with its state and the full name of a shortened
// place.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/EndOfRun.h"
#include "tests/e2e/PaneScreen.h"
#include "tests/e2e/TmuxPane.h"

namespace piro::e2e {
namespace {

constexpr std::string_view Prompt = "  (Space = more, or Esc)";

bool Shows(const PaneScreen& screen, std::string_view part) {
  return screen.Find(part) < screen.Size();
}

struct BrightCase {
  std::vector<std::string> Words;
  std::string Line;  // as the screen shows it, blanks at the end dropped
  std::size_t From;
  std::size_t Count;
};

// The line is among the first page's; a longer result waits at its prompt
// and Escape ends it.
TEST(LooseNames, OnlyTheMatchedPartOfTheNameIsBright) {
  const std::vector<BrightCase> cases = {
      // A blank in the query for the name's hyphen: the whole name.
      {{"winston", "salem"}, "WINSTON-SALEM        NC  27101   North Carolina", 0, 13},
      // ST for SAINT: the name's whole word, not the two letters.
      {{"st", "louis"}, "SAINT LOUIS          MI  48880   Michigan", 0, 11},
      // The place with its state: the name only, not the state's columns.
      {{"crater", "lake,", "or"}, "CRATER LAKE          OR  97604   Oregon", 0, 11},
      // The full name of a place cut to fit: all that is shown of it.
      {{"truth", "or", "consequences"}, "TRUTH OR CONSEQUENCE NM  87901   New Mexico", 0, 20},
  };
  for (const BrightCase& test : cases) {
    std::string query;
    for (const std::string& word : test.Words) query += (query.empty() ? "" : " ") + word;
    SCOPED_TRACE("piro " + query);
    TmuxPane pane(test.Words);
    ASSERT_EQ(pane.StartError(), "");
    // The run ended, or waiting at its first prompt.
    const auto settled = [&](const PaneScreen& s) {
      return Shows(s, TmuxPane::EndMarker) || Shows(s, Prompt);
    };
    PaneScreen screen;
    ASSERT_TRUE(pane.WaitForScreen(settled, screen)) << screen.Dump();
    const std::size_t at = screen.Find(test.Line);
    if (at >= screen.Size()) {
      ADD_FAILURE() << "no line " << test.Line << "\n" << screen.Dump();
    } else {
      EXPECT_EQ(screen.Text(at), test.Line);
      EXPECT_EQ(BrightMask(screen.Row(at)), MaskWithSpan(test.Line.size(), test.From, test.Count));
    }
    if (!Shows(screen, TmuxPane::EndMarker)) {
      ASSERT_TRUE(pane.SendKeys({"Escape"}));
    }
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
    EXPECT_EQ(pane.ExitStatus(), 0);
    ExpectTerminalHandedBack(pane);
  }
}

}  // namespace
}  // namespace piro::e2e
