// Paging on a real terminal, page after page: every result is on the screen
// at some prompt before it can scroll away, on narrow screens, across a
// resize at a prompt and a suspend and resume, and a dumb terminal gets no
// escape sequence at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/EndOfRun.h"
#include "tests/e2e/PaneScreen.h"
#include "tests/e2e/TmuxPane.h"
#include "tests/support/Emulator.h"

namespace piro::e2e {
namespace {

constexpr std::string_view Prompt = "  (Space = more, or Esc)";
// The start of a prompt, on one row whatever the width here (its two blanks
// may end the row above).
constexpr std::string_view PromptStart = "(Sp";

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The ZIPs piro writes for `query` into a pipe, in order: what every page
// together must show.
std::vector<std::string> ZipsInAPipe(const std::string& query) {
  std::string command;
  for (const std::string& word : testing::EmulatedCommand(PIRO_BINARY, {query})) {
    command += ShellQuoted(word) + " ";
  }
  std::vector<std::string> zips;
  FILE* pipe = ::popen((command + "</dev/null").c_str(), "r");
  if (pipe == nullptr) return zips;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text(line);
    if (text.size() >= 30) zips.push_back(text.substr(25, 5));
  }
  ::pclose(pipe);
  return zips;
}

bool IsZip(std::string_view text) {
  if (text.size() != 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The ZIP of a screen row that starts a result line, or empty.
std::string ZipOfRow(std::string_view row) {
  if (row.size() < 30 || row[0] == ' ' || row.substr(20, 1) != " ") return "";
  const std::string_view zip = row.substr(25, 5);
  return IsZip(zip) ? std::string(zip) : "";
}

// A screen at a prompt: the ZIPs of its result lines from the top, and the
// row the prompt starts on.
struct PromptScreen {
  std::vector<std::string> Zips;
  std::size_t PromptRow = PaneScreen::NoRow;
};

PromptScreen ReadPromptScreen(const PaneScreen& screen) {
  PromptScreen read;
  for (std::size_t i = 0; i < screen.Size(); ++i) {
    const std::string zip = ZipOfRow(screen.Text(i));
    if (!zip.empty()) read.Zips.push_back(zip);
    if (screen.Text(i).find(PromptStart) != std::string_view::npos) read.PromptRow = i;
  }
  return read;
}

// True when a row above `below` holds a piece of a prompt: a prompt that was
// answered and not wiped.
bool PromptLeftAbove(const PaneScreen& screen, std::size_t below) {
  for (std::size_t i = 0; i < below && i < screen.Size(); ++i) {
    for (std::string_view piece : {"(Sp", "Space", "more,", "or Es", "Esc)"}) {
      if (screen.Text(i).find(piece) != std::string_view::npos) return true;
    }
  }
  return false;
}

bool AtAPrompt(const PaneScreen& screen) {
  return ReadPromptScreen(screen).PromptRow != PaneScreen::NoRow;
}

// True once the screen is at a prompt whose page ends past the `seen`
// results already checked: the next page has come.
bool NextPageShown(const PaneScreen& screen, const std::vector<std::string>& all,
                   std::size_t seen) {
  const PromptScreen page = ReadPromptScreen(screen);
  return page.PromptRow != PaneScreen::NoRow && !page.Zips.empty() &&
         page.Zips.back() != (seen > 0 ? all[seen - 1] : "");
}

// The page on the screen now is the one after `seen` results: its result
// lines come one below the other, continuing the results in order, the
// prompt right after the last of them, and no old prompt anywhere.
void ExpectNextPage(const PaneScreen& screen, const std::vector<std::string>& all,
                    std::size_t& seen) {
  const PromptScreen page = ReadPromptScreen(screen);
  ASSERT_NE(page.PromptRow, PaneScreen::NoRow) << screen.Dump();
  ASSERT_LT(seen, all.size());
  // Lines of the page before may still stand above; the new ones follow them.
  std::size_t first = 0;
  while (first < page.Zips.size() && page.Zips[first] != all[seen]) ++first;
  ASSERT_LT(first, page.Zips.size()) << all[seen] << " never shown\n" << screen.Dump();
  std::size_t lastRow = 0;
  for (std::size_t i = 0; i < screen.Size(); ++i) {
    if (!ZipOfRow(screen.Text(i)).empty()) lastRow = i;
  }
  for (std::size_t i = first; i < page.Zips.size(); ++i, ++seen) {
    ASSERT_LT(seen, all.size()) << screen.Dump();
    ASSERT_EQ(page.Zips[i], all[seen]) << "a result missing from the page\n" << screen.Dump();
  }
  EXPECT_TRUE(page.PromptRow == lastRow || page.PromptRow == lastRow + 1)
      << "the prompt does not follow the page's last line\n"
      << screen.Dump();
  EXPECT_FALSE(PromptLeftAbove(screen, page.PromptRow)) << screen.Dump();
}

// Answers every prompt with Space until the run ends, checking each page;
// `pages` limits how many (0: all). Returns the number of results seen.
std::size_t PageThrough(const TmuxPane& pane, const std::vector<std::string>& all,
                        std::size_t pages = 0) {
  std::size_t seen = 0;
  PaneScreen screen;
  for (std::size_t page = 0; pages == 0 || page < pages; ++page) {
    const bool shown = pane.WaitForScreen(
        [&](const PaneScreen& s) {
          return s.Find(TmuxPane::EndMarker) != PaneScreen::NoRow || NextPageShown(s, all, seen);
        },
        screen);
    EXPECT_TRUE(shown) << screen.Dump();
    if (!shown || screen.Find(TmuxPane::EndMarker) != PaneScreen::NoRow) break;
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ExpectNextPage(screen, all, seen);
    if (::testing::Test::HasFatalFailure()) break;
    pane.SendKeys({"Space"});
  }
  return seen;
}

// The last page, once the run has ended: the results after `seen`, then the
// end of the run, and no prompt left anywhere.
void ExpectLastPage(const TmuxPane& pane, const std::vector<std::string>& all, std::size_t seen) {
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  const PaneScreen screen = pane.Screen();
  std::vector<std::string> shown = ReadPromptScreen(screen).Zips;
  std::size_t first = 0;
  while (first < shown.size() && seen < all.size() && shown[first] != all[seen]) ++first;
  for (std::size_t i = first; i < shown.size() && seen < all.size(); ++i, ++seen) {
    EXPECT_EQ(shown[i], all[seen]) << screen.Dump();
  }
  EXPECT_EQ(seen, all.size()) << "results never shown\n" << screen.Dump();
  EXPECT_FALSE(PromptLeftAbove(pane.Transcript(), static_cast<std::size_t>(-1)))
      << pane.Transcript().Dump();
}

TEST(Paging, EveryResultIsOnSomePageAt80x25) {
  for (const char* query : {"river", "dc"}) {
    SCOPED_TRACE(std::string("piro ") + query);
    const std::vector<std::string> all = ZipsInAPipe(query);
    ASSERT_GT(all.size(), 50u);
    TmuxPane pane({query});
    ASSERT_EQ(pane.StartError(), "");
    const std::size_t seen = PageThrough(pane, all);
    ExpectLastPage(pane, all, seen);
    EXPECT_EQ(pane.ExitStatus(), 0);
    ExpectTerminalHandedBack(pane);
  }
}

TEST(Paging, ANarrowScreenShowsWholePages) {
  const std::vector<std::string> all = ZipsInAPipe("ga");
  TmuxPane pane({"ga"}, {.Columns = 40, .Rows = 10});
  ASSERT_EQ(pane.StartError(), "");
  const std::size_t seen = PageThrough(pane, all, 3);
  EXPECT_GE(seen, 3u * 5u) << "pages of 40 columns hold more than five lines";
  ASSERT_TRUE(pane.SendKeys({"Escape"}));
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  EXPECT_EQ(pane.ExitStatus(), 0);
}

// A resize while piro waits at a prompt: the next page fits the new size,
// and the old prompt is gone, however the terminal moved its lines.
TEST(Paging, AResizeAtAPrompt) {
  struct Case {
    std::string Query;
    int Columns, Rows, NewColumns, NewRows;
  };
  const Case cases[] = {
      {"ga", 80, 30, 80, 15},
      {"ga", 60, 25, 80, 25},
      {"dc", 60, 25, 80, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Query + " from " + std::to_string(c.Columns) + "x" + std::to_string(c.Rows) +
                 " to " + std::to_string(c.NewColumns) + "x" + std::to_string(c.NewRows));
    const std::vector<std::string> all = ZipsInAPipe(c.Query);
    TmuxPane pane({c.Query}, {.Columns = c.Columns, .Rows = c.Rows});
    ASSERT_EQ(pane.StartError(), "");
    PaneScreen screen;
    ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
    std::size_t seen = 0;
    ExpectNextPage(screen, all, seen);
    ASSERT_TRUE(pane.Resize(c.NewColumns, c.NewRows));
    ASSERT_TRUE(pane.WaitForScreen(
        [&](const PaneScreen& s) { return s.Size() == static_cast<std::size_t>(c.NewRows); },
        screen));
    ASSERT_TRUE(pane.SendKeys({"Space"}));
    ASSERT_TRUE(pane.WaitForScreen([&](const PaneScreen& s) { return NextPageShown(s, all, seen); },
                                   screen))
        << screen.Dump();
    SCOPED_TRACE("the page after the resize");
    ExpectNextPage(screen, all, seen);
    EXPECT_EQ(screen.Size(), static_cast<std::size_t>(c.NewRows));
    EXPECT_FALSE(PromptLeftAbove(pane.Transcript(), pane.Transcript().Size() - screen.Size() +
                                                        ReadPromptScreen(screen).PromptRow))
        << pane.Transcript().Dump();
    ASSERT_TRUE(pane.SendKeys({"Escape"}));
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  }
}

TEST(Paging, APromptIsShownAgainAfterSuspendAndResume) {
  const std::vector<std::string> all = ZipsInAPipe("ga");
  TmuxPane pane({"ga"}, {.JobControl = true});
  ASSERT_EQ(pane.StartError(), "");
  PaneScreen screen;
  ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
  std::size_t seen = 0;
  ExpectNextPage(screen, all, seen);
  ASSERT_TRUE(pane.SendKeys({"C-z"}));
  ASSERT_TRUE(pane.WaitForScreen(
      [](const PaneScreen& s) { return s.Find("[1]") != PaneScreen::NoRow; }, screen))
      << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"fg", "Enter"}));
  // The last row written holds the prompt again, below what the shell wrote.
  ASSERT_TRUE(pane.WaitForScreen(
      [](const PaneScreen& s) {
        std::size_t last = s.Size();
        while (last > 0 && s.Text(last - 1).empty()) --last;
        return last > 0 && s.Text(last - 1) == Prompt.substr(0, Prompt.size());
      },
      screen))
      << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"Space"}));
  ASSERT_TRUE(
      pane.WaitForScreen([&](const PaneScreen& s) { return NextPageShown(s, all, seen); }, screen))
      << screen.Dump();
  // The page after it goes on with the next result.
  const PromptScreen page = ReadPromptScreen(screen);
  EXPECT_NE(std::find(page.Zips.begin(), page.Zips.end(), all[seen]), page.Zips.end())
      << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"Escape"}));
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectTerminalHandedBack(pane);
}

