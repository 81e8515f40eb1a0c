// What keeps a long search readable and stoppable: the key drain and the
// progress line run at each chunk the scan enters; every result line ends in
// EndResultLine, which pauses at each full page and ends the run on Escape.
#pragma once

#include <string_view>

#include "driver/RunState.h"

namespace piro {

inline constexpr std::string_view PagePrompt = "  (Space = more, or Esc)";

void DrainKeys(RunState& state);
void ShowProgress(RunState& state, int chunk);
Flow EndResultLine(RunState& state);
// Writes a result line's text, the `count` characters from `from` in high
// intensity, and ends it as EndResultLine does.
Flow WriteResultLine(RunState& state, std::string_view text, std::size_t from, std::size_t count);

// The share of the data read before `chunk` begins, in whole per cent.
int ProgressPercent(const DatabaseView& database, int chunk);

}  // namespace piro
