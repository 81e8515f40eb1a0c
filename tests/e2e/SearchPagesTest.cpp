// The real binary in a terminal, during a search: result lines in their
// columns with only the match bright, a page of 25 with the prompt on its
// last line, Space for the next page, and Escape back to the shell, also
// where the prompt wraps past the right edge of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/EndOfRun.h"
#include "tests/e2e/PaneScreen.h"
#include "tests/e2e/TmuxPane.h"
#include "tests/e2e/ZipList.h"

namespace piro::e2e {
namespace {

constexpr std::string_view Prompt = "  (Space = more, or Esc)";
constexpr std::size_t PageRows = TmuxPane::Rows;
constexpr std::size_t Columns = TmuxPane::Columns;
constexpr std::size_t NameColumns = 20;

// Columns 26-30 of a name or state line, empty when the row is shorter.
std::string_view ZipColumn(std::string_view text) {
  return text.size() >= 30 ? text.substr(25, 5) : std::string_view();
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A row as it should be. A result line's place name is the packer's
// spelling, so it is only checked for being there; the row is compared from
// column 21 on, and only the state code (columns 22-23) may be bright. Any
// other row is compared whole, and nothing on it may be bright.
struct ExpectedRow {
  bool Result = false;
  std::string Text;
};

struct StateCase {
  std::string Query;
  std::string Code;
  std::string StateName;
  bool PromptFits;  // on the line, within 80 columns
};

// Everything a state search shows after its first `lines` results, the last
// followed by the prompt when `prompt`: the empty first line, the result
// lines, and the part of a line that runs past the right edge, on the rows
// below it. A terminal wraps such a line; after the prompt has gone the
// screen must look as if it had never wrapped.
std::vector<ExpectedRow> StateSearchRows(const StateCase& state,
                                         const std::vector<std::string>& zips, std::size_t lines,
                                         bool prompt) {
  std::vector<ExpectedRow> rows = {{false, ""}};
  for (std::size_t i = 0; i < lines; ++i) {
    std::string tail = " " + state.Code + "  " + zips[i] + "   " + state.StateName;
    // The state name is padded to column 46.
    if (tail.size() < 46 - NameColumns) tail.resize(46 - NameColumns, ' ');
    if (prompt && i + 1 == lines) tail += Prompt;
    const std::size_t room = Columns - NameColumns;
    std::string rest = tail.size() > room ? tail.substr(room) : "";
    rows.push_back({true, TrimRight(tail.substr(0, room))});
    while (!rest.empty()) {
      rows.push_back({false, TrimRight(rest.substr(0, Columns))});
      rest = rest.size() > Columns ? rest.substr(Columns) : "";
    }
  }
  return rows;
}

// Empty when the transcript holds exactly the expected rows, with nothing
// but empty rows after them; otherwise the first difference.
std::string FirstDifference(const PaneScreen& transcript,
                            const std::vector<ExpectedRow>& expected) {
  for (std::size_t i = 0; i < std::max(expected.size(), transcript.Size()); ++i) {
    const std::string where = "row " + std::to_string(i + 1) + " of the transcript";
    if (i >= transcript.Size()) return where + " is missing";
    const PaneRow& row = transcript.Row(i);
    if (i >= expected.size()) {
      if (!row.Text.empty()) return where + " should be empty: " + row.Text;
      continue;
    }
    if (!expected[i].Result) {
      if (row.Text != expected[i].Text) {
        return where + " is \"" + row.Text + "\", not \"" + expected[i].Text + "\"";
      }
      if (BrightMask(row) != MaskWithSpan(row.Text.size(), 0, 0)) {
        return where + " is bright: " + BrightMask(row);
      }
      continue;
    }
    if (row.Text.size() <= NameColumns || row.Text.front() == ' ') {
      return where + " has no place name: \"" + row.Text + "\"";
    }
    if (row.Text.substr(NameColumns) != expected[i].Text) {
      return where + " is \"" + row.Text + "\", after column 20 expected \"" + expected[i].Text +
             "\"";
    }
    if (BrightMask(row) != MaskWithSpan(row.Text.size(), NameColumns + 1, 2)) {
      return where + " is not bright on the state code alone: " + BrightMask(row);
    }
  }
  return "";
}

// Result lines on a page of the 25-row screen: a page ends before anything
// would push its first line off the top, so where a line and its prompt
// wrap onto a second row, the page has one line fewer.
std::size_t PageLines(const StateCase& state) {
  std::size_t tail = 1 + state.Code.size() + 2 + 5 + 3 + state.StateName.size();
  tail = std::max(tail, 46 - NameColumns);
  const std::size_t promptRows = (NameColumns + tail + Prompt.size() + Columns - 1) / Columns;
  return PageRows - (promptRows - 1);
}

// Waits for the transcript to be exactly `expected`, and says where it is
// not when the wait gives up.
void ExpectTranscript(const TmuxPane& pane, const std::vector<ExpectedRow>& expected) {
  PaneScreen transcript;
  if (pane.WaitForTranscript(
          [&](const PaneScreen& t) { return FirstDifference(t, expected).empty(); }, transcript)) {
    return;
  }
  ADD_FAILURE() << FirstDifference(transcript, expected) << "\n" << transcript.Dump();
}

// Georgia's lines leave room for the prompt; the 25-character state name of
// DC does not, so its prompt wraps onto the next row, and its pages are a
// line shorter.
TEST(StateSearch, PagesOnSpaceAndEscapeEndsTheRun) {
  const std::vector<ListedZip> list = ReadZipList();
  const std::vector<StateCase> cases = {
      {"ga", "GA", "Georgia", true},
      {"dc", "DC", "District of Columbia City", false},
  };
  for (const StateCase& state : cases) {
    SCOPED_TRACE("piro " + state.Query);
    const std::vector<std::string> zips = ZipsOfState(list, state.Code);
    ASSERT_GT(zips.size(), 2 * PageRows) << "the list has too few ZIPs for two pages";
    const std::size_t page = PageLines(state);

    TmuxPane pane({state.Query});
    ASSERT_EQ(pane.StartError(), "");
    {
      SCOPED_TRACE("first page");
      ExpectTranscript(pane, StateSearchRows(state, zips, page, true));
      if (state.PromptFits) {
        // All 25 rows of the screen are results, the prompt on the last.
        const PaneScreen screen = pane.Screen();
        EXPECT_EQ(ZipColumn(screen.Text(0)), zips[0]) << screen.Dump();
        EXPECT_TRUE(screen.Text(PageRows - 1).ends_with(Prompt)) << screen.Dump();
      } else {
        // The first line is still on the screen, the wrapped prompt below the last.
        const PaneScreen screen = pane.Screen();
        EXPECT_EQ(ZipColumn(screen.Text(0)), zips[0]) << screen.Dump();
        EXPECT_TRUE(screen.Text(PageRows - 1).ends_with(Prompt.substr(Prompt.size() - 2)))
            << screen.Dump();
      }
    }
    ASSERT_TRUE(pane.SendKeys({"Space"}));
    {
      SCOPED_TRACE("second page");
      // The first prompt is gone, and no line was lost or repeated.
      ExpectTranscript(pane, StateSearchRows(state, zips, 2 * page, true));
    }
    ASSERT_TRUE(pane.SendKeys({"Escape"}));
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
    {
      SCOPED_TRACE("after Escape");
      // The prompt erased, the line ended, and nothing more from piro: no
      // closing line and no further results.
      std::vector<ExpectedRow> rows = StateSearchRows(state, zips, 2 * page, false);
      rows.push_back({false, std::string(TmuxPane::EndMarker)});
      ExpectTranscript(pane, rows);
    }
    EXPECT_EQ(pane.ExitStatus(), 0);
    ExpectTerminalHandedBack(pane);
  }
}

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

TEST(NameSearch, CraterLakeShows97604WithTheNameBright) {
  std::size_t listed = 0;
  for (const ListedZip& record : ReadZipList()) {
    if (UpperAscii(record.Name).find("CRATER LAKE") != std::string::npos) ++listed;
  }
  ASSERT_GT(listed, 0u) << "the list has no CRATER LAKE";

  TmuxPane pane({"crater", "lake"});
  ASSERT_EQ(pane.StartError(), "");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  const PaneScreen screen = pane.Screen();

  // The empty first line, one line per listed match, then the end.
  EXPECT_EQ(screen.Text(0), "") << screen.Dump();
  EXPECT_EQ(screen.Text(listed + 1), TmuxPane::EndMarker) << screen.Dump();
  std::size_t row = PaneScreen::NoRow;
  for (std::size_t i = 1; i <= listed && i < screen.Size(); ++i) {
    if (ZipColumn(screen.Text(i)) == "97604") row = i;
  }
  ASSERT_NE(row, PaneScreen::NoRow) << "no line for 97604:\n" << screen.Dump();
  const std::string line = "CRATER LAKE          OR  97604   Oregon";
  EXPECT_EQ(screen.Text(row), line);
  EXPECT_EQ(BrightMask(screen.Row(row)), MaskWithSpan(line.size(), 0, 11));
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectTerminalHandedBack(pane);
}

}  // namespace
}  // namespace piro::e2e