TEST(Paging, ADumbTerminalGetsNoEscapeSequence) {
  const std::vector<std::string> all = ZipsInAPipe("ga");
  TmuxPane pane({"ga"}, {.Term = "dumb", .RecordBytes = true});
  ASSERT_EQ(pane.StartError(), "");
  PaneScreen screen;
  ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
  // The first page as on any terminal: the prompt on the 25th result.
  const PromptScreen first = ReadPromptScreen(screen);
  ASSERT_GE(first.Zips.size(), 25u) << screen.Dump();
  EXPECT_EQ(ZipOfRow(screen.Text(first.PromptRow)), all[24]) << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"Space"}));
  // The prompt stays where it was, and the results go on from the next row.
  ASSERT_TRUE(pane.WaitForTranscript(
      [&](const PaneScreen& t) {
        const std::size_t row = t.Find(Prompt);
        return row != PaneScreen::NoRow && row + 1 < t.Size() &&
               ZipOfRow(t.Text(row + 1)) == all[25];
      },
      screen))
      << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"Escape"}));
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  const std::string bytes = pane.RecordedBytes();
  EXPECT_NE(bytes.find(std::string(ZipOfRow(screen.Text(screen.Find(Prompt) + 1)))),
            std::string::npos)
      << "the recording holds the run";
  EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "an escape byte at " << bytes.find('\x1b');
  EXPECT_EQ(pane.ExitStatus(), 0);
}

