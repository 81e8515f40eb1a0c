// What keeps a long search readable and stoppable: the key drain and the
// progress line run at each chunk the scan enters; every result line goes
// through WriteResultLine, which pauses before a full screen would push the
// page's first line off the top, and ends the run on Escape.
#pragma once

#include <string_view>

#include "run/RunState.h"

namespace piro {

inline constexpr std::string_view PagePrompt = "  (Space = more, or Esc)";

void DrainKeys(RunState& state);
void ShowProgress(RunState& state, int chunk);
// A result line where pages are prompted for: the screen rows it takes are
// counted, and the page ends with the prompt on its last line.
Flow WritePagedLine(RunState& state, std::string_view text, std::size_t from, std::size_t count);
// Finishes the result line whose text, as the screen got it, is in
// state.LastLine and ends at the cursor: counts its rows, pauses at a full
// page, writes the line end, and says Quit after an Escape.
Flow EndResultLine(RunState& state);
// Writes a result line's text, the `count` characters from `from` in high
// intensity, and its line end. Without a keyboard (a pipe, a file) nothing
// is counted but lines, and the console takes the line in one call.
inline Flow WriteResultLine(RunState& state, std::string_view text, std::size_t from,
                            std::size_t count) {
  if (state.PromptsPages) [[unlikely]]
    return WritePagedLine(state, text, from, count);
  Console& con = state.Con;
  con.WriteResultLine(text, from, count);
  if (++state.PageLineCount == state.PageRows) state.PageLineCount = 0;
  if (state.LastKey == KeyEscape || con.Lost()) return Flow::Quit;
  return Flow::Continue;
}

// The share of the data read before `chunk` begins, in whole per cent.
int ProgressPercent(const DatabaseView& database, int chunk);

}  // namespace piro
