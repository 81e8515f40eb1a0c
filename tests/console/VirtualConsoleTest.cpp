// The in-memory console keeps the terminal's cursor rules: wrap at the last
// column, scroll on the bottom row, moves outside the screen ignored.
#include "tests/support/VirtualConsole.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace piro {
namespace {

using Lines = std::vector<std::string>;

// Lines gives one entry per screen row even when nothing was written, so later tests read a longer
// list as rows that scrolled off the top.
TEST(VirtualConsoleScreen, StartsAtColumnOneOfTheBottomRowInNormalIntensity) {
  VirtualConsole con(10, 3);
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_FALSE(con.Bright());
  EXPECT_EQ(con.Lines(), (Lines{"", "", ""}));
}

TEST(VirtualConsoleScreen, WritingIntoTheLastColumnHoldsTheWrapUntilTheNextCharacter) {
  VirtualConsole con(10, 3);
  con.MoveCursor(1, 1);
  // Ten characters fill the ten columns, and the cursor stays on column 10 instead of an eleventh.
  // The "a" that follows then carries out the held wrap and lands in column 1 of row 2.
  con.ConWrite("0123456789");
  EXPECT_EQ(con.CursorColumn(), 10);
  EXPECT_EQ(con.CursorRow(), 1);
  con.ConWrite("ab");
  EXPECT_EQ(con.Lines(), (Lines{"0123456789", "ab", ""}));
  // A move drops the held wrap.
  con.MoveCursor(1, 3);
  con.ConWrite("0123456789");
  // With the wrap still held, the "x" would scroll the screen and start a new row. Here it
  // replaces the "4" in column 5 and the number of rows stays at three.
  con.MoveCursor(5, 3);
  con.ConWrite("x");
  EXPECT_EQ(con.Lines(), (Lines{"0123456789", "ab", "0123x56789"}));
}

TEST(VirtualConsoleScreen, FillingTheBottomRowScrollsOnlyWhenMoreFollows) {
  VirtualConsole con(10, 3);
  con.ConWrite("0123456789");
  EXPECT_EQ(con.CursorColumn(), 10);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.Lines(), (Lines{"", "", "0123456789"}));
  // A line end right after a full row is one row change, as on a terminal:
  // no empty row after the line.
  con.ConWriteLine();
  EXPECT_EQ(con.Lines(), (Lines{"", "", "0123456789", ""}));
  // The line end above used up the held wrap, so these digits start on the fresh row. They fill it
  // without scrolling; the "a" then scrolls once, giving five entries.
  con.ConWrite("0123456789");
  con.ConWrite("a");
  EXPECT_EQ(con.Lines(), (Lines{"", "", "0123456789", "0123456789", "a"}));
}

// Writing starts on row 2, the bottom one, so "e" and "i" each scroll once and the line end
// scrolls a third time: two rows become five. RowText counts from the top of the visible screen,
// which is why row 1 is "ij". The transcript gets a newline from the line end but none from the
// wraps.
TEST(VirtualConsoleScreen, LongTextWrapsAcrossSeveralRowsAndKeepsTheScrollback) {
  VirtualConsole con(4, 2);
  con.ConWrite("abcdefghij");
  con.ConWriteLine();
  con.ConWrite("k");
  EXPECT_EQ(con.Lines(), (Lines{"", "abcd", "efgh", "ij", "k"}));
  EXPECT_EQ(con.RowText(1), "ij");
  EXPECT_EQ(con.RowText(2), "k");
  EXPECT_EQ(con.Transcript(), "abcdefghij\nk");
}

TEST(VirtualConsoleScreen, ConWriteLineGoesToColumnOneAndScrollsOnTheBottomRow) {
  VirtualConsole con(10, 3);
  con.ConWrite("one");
  con.ConWriteLine();
  con.ConWrite("two");
  EXPECT_EQ(con.CursorColumn(), 4);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.Lines(), (Lines{"", "", "one", "two"}));
  con.MoveCursor(1, 1);
  con.ConWriteLine();
  EXPECT_EQ(con.CursorRow(), 2);
  EXPECT_EQ(con.Lines().size(), 4u) << "a line end above the bottom row does not scroll";
}

