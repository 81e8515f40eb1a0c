// Progress line, key drain and paging.
#include "report/Pager.h"

#include <cmath>
#include <cstdint>

#include "zipdb/ShortText.h"

namespace piro {

void DrainKeys(RunState& state) {
  // Keys typed ahead or during the scan are consumed here so that an Escape
  // among them ends the run at the next result line.
  while (state.Con.KeyWaiting()) state.LastKey = state.Con.TakeKey();
}

int ProgressPercent(const DatabaseView& database, int chunk) {
  // The product is a 32-bit integer and the rest is done on reals, in this
  // order, so that the shown values are always the same: 0, 17, 34, 51, 68,
  // 85 for the built database. std::lround rounds halves away from zero.
  const std::int32_t bytesBefore = (chunk - 1) * database.fullChunkSize;
  return static_cast<int>(
      std::lround(static_cast<double>(bytesBefore) / database.totalDataSize * 100.0));
}

void ShowProgress(RunState& state, int chunk) {
  Console& con = state.Con;
  // Without a screen the progress line would only be noise in the output.
  if (!con.HasScreen()) return;
  const int percent = ProgressPercent(state.Database, chunk);
  ShortText<16> text;
  text.Append("Searching (");
  if (percent < 10) text.Append(" ");
  char digits[4];
  int count = 0;
  for (int value = percent; count == 0 || value != 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  while (count > 0) text.Append({&digits[--count], 1});
  text.Append("%)");
  con.ConWrite(text.View());
  // Down and back up again: the progress line always sits on the row below the
  // last output, and the next result line (or the end of the run) wipes it.
  con.ConWriteLine();
  con.MoveCursor(1, con.CursorRow() - 1);
  con.Flush();
}

namespace {

// Shows the prompt after the result text, waits for Space or Escape and wipes
// the prompt again. A prompt that ran past the right edge has wrapped onto the
// rows below, possibly scrolling the screen; every row it touched is cleared,
// so the screen looks as if it had never wrapped.
void PromptForMore(RunState& state) {
  Console& con = state.Con;
  const int startColumn = con.CursorColumn();
  con.ConWrite(PagePrompt);
  do {
    state.LastKey = con.WaitKey();
  } while (state.LastKey != KeyEscape && state.LastKey != KeySpace);

  // With the wrap rule, every time the text passes the last column the cursor
  // goes down one row (the screen scrolls instead on the bottom row, which
  // moves the prompt's first row up by the same amount).
  const int width = con.ScreenColumns();
  const int wraps = width > 0 ? (startColumn - 1 + static_cast<int>(PagePrompt.size())) / width : 0;
  const int firstRow = con.CursorRow() - wraps;
  for (int row = con.CursorRow(); row > firstRow; --row) {
    con.MoveCursor(1, row);
    con.ClearLineTail();
  }
  // The prompt's first blank stays; from there the row is wiped.
  con.MoveCursor(startColumn + 1, firstRow);
  con.ClearLineTail();
}

}  // namespace

Flow EndResultLine(RunState& state) {
  Console& con = state.Con;
  ++state.PageLineCount;
  if (state.PageLineCount == state.PageRows) {
    // Without a keyboard nobody could answer the prompt: the lines just flow.
    if (con.HasKeyboard()) PromptForMore(state);
    state.PageLineCount = 0;
  }
  con.ConWriteLine();
  if (state.LastKey == KeyEscape || con.Lost()) return Flow::Quit;
  return Flow::Continue;
}

Flow WriteLastLineOfPage(RunState& state, std::string_view text, std::size_t from,
                         std::size_t count) {
  // The page prompt comes between the text and its line end.
  state.Con.ClearLineTail();
  state.Con.WriteHighlighted(text, from, count);
  return EndResultLine(state);
}

}  // namespace piro
