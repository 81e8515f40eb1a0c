// The progress line: its percentage, and where it goes so that it never
// costs a result line its row.
#include "report/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "zipdb/ShortText.h"

namespace piro {

int ProgressPercent(const DatabaseView& database, int chunk) {
  // The product is a 32-bit integer and the rest is done on reals, in this
  // order, so that the shown values are always the same: 0, 20, 39, 59, 78,
  // 98 for the built database. std::lround rounds halves away from zero.
  const std::int32_t bytesBefore = (chunk - 1) * database.ChunkSize;
  return static_cast<int>(
      std::lround(static_cast<double>(bytesBefore) / database.TotalDataSize * 100.0));
}

void ShowProgress(RunState& state, int chunk) {
  Console& con = state.Con;
  // Without a screen the progress line would only be noise in the output; a
  // dumb terminal could not take it back.
  if (!con.HasScreen() || !con.MovesCursor()) return;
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
  // Cut at the right edge: a wrapped progress line would leave its first row
  // behind when the next line takes its place.
  const int width = con.ScreenColumns();
  const std::string_view shown =
      text.View().substr(0, std::min(text.Length, static_cast<std::size_t>(width)));

  // Down and back up again: the progress line always sits on the row below
  // the last output, and the next result line (or the end of the run) wipes
  // it. On the bottom row, in the middle of a page, the line end would
  // scroll the screen and take a row from the page; there the line is
  // written on the row below the last output as it is, without the scroll.
  // A screen of one row has no row to come back up to: every line end
  // would push a progress line into the scrollback.
  // Either way a signal that ends or stops the run takes the line away.
  con.BeginTransient();
  if ((state.PromptsPages && state.PageLineCount > 0 && con.CursorRow() == con.ScreenRows()) ||
      con.ScreenRows() == 1) {
    con.ConWrite(shown);
    con.MoveCursor(1, con.CursorRow());
    con.Flush();
    return;
  }
  con.ConWrite(shown);
  con.ConWriteLine();
  con.MoveCursor(1, con.CursorRow() - 1);
  con.Flush();
}

}  // namespace piro
