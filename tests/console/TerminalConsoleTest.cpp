// The terminal console's bytes on the wire and its key input, over pipes and
// pseudo-terminals given to it.
#include "console/TerminalConsole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>

#include "console/TerminalSession.h"
#include "tests/console/Descriptors.h"

namespace piro {
namespace {

using testing::FdPair;
using testing::OpenPipe;
using testing::OpenPty;
using testing::ReadAvailable;
using testing::WriteText;

// A terminal console writing into a pipe (so 80x25, the size when unknown)
// and reading keys from another.
class TerminalOverPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenPipe(screen));
    ASSERT_TRUE(OpenPipe(keys));
  }
  TerminalConsole& Open(int escapeTimeoutMilliseconds = EscapeTimeoutMilliseconds) {
    console.emplace(TerminalDescriptors{screen.second, keys.first, escapeTimeoutMilliseconds});
    return *console;
  }
  std::string Sent() {
    console->Flush();
    return ReadAvailable(screen.first);
  }

  FdPair screen;  // console writes .second, the test reads .first
  FdPair keys;    // the test writes .second, the console reads .first
  std::optional<TerminalConsole> console;
};

TEST_F(TerminalOverPipes, SendsTextIntensityClearAndMovesAsVt100Sequences) {
  TerminalConsole& con = Open();
  EXPECT_EQ(con.ScreenColumns(), 80);
  EXPECT_EQ(con.ScreenRows(), 25);
  EXPECT_EQ(con.CursorRow(), 25);

  con.ConWrite("ab");
  con.SetBright();
  con.SetBright();
  con.ConWrite("CD");
  con.SetDim();
  con.SetDim();
  con.ClearLineTail();
  con.ConWriteLine();
  con.ConWrite("Searching (17%)");
  con.ConWriteLine();
  con.MoveCursor(1, con.CursorRow() - 1);
  EXPECT_EQ(Sent(), "ab\x1b[1mCD\x1b[22m\x1b[K\r\nSearching (17%)\r\n\x1b[1A\r");
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 24);
}

TEST_F(TerminalOverPipes, GathersOutputUntilFlushed) {
  TerminalConsole& con = Open();
  con.ConWrite("one");
  con.ConWriteLine();
  con.SetBright();
  EXPECT_EQ(ReadAvailable(screen.first), "");
  con.Flush();
  EXPECT_EQ(ReadAvailable(screen.first), "one\r\n\x1b[1m");
}

TEST_F(TerminalOverPipes, MovesAreRelativeAndOutsideTheScreenSendNothing) {
  TerminalConsole& con = Open();
  struct Move {
    int column, row;
    const char* sent;
    int columnAfter, rowAfter;
  };
  const Move moves[] = {
      {5, 23, "\x1b[2A\r\x1b[4C", 5, 23},
      {5, 23, "", 5, 23},
      {1, 25, "\x1b[2B\r", 1, 25},
      {80, 1, "\x1b[24A\r\x1b[79C", 80, 1},
      {81, 1, "", 80, 1},
      {0, 1, "", 80, 1},
      {1, 0, "", 80, 1},
      {1, 26, "", 80, 1},
      {-3, 5, "", 80, 1},
  };
  for (const Move& move : moves) {
    con.MoveCursor(move.column, move.row);
    EXPECT_EQ(Sent(), move.sent) << move.column << "," << move.row;
    EXPECT_EQ(con.CursorColumn(), move.columnAfter) << move.column << "," << move.row;
    EXPECT_EQ(con.CursorRow(), move.rowAfter) << move.column << "," << move.row;
  }
}

TEST_F(TerminalOverPipes, WrapsWithAnExplicitLineEndWhenTextGoesPastTheLastColumn) {
  TerminalConsole& con = Open();
  const std::string full(80, 'x');
  con.ConWrite(full.substr(0, 79));
  EXPECT_EQ(Sent(), full.substr(0, 79));
  EXPECT_EQ(con.CursorColumn(), 80);
  con.ConWrite("yz");
  EXPECT_EQ(Sent(), "y\r\nz");
  EXPECT_EQ(con.CursorColumn(), 2);
  EXPECT_EQ(con.CursorRow(), 25);

  // The page prompt past the right edge: 23 columns back falls outside.
  con.MoveCursor(1, 10);
  con.ConWrite(std::string(70, 'r'));
  con.ConWrite("  (Space = more, or Esc)");
  EXPECT_EQ(con.CursorRow(), 11);
  EXPECT_EQ(con.CursorColumn(), 15);
  Sent();
  con.MoveCursor(con.CursorColumn() - 23, con.CursorRow());
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(con.CursorColumn(), 15);
}

