// What keeps a long search readable and stoppable: the key drain runs at
// each chunk the scan enters (with the progress line, report/Progress.h);
// every result line is counted here (WritePaddedResultLine, or
// ResultLineTaken for a line built in the line sink, WriteBatchedLines for
// a batch of them), and where pages are prompted for, a page pauses before
// a full screen would push its first line off the top; Escape ends the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/OutputBuffer.h"
#include "run/RunState.h"

namespace piro {

inline constexpr std::string_view PagePrompt = "  (Space = more, or Esc)";

// Takes the keys typed ahead or during the scan, so that an Escape among
// them ends the run at the next result line.
void DrainKeys(RunState& state);
// The rows of a page: the screen's, but the page size is an 8-bit count, so
// a taller terminal still pages at 255.
int PageHeight(const Console& con);
// A result line where pages are prompted for: the screen rows it takes are
// counted, and the page ends with the prompt on its last line.
Flow WritePagedLine(RunState& state, std::string_view text, std::size_t from, std::size_t count);
// Finishes the result line whose text, as the screen got it, is in
// state.LastLine and ends at the cursor: counts its rows, pauses at a full
// page, writes the line end, and says Quit after an Escape.
Flow EndResultLine(RunState& state);

// The console's line sink, where result lines may be built in place, when
// nothing but the lines goes to the output: no pages are prompted for.
inline OutputBuffer* ResultLineSink(const RunState& state) {
  return state.PromptsPages ? nullptr : state.Con.LineSink();
}
// Counts a result line gathered in the line sink, as WritePaddedResultLine
// counts its lines, and says Quit when the run must end.
inline Flow ResultLineTaken(RunState& state, const OutputBuffer& sink) {
  if (++state.PageLineCount == state.PageRows) state.PageLineCount = 0;
  return state.LastKey == KeyEscape || sink.Lost() ? Flow::Quit : Flow::Continue;
}
// The same for `count` lines at once.
inline Flow ResultLinesTaken(RunState& state, const OutputBuffer& sink, std::uint32_t count) {
  // As `count` single steps: the count stays below PageRows (when that is
  // not 0), going back to 0 each time it reaches it.
  state.PageLineCount = state.PageRows == 0 ? state.PageLineCount + count
                                            : (state.PageLineCount + count) % state.PageRows;
  return state.LastKey == KeyEscape || sink.Lost() ? Flow::Quit : Flow::Continue;
}
// The lines of `count` matches taken in bulk, built one after the other in
// place in the sink, as many at a time as surely fit: `put(at, match)`
// writes a match's line, line end included, at `at` (OutputBuffer::LineRoom
// bytes at the most) and returns its length. Sets FoundAny. Inlined into
// the batch writers, so that `put` is too.
template <typename Match, typename PutLine>
Flow WriteBatchedLines(RunState& state, OutputBuffer& sink, const Match* matches, std::size_t count,
                       PutLine put) {
  for (std::size_t i = 0; i < count;) {
    char* const from = sink.LineSpace();
    const auto fit =
        static_cast<std::size_t>(sink.LastLineSpace() - from) / OutputBuffer::LineRoom + 1;
    const std::size_t end = std::min(count, i + fit);
    char* at = from;
#pragma GCC unroll 2
    for (; i < end; ++i) at += put(at, matches[i]);
    sink.TakeLines(static_cast<std::size_t>(at - from));
  }
  if (count != 0) state.FoundAny = true;
  return ResultLinesTaken(state, sink, static_cast<std::uint32_t>(count));
}

// Writes a result line's text, the `count` characters from `from` in high
// intensity, and its line end, for a line in a buffer whose
// OutputBuffer::LineSlack bytes from the line's start may all be read,
// whatever its length: a line sink takes it in one copy of a fixed size.
// Without a keyboard (a pipe, a file) nothing is counted but lines, and the
// console takes the line in one call, or its line sink in one copy. Sets
// FoundAny. Inlined into the line writers: every line of a long result
// passes here.
inline Flow WritePaddedResultLine(RunState& state, std::string_view text, std::size_t from,
                                  std::size_t count) {
  state.FoundAny = true;
  if (state.PromptsPages) [[unlikely]]
    return WritePagedLine(state, text, from, count);
  Console& con = state.Con;
  if (OutputBuffer* sink = con.LineSink()) [[likely]] {
    sink->AppendPaddedLine(text.data(), text.size());
    return ResultLineTaken(state, *sink);
  }
  con.WriteResultLine(text, from, count);
  if (++state.PageLineCount == state.PageRows) state.PageLineCount = 0;
  if (state.LastKey == KeyEscape || con.Lost()) return Flow::Quit;
  return Flow::Continue;
}

}  // namespace piro
