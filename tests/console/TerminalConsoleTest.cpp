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
  // Leaves the console unopened, since tests differ in the escape timeout or open a dumb terminal
  // themselves.
  void SetUp() override {
    ASSERT_TRUE(OpenPipe(Screen));
    ASSERT_TRUE(OpenPipe(Keys));
  }
  // The reference is good until Console is reset or emplaced again.
  TerminalConsole& Open(int escapeTimeoutMilliseconds = EscapeTimeoutMilliseconds) {
    Console.emplace(TerminalDescriptors{Screen.Second, Keys.First, escapeTimeoutMilliseconds});
    return *Console;
  }
  // Flushes and then drains the pipe, so each call returns only what was sent since the last read.
  // Tests of the buffering itself read Screen.First directly, because the flush here would hide
  // the result.
  std::string Sent() {
    Console->Flush();
    return ReadAvailable(Screen.First);
  }

  // Members are destroyed in reverse order, so Console goes before the pipes and can still write
  // its last bytes to an open descriptor.
  FdPair Screen;  // console writes .Second, the test reads .First
  FdPair Keys;    // the test writes .Second, the console reads .First
  std::optional<TerminalConsole> Console;
};

TEST_F(TerminalOverPipes, SendsTextIntensityClearAndMovesAsVt100Sequences) {
  TerminalConsole& con = Open();
  EXPECT_EQ(con.ScreenColumns(), 80);
  EXPECT_EQ(con.ScreenRows(), 25);
  // The model starts on the bottom row, and the relative moves below count from there.
  EXPECT_EQ(con.CursorRow(), 25);

  con.ConWrite("ab");
  con.SetBright();
  // Setting the intensity already in force sends nothing: the expected bytes hold one "\x1b[1m"
  // and one "\x1b[22m" for two calls of each.
  con.SetBright();
  con.ConWrite("CD");
  con.SetDim();
  con.SetDim();
  con.ClearLineTail();
  con.ConWriteLine();
  con.ConWrite("Searching (17%)");
  con.ConWriteLine();
  // The line ends came on the bottom row, where the screen scrolls and the row stays 25, so row 24
  // is one up.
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
  EXPECT_EQ(ReadAvailable(Screen.First), "");
  con.Flush();
  EXPECT_EQ(ReadAvailable(Screen.First), "one\r\n\x1b[1m");
}

TEST_F(TerminalOverPipes, MovesAreRelativeAndOutsideTheScreenSendNothing) {
  TerminalConsole& con = Open();
  struct Move {
    int Column, Row;
    const char* Sent;
    int ColumnAfter, RowAfter;
  };
  // The rows build on each other, as one console runs through them all. From row 25 to (5, 23) is
  // two up, a carriage return and four right. A target outside 80x25 is ignored entirely, and the
  // position stays as it was.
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
    con.MoveCursor(move.Column, move.Row);
    EXPECT_EQ(Sent(), move.Sent) << move.Column << "," << move.Row;
    EXPECT_EQ(con.CursorColumn(), move.ColumnAfter) << move.Column << "," << move.Row;
    EXPECT_EQ(con.CursorRow(), move.RowAfter) << move.Column << "," << move.Row;
  }
}

TEST_F(TerminalOverPipes, WrapsWithAnExplicitLineEndWhenTextGoesPastTheLastColumn) {
  TerminalConsole& con = Open();
  const std::string full(80, 'x');
  // 79 characters leave the cursor on column 80 with that cell still free: 'y' fills it, and 'z'
  // brings the line end with it. The row stays 25 because the bottom row scrolls.
  con.ConWrite(full.substr(0, 79));
  EXPECT_EQ(Sent(), full.substr(0, 79));
  EXPECT_EQ(con.CursorColumn(), 80);
  con.ConWrite("yz");
  EXPECT_EQ(Sent(), "y\r\nz");
  EXPECT_EQ(con.CursorColumn(), 2);
  EXPECT_EQ(con.CursorRow(), 25);

  // The page prompt past the right edge: 23 columns back falls outside.
  con.MoveCursor(1, 10);
  // 70 characters and the 24 of the prompt make 94, so 14 spill onto row 11 and the cursor stands
  // at column 15. 23 columns back would be -8, and the move is ignored.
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
  // The line end uses up the held wrap: one row change, not one for the wrap and another for the
  // line.
  con.ConWriteLine();
  EXPECT_EQ(Sent(), "\r\n");
  EXPECT_EQ(con.CursorColumn(), 1);
  // A move from a held wrap is always sent, even to where the model is.
  con.ConWrite(full);
  Sent();
  // The carriage return releases the held wrap, and 79 to the right leads back to column 80.
  con.MoveCursor(80, 25);
  EXPECT_EQ(Sent(), "\r\x1b[79C");
}