TEST_F(TerminalOverPipes, AFullRowAndItsLineEndAreOneRowChange) {
  TerminalConsole& con = Open();
  const std::string full(80, 'x');
  con.ConWrite(full);
  // The terminal holds its wrap at the last column; so does the model.
  EXPECT_EQ(Sent(), full);
  EXPECT_EQ(con.CursorColumn(), 80);
  EXPECT_EQ(con.CursorRow(), 25);
  con.ConWriteLine();
  EXPECT_EQ(Sent(), "\r\n");
  EXPECT_EQ(con.CursorColumn(), 1);
  // A move from a held wrap is always sent, even to where the model is.
  con.ConWrite(full);
  Sent();
  con.MoveCursor(80, 25);
  EXPECT_EQ(Sent(), "\r\x1b[79C");
}

TEST_F(TerminalOverPipes, ADumbTerminalGetsTextAndLineEndsOnly) {
  console.emplace(
      TerminalDescriptors{.ScreenFd = screen.second, .KeyFd = keys.first, .Dumb = true});
  TerminalConsole& con = *console;
  EXPECT_FALSE(con.MovesCursor());
  con.SetBright();
  con.ConWrite("ab");
  con.SetDim();
  con.ClearLineTail();
  con.ConWrite(std::string(80, 'c'));
  con.MoveCursor(1, 10);
  con.ConWriteLine();
  con.SetBright();
  con.Finish();
  EXPECT_EQ(Sent(), "ab" + std::string(80, 'c') + "\r\n");
}

TEST_F(TerminalOverPipes, PagePromptIsErasedFromItsSecondColumn) {
  TerminalConsole& con = Open();
  con.ConWrite("CRATER LAKE          OR 97604 OREGON");
  con.ConWrite("  (Space = more, or Esc)");
  Sent();
  con.MoveCursor(con.CursorColumn() - 23, con.CursorRow());
  con.ClearLineTail();
  EXPECT_EQ(Sent(), "\r\x1b[37C\x1b[K");
  EXPECT_EQ(con.CursorColumn(), 38);
}

TEST_F(TerminalOverPipes, ControlBytesInTextCannotMoveTheCursor) {
  TerminalConsole& con = Open();
  con.ConWrite("a\nb\x1b[2J\x7f");
  EXPECT_EQ(Sent(), "a?b?[2J?");
  EXPECT_EQ(con.CursorColumn(), 9);
}

TEST_F(TerminalOverPipes, FinishLeavesNormalIntensityAndWritesEverythingOut) {
  TerminalConsole& con = Open();
  con.SetBright();
  con.ConWrite("LAKE");
  EXPECT_EQ(ReadAvailable(screen.first), "");
  console.reset();
  EXPECT_EQ(ReadAvailable(screen.first), "\x1b[1mLAKE\x1b[22m");
}

TEST_F(TerminalOverPipes, KeysAreDecodedAndWaitingNeverBlocks) {
  TerminalConsole& con = Open();
  EXPECT_TRUE(con.HasKeyboard());
  EXPECT_FALSE(con.KeyWaiting());
  WriteText(keys.second, "\x1b[Ax \x1b[6~");
  EXPECT_TRUE(con.KeyWaiting());
  std::vector<int> codes;
  while (con.KeyWaiting()) codes.push_back(con.TakeKey());
  EXPECT_EQ(codes, (std::vector<int>{0, 72, 'x', ' ', 0, 81}));
  EXPECT_FALSE(con.Lost());
}

TEST_F(TerminalOverPipes, OutputIsVisibleBeforeWaitingForAKey) {
  TerminalConsole& con = Open();
  con.ConWrite("  (Space = more, or Esc)");
  WriteText(keys.second, " ");
  EXPECT_EQ(con.WaitKey(), ' ');
  EXPECT_EQ(ReadAvailable(screen.first), "  (Space = more, or Esc)");
}

TEST_F(TerminalOverPipes, ALoneEscapeIsEscapeOnceTheTimeoutPasses) {
  TerminalConsole& con = Open();
  WriteText(keys.second, "\x1b");
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  WriteText(keys.second, "\x1b");
  EXPECT_TRUE(con.KeyWaiting()) << "a typed-ahead Escape is seen by the drain";
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_FALSE(con.KeyWaiting());
}

TEST_F(TerminalOverPipes, ASequenceArrivingInPiecesIsOneKey) {
  // A long timeout, so the pieces below always arrive within it.
  TerminalConsole& con = Open(/*escapeTimeoutMilliseconds=*/5000);
  WriteText(keys.second, "\x1b");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteText(keys.second, "[");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteText(keys.second, "B");
  });
  EXPECT_EQ(con.TakeKey(), 0);
  EXPECT_EQ(con.TakeKey(), ScanDown);
  rest.join();
}

TEST_F(TerminalOverPipes, EndOfKeyInputMakesTheConsoleLost) {
  TerminalConsole& con = Open();
  keys.CloseSecond();
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_TRUE(con.Lost());
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.WaitKey(), KeyEscape);
}

TEST(TerminalConsole, WithoutAKeyboardNoKeyIsEverWaitedFor) {
  FdPair screen;
  ASSERT_TRUE(OpenPipe(screen));
  TerminalConsole con({.ScreenFd = screen.second, .KeyFd = -1});
  EXPECT_TRUE(con.HasScreen());
  EXPECT_FALSE(con.HasKeyboard());
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_FALSE(con.Lost());
}

