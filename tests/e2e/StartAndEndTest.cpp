// The real binary in a terminal, at the start and end of a run: the usage
// screen, the not-found lines, and the terminal given back as it was found,
// after a normal end and after Ctrl-C at a page prompt.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/EndOfRun.h"
#include "tests/e2e/PaneScreen.h"
#include "tests/e2e/TmuxPane.h"

namespace piro::e2e {
namespace {

constexpr std::string_view Prompt = "  (Space = more, or Esc)";

std::string NoBright(std::size_t length) {
  return std::string(length, '.');
}

TEST(Start, NoWordsShowsTheUsageScreenFromTheFirstRow) {
  TmuxPane pane({});
  ASSERT_EQ(pane.StartError(), "");
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  const PaneScreen screen = pane.Screen();

  const std::vector<std::string> lines = {
      "Usage: piro [text]",
      "  eg,  piro crater lake  (to find post code)",
      "  or,  piro crate        (partial text)",
      "  or,  piro 79783        (post code, or partial, to find place)",
      "  or,  piro ga           (state code to list all of GEORGIA)",
      "  or,  piro '*'          (to send all to data.txt)",
  };
  // No blank line before the banner, and nothing after the last line.
  ASSERT_GE(screen.Size(), lines.size() + 2) << screen.Dump();
  EXPECT_TRUE(screen.Text(0).starts_with("PIRO v1.1: ")) << screen.Dump();
  EXPECT_GT(screen.Text(0).size(), std::string_view("PIRO v1.1: ").size())
      << "the banner has no title";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(screen.Text(i + 1), lines[i]) << "usage line " << i + 2;
  }
  EXPECT_EQ(screen.Text(lines.size() + 1), TmuxPane::EndMarker) << screen.Dump();
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    EXPECT_EQ(BrightMask(screen.Row(i)), NoBright(screen.Text(i).size())) << "row " << i + 1;
  }
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectTerminalHandedBack(pane);
}

struct NotFoundCase {
  std::vector<std::string> Words;
  std::string Closing;
};

// One query of each search mode; the ZIP query's closing line is shorter than
// the progress text it replaces, so a progress line left behind would show.
TEST(Closing, ARunThatFindsNothingEndsWithItsNotFoundLine) {
  const std::vector<NotFoundCase> cases = {
      {{"zzzzq"}, "ZZZZQ not found"},
      {{"qq"}, "Two letter state code (QQ) not found"},
      {{"-5"}, "-5 not found"},
  };
  for (const NotFoundCase& test : cases) {
    SCOPED_TRACE("piro " + test.Words.front());
    TmuxPane pane(test.Words);
    ASSERT_EQ(pane.StartError(), "");
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
    const PaneScreen screen = pane.Screen();
    // The empty first line of every search, then the closing line alone.
    EXPECT_EQ(screen.Text(0), "") << screen.Dump();
    EXPECT_EQ(screen.Text(1), test.Closing) << screen.Dump();
    EXPECT_EQ(screen.Text(2), TmuxPane::EndMarker) << screen.Dump();
    if (screen.Size() > 1) {
      EXPECT_EQ(BrightMask(screen.Row(1)), NoBright(screen.Text(1).size()));
    }
    EXPECT_EQ(pane.ExitStatus(), 0);
    ExpectTerminalHandedBack(pane);
  }
}

// While piro waits at the prompt the terminal is in key mode, with the
// interrupt key still live; Ctrl-C then ends piro by the signal's default
// course, and the modes and intensity are back as they were.
TEST(TerminalModes, CtrlCAtAPagePromptGivesTheTerminalBack) {
  TmuxPane pane({"ga"});
  ASSERT_EQ(pane.StartError(), "");
  PaneScreen screen;
  ASSERT_TRUE(pane.WaitForScreen(
      [](const PaneScreen& s) { return s.Text(TmuxPane::Rows - 1).ends_with(Prompt); }, screen))
      << screen.Dump();

  const std::optional<termios> waiting = pane.CurrentModes();
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(waiting->c_lflag & ECHO, 0u) << "keys are echoed at the prompt";
  EXPECT_EQ(waiting->c_lflag & ICANON, 0u) << "keys wait for a line end at the prompt";
  EXPECT_NE(waiting->c_lflag & ISIG, 0u) << "the interrupt key does not interrupt";
  EXPECT_NE(pane.ModesBefore(), "");

  ASSERT_TRUE(pane.SendKeys({"C-c"}));
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  EXPECT_EQ(pane.ExitStatus(), 128 + SIGINT) << "piro did not end by the interrupt";
  ExpectTerminalHandedBack(pane);
}

}  // namespace
}  // namespace piro::e2e
