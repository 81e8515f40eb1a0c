// The real binary in a terminal, during a search: result lines in their
// columns with only the match bright, a page of 25 with the prompt on its
// last line, Space for the next page, and Escape back to the shell.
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

// A Georgia state line: place name in columns 1-20, the code bright in
// 22-23, the ZIP in 26-30, the state name from 34, padded to 46 when the
// prompt follows it. Only the code is bright.
void ExpectGeorgiaLine(const PaneRow& row, const std::string& zip, bool withPrompt) {
  std::string tail = " GA  " + zip + "   Georgia";
  if (withPrompt) tail += std::string(46 - 20 - tail.size(), ' ') + std::string(Prompt);
  ASSERT_GT(row.text.size(), 20u) << "row: " << row.text;
  EXPECT_NE(row.text.front(), ' ') << "no place name: " << row.text;
  EXPECT_EQ(row.text.substr(20), tail) << "row: " << row.text;
  EXPECT_EQ(BrightMask(row), MaskWithSpan(row.text.size(), 21, 2)) << "row: " << row.text;
}

// Columns 26-30 of a name or state line, empty when the row is shorter.
std::string_view ZipColumn(std::string_view text) {
  return text.size() >= 30 ? text.substr(25, 5) : std::string_view();
}

bool ShowsPromptAfter(const PaneScreen& screen, const std::string& zip) {
  const std::string_view last = screen.Text(PageRows - 1);
  return last.ends_with(Prompt) && ZipColumn(last) == zip;
}

TEST(StateSearch, GaPagesOnSpaceAndEscapeEndsTheRun) {
  const std::vector<std::string> georgia = ZipsOfState(ReadZipList(), "GA");
  ASSERT_GT(georgia.size(), 2 * PageRows) << "the list has too few Georgia ZIPs for two pages";

  TmuxPane pane({"ga"});
  ASSERT_EQ(pane.StartError(), "");
  PaneScreen screen;
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const PaneScreen& s) { return ShowsPromptAfter(s, georgia[PageRows - 1]); }, screen))
      << screen.Dump();
  {
    SCOPED_TRACE("first page");
    for (std::size_t i = 0; i < PageRows; ++i) {
      ExpectGeorgiaLine(screen.Row(i), georgia[i], i == PageRows - 1);
    }
    // Above the page, only the empty line every search begins with.
    const PaneScreen transcript = pane.Transcript();
    EXPECT_EQ(transcript.Size(), PageRows + 1) << transcript.Dump();
    EXPECT_EQ(transcript.Text(0), "");
  }

  ASSERT_TRUE(pane.SendKeys({"Space"}));
  ASSERT_TRUE(pane.WaitForScreen(
      [&](const PaneScreen& s) { return ShowsPromptAfter(s, georgia[2 * PageRows - 1]); }, screen))
      << screen.Dump();
  {
    SCOPED_TRACE("second page");
    // The first page's prompt is gone from its row, and no line was lost or
    // repeated between the pages.
    const PaneScreen transcript = pane.Transcript();
    ASSERT_EQ(transcript.Size(), 2 * PageRows + 1) << transcript.Dump();
    EXPECT_EQ(transcript.Text(0), "");
    for (std::size_t i = 0; i < 2 * PageRows; ++i) {
      ExpectGeorgiaLine(transcript.Row(i + 1), georgia[i], i == 2 * PageRows - 1);
    }
  }

  ASSERT_TRUE(pane.SendKeys({"Escape"}));
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  {
    SCOPED_TRACE("after Escape");
    // The prompt erased, the line ended, and nothing more from piro: no
    // closing line and no further results.
    const PaneScreen transcript = pane.Transcript();
    ASSERT_GE(transcript.Size(), 2 * PageRows + 2) << transcript.Dump();
    ExpectGeorgiaLine(transcript.Row(2 * PageRows), georgia[2 * PageRows - 1], false);
    EXPECT_EQ(transcript.Text(2 * PageRows + 1), TmuxPane::EndMarker) << transcript.Dump();
  }
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectTerminalHandedBack(pane);
}

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

TEST(NameSearch, CraterLakeShows97604WithTheNameBright) {
  std::size_t listed = 0;
  for (const ListedZip& record : ReadZipList()) {
    if (UpperAscii(record.name).find("CRATER LAKE") != std::string::npos) ++listed;
  }
  ASSERT_GT(listed, 0u) << "the list has no CRATER LAKE";

  TmuxPane pane({"crater", "lake"});
  ASSERT_EQ(pane.StartError(), "");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  const PaneScreen screen = pane.Screen();

  // The empty first line, one line per listed match, then the end.
  EXPECT_EQ(screen.Text(0), "") << screen.Dump();
  EXPECT_EQ(screen.Text(listed + 1), TmuxPane::EndMarker) << screen.Dump();
  std::size_t row = PaneScreen::npos;
  for (std::size_t i = 1; i <= listed && i < screen.Size(); ++i) {
    if (ZipColumn(screen.Text(i)) == "97604") row = i;
  }
  ASSERT_NE(row, PaneScreen::npos) << "no line for 97604:\n" << screen.Dump();
  const std::string line = "CRATER LAKE          OR  97604   Oregon";
  EXPECT_EQ(screen.Text(row), line);
  EXPECT_EQ(BrightMask(screen.Row(row)), MaskWithSpan(line.size(), 0, 11));
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectTerminalHandedBack(pane);
}

}  // namespace
}  // namespace piro::e2e