TEST(TerminalConsole, HangUpOnTheKeySideEndsAWaitAtOnce) {
  FdPair screen;
  FdPair pty;
  ASSERT_TRUE(OpenPipe(screen));
  ASSERT_TRUE(OpenPty(pty, 80, 25));
  TerminalConsole con({.ScreenFd = screen.second, .KeyFd = pty.second});
  std::thread hangUp([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pty.CloseFirst();
  });
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  hangUp.join();
  EXPECT_TRUE(con.Lost());
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.TakeKey(), KeyEscape);
}

TEST(TerminalConsole, AClosedScreenMakesTheConsoleLost) {
  FdPair screen;
  ASSERT_TRUE(OpenPipe(screen));
  const TerminalSession session(-1, -1);  // SIGPIPE ignored, as in the program
  TerminalConsole con({.ScreenFd = screen.second, .KeyFd = -1});
  screen.CloseFirst();
  con.ConWrite("lost");
  EXPECT_FALSE(con.Lost());
  con.Flush();
  EXPECT_TRUE(con.Lost());
  con.ConWrite("more");
  con.Flush();
  EXPECT_TRUE(con.Lost());
}

// After a resize the terminal is asked where its cursor is, and its answer
// is taken as the position, not as a key; keys typed meanwhile are kept.
TEST(TerminalConsole, AfterAResizeTheCursorIsWhereTheTerminalSays) {
  FdPair pty;
  ASSERT_TRUE(OpenPty(pty, 80, 25));
  const TerminalSession session(pty.second, pty.second);  // key mode, catches SIGWINCH
  struct Case {
    std::string answer;  // what the terminal sends back, "" for nothing
    int row, column;     // where the cursor is after "x"
  };
  const Case cases[] = {
      {"q\x1b[7;12R", 7, 13}, {"", 10, 2},  // no answer in time: the model's guess stands
  };
  for (const Case& c : cases) {
    TerminalConsole con({.ScreenFd = pty.second,
                         .KeyFd = pty.second,
                         .EscapeWaitMilliseconds = 20,
                         .ReportTimeoutMilliseconds = 200});
    con.MoveCursor(5, 10);
    con.Flush();
    ReadAvailable(pty.first);
    winsize wider{};
    wider.ws_col = 100;
    wider.ws_row = 25;
    ASSERT_EQ(::ioctl(pty.first, TIOCSWINSZ, &wider), 0);
    ::raise(SIGWINCH);
    std::thread terminal([&] {
      std::string seen;
      if (testing::ReadUntil(pty.first, seen, "\x1b[6n", 2000) && !c.answer.empty())
        WriteText(pty.first, c.answer);
    });
    con.MoveCursor(1, con.CursorRow());
    con.ConWrite("x");
    terminal.join();
    EXPECT_EQ(con.ScreenColumns(), 100);
    EXPECT_EQ(con.CursorRow(), c.row) << c.answer;
    EXPECT_EQ(con.CursorColumn(), c.column) << c.answer;
    EXPECT_EQ(con.ScreenChanges(), 1);
    if (!c.answer.empty()) {
      ASSERT_TRUE(con.KeyWaiting());
      EXPECT_EQ(con.TakeKey(), 'q');
    }
    EXPECT_FALSE(con.KeyWaiting()) << "the answer was taken for a key";
  }
}

TEST(TerminalConsole, TakesItsSizeFromTheTerminalAndFollowsAResize) {
  FdPair pty;
  ASSERT_TRUE(OpenPty(pty, 100, 40));
  const int screenFd = pty.second;
  const TerminalSession session(-1, screenFd);  // catches SIGWINCH
  TerminalConsole con({.ScreenFd = screenFd, .KeyFd = -1});
  EXPECT_EQ(con.ScreenColumns(), 100);
  EXPECT_EQ(con.ScreenRows(), 40);
  EXPECT_EQ(con.CursorRow(), 40);

  con.ConWrite(std::string(90, 'x'));
  con.ConWriteLine();
  con.ConWriteLine();
  con.MoveCursor(95, 38);
  con.Flush();
  ReadAvailable(pty.first);

  winsize smaller{};
  smaller.ws_col = 60;
  smaller.ws_row = 20;
  ASSERT_EQ(::ioctl(pty.first, TIOCSWINSZ, &smaller), 0);
  ::raise(SIGWINCH);
  con.ConWrite("a");
  EXPECT_EQ(con.ScreenColumns(), 60);
  EXPECT_EQ(con.ScreenRows(), 20);
  // Two rows above the bottom as before, the column pulled back to the new
  // edge and put there on the terminal too; "a" then fills the last column,
  // where the cursor waits for the next character to wrap.
  EXPECT_EQ(con.CursorRow(), 18);
  EXPECT_EQ(con.CursorColumn(), 60);
  con.Flush();
  EXPECT_EQ(ReadAvailable(pty.first).substr(0, 7), "\r\x1b[59Ca");
}

}  // namespace
}  // namespace piro