TEST_F(TerminalOverPipes, ADumbTerminalGetsTextAndLineEndsOnly) {
  // Emplaced directly, because Open has no way to ask for a dumb terminal.
  Console.emplace(
      TerminalDescriptors{.ScreenFd = Screen.Second, .KeyFd = Keys.First, .Dumb = true});
  TerminalConsole& con = *Console;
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
  // The 82 characters go past column 80 without an added line end, and neither intensity,
  // clearing, the move nor Finish leaves a byte. The one "\r\n" is from ConWriteLine.
  EXPECT_EQ(Sent(), "ab" + std::string(80, 'c') + "\r\n");
}

TEST_F(TerminalOverPipes, PagePromptIsErasedFromItsSecondColumn) {
  TerminalConsole& con = Open();
  con.ConWrite("CRATER LAKE          OR 97604 OREGON");
  con.ConWrite("  (Space = more, or Esc)");
  Sent();
  // The result line has 36 characters and the prompt 24, so the cursor is at 61 and the move goes
  // to 38. The prompt's first space, at column 37, is left standing.
  con.MoveCursor(con.CursorColumn() - 23, con.CursorRow());
  con.ClearLineTail();
  EXPECT_EQ(Sent(), "\r\x1b[37C\x1b[K");
  EXPECT_EQ(con.CursorColumn(), 38);
}

TEST_F(TerminalOverPipes, ControlBytesInTextCannotMoveTheCursor) {
  TerminalConsole& con = Open();
  // Each control byte is replaced by one '?', so the eight bytes take eight columns and the cursor
  // ends at 9.
  con.ConWrite("a\nb\x1b[2J\x7f");
  EXPECT_EQ(Sent(), "a?b?[2J?");
  EXPECT_EQ(con.CursorColumn(), 9);
}

TEST_F(TerminalOverPipes, FinishLeavesNormalIntensityAndWritesEverythingOut) {
  TerminalConsole& con = Open();
  con.SetBright();
  con.ConWrite("LAKE");
  EXPECT_EQ(ReadAvailable(Screen.First), "");
  // Destroying the console must do the finishing by itself. Sent() cannot be used afterwards, as
  // it would go through the empty Console.
  Console.reset();
  EXPECT_EQ(ReadAvailable(Screen.First), "\x1b[1mLAKE\x1b[22m");
}

TEST_F(TerminalOverPipes, KeysAreDecodedAndWaitingNeverBlocks) {
  TerminalConsole& con = Open();
  EXPECT_TRUE(con.HasKeyboard());
  EXPECT_FALSE(con.KeyWaiting());
  // Several keys arrive in one write. Those not yet taken must be kept, and KeyWaiting must stay
  // true between the 0 and the 72 of the Up key, which take two calls.
  WriteText(Keys.Second, "\x1b[Ax \x1b[6~");
  EXPECT_TRUE(con.KeyWaiting());
  std::vector<int> codes;
  while (con.KeyWaiting()) codes.push_back(con.TakeKey());
  EXPECT_EQ(codes, (std::vector<int>{0, 72, 'x', ' ', 0, 81}));
  EXPECT_FALSE(con.Lost());
}

TEST_F(TerminalOverPipes, OutputIsVisibleBeforeWaitingForAKey) {
  TerminalConsole& con = Open();
  con.ConWrite("  (Space = more, or Esc)");
  // The key is there beforehand, so the wait ends without a second thread.
  WriteText(Keys.Second, " ");
  EXPECT_EQ(con.WaitKey(), ' ');
  // Read straight from the pipe: only WaitKey itself can have flushed the prompt.
  EXPECT_EQ(ReadAvailable(Screen.First), "  (Space = more, or Esc)");
}