// The shell's lines after a stop, then the prompt written again on the
// last row written.
bool PromptShownAgain(const PaneScreen& s) {
  std::size_t last = s.Size();
  while (last > 0 && s.Text(last - 1).empty()) --last;
  return last > 0 && s.Text(last - 1) == Prompt;
}

bool ShellSaidStopped(const PaneScreen& s) {
  return s.Find("[1]") != PaneScreen::NoRow;
}

// A stopped piro gets no word of a resize: the pages after the resume must
// still fit the window as it is then, smaller or larger.
TEST(Paging, AResizeWhileStoppedIsFollowedOnResume) {
  struct Case {
    int Columns, Rows, NewColumns, NewRows;
  };
  const std::vector<std::string> all = ZipsInAPipe("ga");
  for (const Case& c : {Case{80, 24, 80, 8}, Case{80, 12, 40, 6}, Case{80, 8, 80, 20}}) {
    SCOPED_TRACE(std::to_string(c.Columns) + "x" + std::to_string(c.Rows) + " to " +
                 std::to_string(c.NewColumns) + "x" + std::to_string(c.NewRows));
    TmuxPane pane({"ga"}, {.Columns = c.Columns, .Rows = c.Rows, .JobControl = true});
    ASSERT_EQ(pane.StartError(), "");
    PaneScreen screen;
    ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
    std::size_t seen = 0;
    ExpectNextPage(screen, all, seen);
    ASSERT_TRUE(pane.SendKeys({"C-z"}));
    ASSERT_TRUE(pane.WaitForScreen(ShellSaidStopped, screen)) << screen.Dump();
    ASSERT_TRUE(pane.Resize(c.NewColumns, c.NewRows));
    ASSERT_TRUE(pane.WaitForScreen(
        [&](const PaneScreen& s) { return s.Size() == static_cast<std::size_t>(c.NewRows); },
        screen));
    ASSERT_TRUE(pane.SendKeys({"fg", "Enter"}));
    ASSERT_TRUE(pane.WaitForScreen(PromptShownAgain, screen)) << screen.Dump();
    ASSERT_TRUE(pane.SendKeys({"Space"}));
    ASSERT_TRUE(pane.WaitForScreen([&](const PaneScreen& s) { return NextPageShown(s, all, seen); },
                                   screen))
        << screen.Dump();
    SCOPED_TRACE("the page after the resume");
    ExpectNextPage(screen, all, seen);
    ASSERT_TRUE(pane.SendKeys({"Escape"}));
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
    EXPECT_EQ(pane.ExitStatus(), 0);
  }
}

