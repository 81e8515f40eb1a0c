// The reference search's own result lines: each formatted with snprintf from
// the table of columns alone, so that a fault in the product's line writers
// (report/) shows in every comparison with the reference, and handed to the
// pager or the console whole, as a run needs it, so that progress lines,
// pauses and keys still compare.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "report/Pager.h"
#include "run/RunState.h"
#include "zipdb/StateTable.h"

namespace piro::testing {

// A result line and the part of it in high intensity.
struct ReferenceLine {
  char Chars[128];
  std::size_t Length = 0;
  std::size_t From = 0;
  std::size_t Count = 0;

  std::string_view View() const { return {Chars, Length}; }
};

// The ZIP as five digits at least, leading zeros in front and no sign (a
// damaged stream may hold a longer one, or a negative sum).
struct ZipDigits {
  char Chars[16];
  std::size_t Length;

  std::string_view View() const { return {Chars, Length}; }
};

// Worked out digit by digit: every record of a ZIP search needs its digits.
inline ZipDigits ZipDigitsOf(std::int32_t zip) {
  ZipDigits digits;
  char reversed[16];
  std::size_t count = 0;
  for (long long value = std::llabs(static_cast<long long>(zip)); count < 5 || value != 0;
       value /= 10)
    reversed[count++] = static_cast<char>('0' + value % 10);
  for (std::size_t i = 0; i < count; ++i) digits.Chars[i] = reversed[count - 1 - i];
  digits.Chars[count] = '\0';
  digits.Length = count;
  return digits;
}

namespace reference_detail {

inline int Length(std::string_view text) {
  return static_cast<int>(text.size());
}

inline void Finish(ReferenceLine& line, int n) {
  line.Length = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof line.Chars - 1) : 0;
}

}  // namespace reference_detail

// Name and state lines: the name in columns 1 to 20, a blank, the code in
// 22 and 23, two blanks, the ZIP from 26, three blanks and the state's name
// from 34, blank-padded to column 46 at least.
inline ReferenceLine PlaceLine(std::int32_t zip, int stateIndex, std::string_view name) {
  ReferenceLine line;
  const ZipDigits digits = ZipDigitsOf(zip);
  const int nameLength = static_cast<int>(std::min<std::size_t>(name.size(), 20));
  reference_detail::Finish(
      line, std::snprintf(line.Chars, sizeof line.Chars, "%-20.*s %.*s  %s   %-13.*s", nameLength,
                          name.data(), reference_detail::Length(StateCodes[stateIndex]),
                          StateCodes[stateIndex].data(), digits.Chars,
                          reference_detail::Length(StateNames[stateIndex]),
                          StateNames[stateIndex].data()));
  return line;
}

// ZIP lines: the ZIP in columns 1 to 5, a colon and a blank, the name in 8
// to 27, two blanks, the code in 30 and 31, three blanks and the state's
// name from 35, blank-padded to column 47 at least.
inline ReferenceLine ZipLine(std::int32_t zip, int stateIndex, std::string_view name) {
  ReferenceLine line;
  const ZipDigits digits = ZipDigitsOf(zip);
  const int nameLength = static_cast<int>(std::min<std::size_t>(name.size(), 20));
  reference_detail::Finish(
      line,
      std::snprintf(line.Chars, sizeof line.Chars, "%s: %-20.*s  %.*s   %-13.*s", digits.Chars,
                    nameLength, name.data(), reference_detail::Length(StateCodes[stateIndex]),
                    StateCodes[stateIndex].data(), reference_detail::Length(StateNames[stateIndex]),
                    StateNames[stateIndex].data()));
  return line;
}

// Hands a finished line on: through the pager where pages are prompted for
// (it counts rows and pauses), otherwise straight to the console in one
// call, which a pipe or a file takes in one piece. An Escape drained during
// the scan ends the run after the line, as it does for every search.
inline Flow HandOnLine(RunState& state, const ReferenceLine& line) {
  state.FoundAny = true;
  if (state.PromptsPages) return WritePagedLine(state, line.View(), line.From, line.Count);
  state.Con.WriteResultLine(line.View(), line.From, line.Count);
  return state.LastKey == KeyEscape || state.Con.Lost() ? Flow::Quit : Flow::Continue;
}

}  // namespace piro::testing