TEST_F(TerminalOverPipes, ALoneEscapeIsEscapeOnceTheTimeoutPasses) {
  TerminalConsole& con = Open();
  WriteText(Keys.Second, "\x1b");
  // ESC may open a sequence, so this call returns only after the escape timeout has run out with
  // nothing following.
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  WriteText(Keys.Second, "\x1b");
  EXPECT_TRUE(con.KeyWaiting()) << "a typed-ahead Escape is seen by the drain";
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_FALSE(con.KeyWaiting());
}

TEST_F(TerminalOverPipes, ASequenceArrivingInPiecesIsOneKey) {
  // A long timeout, so the pieces below always arrive within it.
  TerminalConsole& con = Open(/*escapeTimeoutMilliseconds=*/5000);
  WriteText(Keys.Second, "\x1b");
  // Sends the rest of Down, "[" and "B", while the main thread is already waiting in TakeKey.
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteText(Keys.Second, "[");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteText(Keys.Second, "B");
  });
  EXPECT_EQ(con.TakeKey(), 0);
  EXPECT_EQ(con.TakeKey(), ScanDown);
  // The checks above are EXPECT, which do not leave the test, so the join is always reached;
  // destroying a thread still joinable would end the process.
  rest.join();
}

TEST_F(TerminalOverPipes, EndOfKeyInputMakesTheConsoleLost) {
  TerminalConsole& con = Open();
  // With the only write end closed, reading the keys gives end of file.
  Keys.CloseSecond();
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_TRUE(con.Lost());
  EXPECT_FALSE(con.KeyWaiting());
  // Once lost, a wait answers Escape at once instead of blocking, so a caller waiting at a prompt
  // gets out.
  EXPECT_EQ(con.WaitKey(), KeyEscape);
}

TEST(TerminalConsole, WithoutAKeyboardNoKeyIsEverWaitedFor) {
  FdPair screen;
  ASSERT_TRUE(OpenPipe(screen));
  TerminalConsole con({.ScreenFd = screen.Second, .KeyFd = -1});
  EXPECT_TRUE(con.HasScreen());
  EXPECT_FALSE(con.HasKeyboard());
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  // Having no keyboard is not a failure: Escape is answered, but the console is not lost.
  EXPECT_FALSE(con.Lost());
}

