// What keeps a long search readable and stoppable: the key drain and the
// progress line run at each chunk the scan enters; every result line ends in
// EndResultLine, which pauses at each full page and ends the run on Escape.
#pragma once

#include <string_view>

#include "run/RunState.h"

namespace piro {

inline constexpr std::string_view PagePrompt = "  (Space = more, or Esc)";

void DrainKeys(RunState& state);
void ShowProgress(RunState& state, int chunk);
Flow EndResultLine(RunState& state);
// Writes a result line's text, the `count` characters from `from` in high
// intensity, and ends it as EndResultLine does. Unless a page prompt comes
// between the text and its line end, the console takes both in one call.
Flow WriteLastLineOfPage(RunState& state, std::string_view text, std::size_t from,
                         std::size_t count);
inline Flow WriteResultLine(RunState& state, std::string_view text, std::size_t from,
                            std::size_t count) {
  Console& con = state.Con;
  if (state.PageLineCount + 1 == state.PageRows && con.HasKeyboard()) [[unlikely]]
    return WriteLastLineOfPage(state, text, from, count);
  con.WriteResultLine(text, from, count);
  if (++state.PageLineCount == state.PageRows) state.PageLineCount = 0;
  if (state.LastKey == KeyEscape || con.Lost()) return Flow::Quit;
  return Flow::Continue;
}

// The share of the data read before `chunk` begins, in whole per cent.
int ProgressPercent(const DatabaseView& database, int chunk);

}  // namespace piro