// Continued in the background, piro must leave the terminal's input to the
// shell: the next command line runs as typed.
TEST(Paging, ACommandAfterSuspendAndBgRunsCleanly) {
  // The fg comes as soon as the command has run: piro, woken in the
  // background by the typed lines, may be on its way to the stop its key
  // read drew when the shell makes it the foreground and continues it.
  TmuxPane pane({"ga"}, {.JobControl = true});
  ASSERT_EQ(pane.StartError(), "");
  PaneScreen screen;
  ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"C-z"}));
  ASSERT_TRUE(pane.WaitForScreen(ShellSaidStopped, screen)) << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"bg", "Enter"}));
  ASSERT_TRUE(pane.SendKeys({"echo \"ok-$((6 * 7))\"", "Enter"}));
  ASSERT_TRUE(pane.WaitForScreen(
      [](const PaneScreen& s) {
        for (std::size_t i = 0; i < s.Size(); ++i) {
          if (s.Text(i) == "ok-42") return true;
        }
        return false;
      },
      screen))
      << "the command did not run as typed\n"
      << screen.Dump();
  EXPECT_EQ(screen.Find(";1R"), PaneScreen::NoRow) << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"fg", "Enter"}));
  ASSERT_TRUE(pane.WaitForScreen(PromptShownAgain, screen)) << screen.Dump();
  ASSERT_TRUE(pane.SendKeys({"Escape"}));
  ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectTerminalHandedBack(pane);
}