TEST(VirtualConsoleScreen, MoveOutsideTheScreenLeavesTheCursor) {
  struct Case {
    int Column, Row;
  };
  // One bad coordinate voids the whole move: {0, 2} must not change the row to 2 either. Each case
  // gets a fresh console, so an earlier move cannot mask a later one.
  const Case outside[] = {{0, 2}, {11, 2}, {1, 0}, {1, 4}, {-22, 3}, {0, 0}};
  for (const Case& c : outside) {
    VirtualConsole con(10, 3);
    con.ConWrite("abc");
    con.MoveCursor(c.Column, c.Row);
    EXPECT_EQ(con.CursorColumn(), 4) << c.Column << "," << c.Row;
    EXPECT_EQ(con.CursorRow(), 3) << c.Column << "," << c.Row;
  }
  // The limits themselves are inside: column 10 of 10 and row 1 are accepted.
  VirtualConsole con(10, 3);
  con.MoveCursor(10, 1);
  EXPECT_EQ(con.CursorColumn(), 10);
  EXPECT_EQ(con.CursorRow(), 1);
}

TEST(VirtualConsoleScreen, ClearLineTailBlanksFromTheCursorAndKeepsIt) {
  VirtualConsole con(10, 3);
  con.SetBright();
  con.ConWrite("abcdefgh");
  con.MoveCursor(4, 3);
  // The cell under the cursor is cleared too, so "d" to "h" go along with their bright marks. The
  // transcript records what was written and keeps them.
  con.ClearLineTail();
  EXPECT_EQ(con.CursorColumn(), 4);
  EXPECT_EQ(con.RowText(3), "abc");
  EXPECT_EQ(con.RowBright(3), "***");
  EXPECT_EQ(con.Transcript(), "abcdefgh");
}

TEST(VirtualConsoleScreen, ProgressLineIsRewrittenInPlace) {
  VirtualConsole con(80, 25);
  con.ConWriteLine();
  // The first line end scrolls to 26 rows. The first pass writes on row 25 and scrolls to 27, and
  // the move goes back up to row 24, where the text now is. The second pass overwrites it there,
  // and its line end just steps down to row 25, so the count stays at 27.
  for (const char* text : {"Searching ( 0%)", "Searching (17%)"}) {
    con.ClearLineTail();
    con.ConWrite(text);
    con.ConWriteLine();
    con.MoveCursor(1, con.CursorRow() - 1);
  }
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 24);
  EXPECT_EQ(con.RowText(24), "Searching (17%)");
  EXPECT_EQ(con.RowText(25), "");
  EXPECT_EQ(con.Lines().size(), 27u);
}

TEST(VirtualConsoleScreen, BrightCellsAreMarkedAndAttributesRestore) {
  VirtualConsole con(20, 2);
  const ConsoleAttribute saved = con.SaveAttribute();
  con.ConWrite("CRATER ");
  con.SetBright();
  con.ConWrite("LAKE X");
  EXPECT_TRUE(con.Bright());
  con.SetDim();
  con.ConWrite(" OR");
  // SetDim has already brought back normal intensity, so bright is set again to give
  // RestoreAttribute something to undo.
  con.SetBright();
  con.RestoreAttribute(saved);
  EXPECT_FALSE(con.Bright());
  EXPECT_EQ(con.RowText(2), "CRATER LAKE X OR");
  EXPECT_EQ(con.RowBright(2), "       ******");
  EXPECT_EQ(con.BrightLines(), (Lines{"", "       ******"}));
}

TEST(VirtualConsoleScreen, WithoutAScreenMovesAndClearsChangeNothing) {
  VirtualConsole con(10, 3, /*screen=*/false, /*keyboard=*/false);
  EXPECT_FALSE(con.HasScreen());
  EXPECT_FALSE(con.HasKeyboard());
  con.ConWrite("abcdef");
  con.MoveCursor(1, 1);
  con.ClearLineTail();
  EXPECT_EQ(con.CursorColumn(), 7);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.RowText(3), "abcdef");
}