TEST(TerminalConsole, HangUpOnTheKeySideEndsAWaitAtOnce) {
  FdPair screen;
  FdPair pty;
  ASSERT_TRUE(OpenPipe(screen));
  ASSERT_TRUE(OpenPty(pty, 80, 25));
  TerminalConsole con({.ScreenFd = screen.Second, .KeyFd = pty.Second});
  std::thread hangUp([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Closing the master hangs up the slave side that the console reads its keys from.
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
  TerminalConsole con({.ScreenFd = screen.Second, .KeyFd = -1});
  // This was the pipe's only read end, so the next write to it fails with EPIPE.
  screen.CloseFirst();
  con.ConWrite("lost");
  // The text is only in the buffer so far; the loss shows when the flush tries to write it.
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
  const TerminalSession session(pty.Second, pty.Second);  // key mode, catches SIGWINCH
  struct Case {
    std::string Answer;  // what the terminal sends back, "" for nothing
    int Row, Column;     // where the cursor is after "x"
  };
  // With an answer the position counts from it: row 7, column 12, and "x" makes 13. Without one it
  // counts from the model: row 10, column 1 after the move, and "x" makes 2.
  const Case cases[] = {
      {"q\x1b[7;12R", 7, 13}, {"", 10, 2},  // no answer in time: the model's guess stands
  };
  for (const Case& c : cases) {
    // Screen and keys share the slave descriptor, since the answer to the position request comes
    // in as key input.
    TerminalConsole con({.ScreenFd = pty.Second,
                         .KeyFd = pty.Second,
                         .EscapeWaitMilliseconds = 20,
                         .ReportTimeoutMilliseconds = 200});
    con.MoveCursor(5, 10);
    con.Flush();
    // Clears away the bytes of the first move, so the thread below reads only what follows the
    // resize.
    ReadAvailable(pty.First);
    winsize wider{};
    wider.ws_col = 100;
    wider.ws_row = 25;
    // The kernel signals a resize only to the terminal's foreground process group, and only if the
    // size changes; in the second round it is already 100x25. The raise below therefore brings
    // SIGWINCH in both rounds, and returns after the handler has run.
    ASSERT_EQ(::ioctl(pty.First, TIOCSWINSZ, &wider), 0);
    ::raise(SIGWINCH);
    // Plays the terminal: waits for the position request and replies. It has to run beside the
    // main thread, which waits for the answer at most 200 ms.
    std::thread terminal([&] {
      std::string seen;
      if (testing::ReadUntil(pty.First, seen, "\x1b[6n", 2000) && !c.Answer.empty())
        WriteText(pty.First, c.Answer);
    });
    con.MoveCursor(1, con.CursorRow());
    con.ConWrite("x");
    terminal.join();
    EXPECT_EQ(con.ScreenColumns(), 100);
    EXPECT_EQ(con.CursorRow(), c.Row) << c.Answer;
    EXPECT_EQ(con.CursorColumn(), c.Column) << c.Answer;
    // Counted once per console, even in the second round, where the size is the same as before.
    EXPECT_EQ(con.ScreenChanges(), 1);
    if (!c.Answer.empty()) {
      // The 'q' came in the same write, ahead of the report, and must survive the reading of the
      // answer.
      ASSERT_TRUE(con.KeyWaiting());
      EXPECT_EQ(con.TakeKey(), 'q');
    }
    EXPECT_FALSE(con.KeyWaiting()) << "the answer was taken for a key";
  }
}

TEST(TerminalConsole, TakesItsSizeFromTheTerminalAndFollowsAResize) {
  FdPair pty;
  ASSERT_TRUE(OpenPty(pty, 100, 40));
  const int screenFd = pty.Second;
  const TerminalSession session(-1, screenFd);  // catches SIGWINCH
  TerminalConsole con({.ScreenFd = screenFd, .KeyFd = -1});
  EXPECT_EQ(con.ScreenColumns(), 100);
  EXPECT_EQ(con.ScreenRows(), 40);
  EXPECT_EQ(con.CursorRow(), 40);

  con.ConWrite(std::string(90, 'x'));
  con.ConWriteLine();
  con.ConWriteLine();
  // Two rows above the bottom and beyond column 60, so that the resize below has to adjust both
  // coordinates.
  con.MoveCursor(95, 38);
  con.Flush();
  ReadAvailable(pty.First);

  winsize smaller{};
  smaller.ws_col = 60;
  smaller.ws_row = 20;
  ASSERT_EQ(::ioctl(pty.First, TIOCSWINSZ, &smaller), 0);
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
  // These seven bytes are the carriage return, the move 59 to the right, which puts the cursor on
  // column 60, and the "a". Whatever follows them is not checked.
  EXPECT_EQ(ReadAvailable(pty.First).substr(0, 7), "\r\x1b[59Ca");
}

// An answer that comes after the wait for it: taken when nothing has been
// written since (the cursor where it says, its column put back), never as
// keys; with no answer at all the console says its position is a guess.
TEST(TerminalConsole, ALateAnswerStillPlacesTheCursorAndNoAnswerIsAGuess) {
  FdPair pty;
  ASSERT_TRUE(OpenPty(pty, 80, 25));
  const TerminalSession session(pty.Second, pty.Second);
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "late answer" : "no answer");
    TerminalConsole con({.ScreenFd = pty.Second,
                         .KeyFd = pty.Second,
                         .EscapeWaitMilliseconds = 20,
                         .ReportTimeoutMilliseconds = 50});
    con.MoveCursor(30, 10);
    con.Flush();
    ReadAvailable(pty.First);
    winsize narrower{};
    narrower.ws_col = 60;
    narrower.ws_row = 25;
    ASSERT_EQ(::ioctl(pty.First, TIOCSWINSZ, &narrower), 0);
    ::raise(SIGWINCH);
    con.Flush();  // follows the resize: asks, and gives up after 50 ms
    std::string seen = ReadAvailable(pty.First);
    ASSERT_NE(seen.find("\x1b[6n"), std::string::npos) << seen;
    EXPECT_FALSE(con.CursorReported());
    if (!answered) continue;
    WriteText(pty.First, "\x1b[11;7R");
    std::string echoed;
    for (int i = 0; i < 100 && con.CursorReported() == false; ++i) {
      EXPECT_FALSE(con.KeyWaiting()) << "the answer was taken for a key";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(con.CursorReported());
    EXPECT_EQ(con.CursorRow(), 11);
    EXPECT_EQ(con.CursorColumn(), 7);
    con.Flush();
    EXPECT_EQ(ReadAvailable(pty.First), "\r\x1b[6C");
  }
}

}  // namespace
}  // namespace piro