// An interrupt or a terminate at a prompt takes the prompt away before the
// shell has the terminal again.
TEST(Paging, NoPromptLeftAfterAnInterruptOrATerminate) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "Ctrl-C" : "kill -TERM");
    TmuxPane pane({"ga"});
    ASSERT_EQ(pane.StartError(), "");
    PaneScreen screen;
    ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
    if (signal == SIGINT) {
      ASSERT_TRUE(pane.SendKeys({"C-c"}));
    } else {
      ASSERT_TRUE(pane.SignalRun(SIGTERM));
    }
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
    EXPECT_EQ(pane.ExitStatus(), 128 + signal);
    EXPECT_FALSE(PromptLeftAbove(pane.Transcript(), static_cast<std::size_t>(-1)))
        << pane.Transcript().Dump();
    ExpectTerminalHandedBack(pane);
  }
}

// One row: the progress line stays in place instead of filling the
// scrollback, and a line whose prompt would wrap keeps its row.
TEST(Paging, AOneRowTerminal) {
  {
    const std::vector<std::string> all = ZipsInAPipe("9760");
    TmuxPane pane({"9760"}, {.Rows = 1});
    ASSERT_EQ(pane.StartError(), "");
    PaneScreen screen;
    for (const std::string& zip : all) {
      ASSERT_TRUE(pane.WaitForScreen(
          [&](const PaneScreen& s) {
            return s.Size() == 1 && s.Text(0).find(zip) != std::string_view::npos &&
                   s.Text(0).find(PromptStart) != std::string_view::npos;
          },
          screen))
          << zip << "\n"
          << screen.Dump();
      ASSERT_TRUE(pane.SendKeys({"Space"}));
    }
    // The end marker's own line end takes it off the one row.
    ASSERT_TRUE(pane.WaitForTranscript(
        [](const PaneScreen& t) { return t.Find(TmuxPane::EndMarker) != PaneScreen::NoRow; },
        screen))
        << screen.Dump();
    EXPECT_EQ(screen.Find("Searching"), PaneScreen::NoRow) << screen.Dump();
  }
  {
    const std::vector<std::string> all = ZipsInAPipe("dc");
    TmuxPane pane({"dc"}, {.Rows = 1});
    ASSERT_EQ(pane.StartError(), "");
    PaneScreen screen;
    ASSERT_TRUE(pane.WaitForScreen(
        [&](const PaneScreen& s) {
          return s.Size() == 1 && ZipOfRow(s.Text(0)) == all[0] &&
                 s.Text(0).find(PromptStart) != std::string_view::npos;
        },
        screen))
        << "the first line and its prompt are not on the one row\n"
        << screen.Dump();
    ASSERT_TRUE(pane.SendKeys({"Escape"}));
    ASSERT_TRUE(pane.WaitForTranscript(
        [](const PaneScreen& t) { return t.Find(TmuxPane::EndMarker) != PaneScreen::NoRow; },
        screen))
        << screen.Dump();
  }
}

// A terminal that tells no size: LINES when it is set, else 24 rows.
TEST(Paging, AnUnknownSizeTakesLinesOrTwentyFourRows) {
  struct Case {
    std::string Environment;
    std::size_t FirstPage;
  };
  const std::vector<std::string> all = ZipsInAPipe("ga");
  for (const Case& c : {Case{"unset LINES COLUMNS", 24}, Case{"LINES=10; export LINES", 10},
                        Case{"LINES=ten; export LINES", 24}}) {
    SCOPED_TRACE(c.Environment);
    TmuxPane pane({"ga"}, {.BeforeRun = "stty rows 0 cols 0; " + c.Environment});
    ASSERT_EQ(pane.StartError(), "");
    PaneScreen screen;
    ASSERT_TRUE(pane.WaitForScreen(AtAPrompt, screen)) << screen.Dump();
    const PromptScreen page = ReadPromptScreen(screen);
    ASSERT_FALSE(page.Zips.empty()) << screen.Dump();
    EXPECT_EQ(page.Zips.size(), c.FirstPage) << screen.Dump();
    EXPECT_EQ(page.Zips.back(), all[c.FirstPage - 1]) << screen.Dump();
    ASSERT_TRUE(pane.SendKeys({"Escape"}));
    ASSERT_TRUE(pane.WaitForEnd()) << pane.Screen().Dump();
  }
}

}  // namespace
}  // namespace piro::e2e