TEST(VirtualConsoleKeys, QueuedKeysComeInOrderThenStarvedTakesGiveEscape) {
  VirtualConsole con;
  // Four codes are used up by three calls: the second WaitKey passes over the 0 and returns the 72
  // behind it.
  con.QueueKeys({'a', 0, 72, ' '});
  EXPECT_EQ(con.KeysLeft(), 4);
  EXPECT_TRUE(con.KeyWaiting());
  EXPECT_EQ(con.WaitKey(), 'a');
  EXPECT_EQ(con.WaitKey(), 72);
  EXPECT_EQ(con.TakeKey(), ' ');
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.StarvedTakes(), 0);
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_EQ(con.StarvedTakes(), 1);
  EXPECT_EQ(con.KeysLeft(), 0);
}

TEST(VirtualConsoleKeys, KeysAfterALineComeOnceThatManyLinesWereWritten) {
  VirtualConsole con;
  con.QueueKeysAfterLine(2, {27});
  con.QueueKeysAfterLine(1, {'x'});
  con.QueueKeys({'a'});
  EXPECT_EQ(con.KeysLeft(), 3);
  EXPECT_EQ(con.TakeKey(), 'a');
  EXPECT_FALSE(con.KeyWaiting());
  con.ConWriteLine();
  EXPECT_EQ(con.TakeKey(), 'x');
  EXPECT_FALSE(con.KeyWaiting());
  con.ConWrite("text");
  EXPECT_FALSE(con.KeyWaiting()) << "only line ends count";
  con.ConWriteLine();
  EXPECT_EQ(con.TakeKey(), 27);
  // A line count already reached makes the keys available at once.
  con.QueueKeysAfterLine(1, {' '});
  EXPECT_TRUE(con.KeyWaiting());
  EXPECT_EQ(con.StarvedTakes(), 0);
}

TEST(VirtualConsoleKeys, ALostConsoleEndsEveryWaitWithEscape) {
  VirtualConsole con;
  con.QueueKeys({' ', ' '});
  con.SetLost();
  EXPECT_TRUE(con.Lost());
  EXPECT_FALSE(con.KeyWaiting());
  // The queued blanks are withheld, and this Escape does not count as a starved take, unlike one
  // from an empty queue or a missing keyboard.
  EXPECT_EQ(con.WaitKey(), KeyEscape);
  EXPECT_EQ(con.StarvedTakes(), 0);
}

TEST(VirtualConsoleKeys, WithoutAKeyboardNoKeyIsWaitingAndTakesAreStarved) {
  VirtualConsole con(80, 25, /*screen=*/true, /*keyboard=*/false);
  con.QueueKeys({' '});
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.TakeKey(), KeyEscape);
  EXPECT_EQ(con.StarvedTakes(), 1);
}

TEST(VirtualConsoleOutput, TranscriptAndFlushCount) {
  VirtualConsole con(10, 3);
  con.ConWrite("ab");
  con.MoveCursor(1, 1);
  con.ClearLineTail();
  con.ConWriteLine();
  con.ConWrite("c");
  con.Flush();
  con.Flush();
  EXPECT_EQ(con.Transcript(), "ab\nc");
  EXPECT_EQ(con.FlushCount(), 2);
}

}  // namespace
}  // namespace piro

// Consoles that write text in one go move the cursor in one step; that step
// must land exactly where a cell at a time would.
TEST(CursorModelSteps, AdvanceByEqualsThatManyCells) {
  for (int columns : {1, 7, 80}) {
    for (int startColumn : {1, 3, 7}) {
      for (int startRow : {1, 4, 5}) {
        // The counts lie on both sides of a full row of 7, hit a full row of 80 and, with 400,
        // wrap several times. A width of 1 makes every further cell wrap.
        for (std::size_t cells : {0u, 1u, 6u, 7u, 8u, 80u, 400u}) {
          piro::CursorModel stepped(columns, 5);
          // The start is capped to the width, since columns 3 and 7 do not exist on a one-column
          // screen.
          stepped.Column = std::min(startColumn, columns);
          stepped.Row = startRow;
          // Copied after the start position is set, so both models begin at the same place.
          piro::CursorModel whole = stepped;
          for (std::size_t i = 0; i < cells; ++i) {
            stepped.BeforeCell();
            stepped.AfterCell();
          }
          whole.AdvanceBy(cells);
          EXPECT_EQ(whole.Column, stepped.Column) << columns << " " << startColumn << " " << cells;
          EXPECT_EQ(whole.Row, stepped.Row) << columns << " " << startRow << " " << cells;
        }
      }
    }
  }
}
