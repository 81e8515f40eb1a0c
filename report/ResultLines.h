// The three kinds of result line: the columns of each and the part shown in
// high intensity. Every search writes its lines here, whichever way it read
// the records; which records match, and where the query lies in them, is
// the search's to say (search/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "report/Pager.h"
#include "run/RunState.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/ScanContract.h"
#include "zipdb/ShortText.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Where `query` first lies wholly inside `text`, or npos: the part of a
// line shown in high intensity where the search leaves it to the line (a
// ZIP line's digits, a name line's first occurrence of the query).
// Texts here are names and ZIPs, of 20 characters at most: a plain loop
// over the places where the query's first character stands costs less than
// the general search's set-up.
inline std::size_t FirstOccurrence(std::string_view text, std::string_view query) {
  const std::size_t n = query.size();
  if (n == 0) return 0;
  if (n > text.size()) return std::string_view::npos;
  const char* const t = text.data();
  const char first = query[0];
  for (std::size_t i = 0, last = text.size() - n; i <= last; ++i) {
    if (t[i] == first && (n == 1 || std::memcmp(t + i + 1, query.data() + 1, n - 1) == 0)) return i;
  }
  return std::string_view::npos;
}

// The place name of a line as packed name bytes of a checked stream (null:
// the empty name), decoded straight into the line.
struct PackedName {
  const NameTexts& Texts;
  const std::uint8_t* Bytes;
};

// The part of a name line's place name in high intensity, as the search
// found it. With FirstOccurrence, the first occurrence of the query text,
// which the line finds as it decodes the name.
struct NameSpan {
  std::uint8_t From = 0;
  std::uint8_t Count = 0;
  bool FirstOccurrence = false;
};

// A ZIP line, with the first occurrence of `digits` (the query, or a ZIP+4
// query's first five) in the ZIP's five digits in high intensity; a ZIP
// without them gives no line. Sets FoundAny and ends the line as the pager
// does.
Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name,
                  std::string_view digits);

// A result line kept from one write to the next: the places with several
// ZIPs give runs of lines that differ in the ZIP alone, which is all that
// is written again.
class KeptLine {
 public:
  // Whether the kept line is of this place and state; a line that cannot
  // take another ZIP has no StateIndex (records have one).
  bool Holds(std::uint8_t stateIndex, const std::uint8_t* nameBytes) const {
    return nameBytes == NameBytes && stateIndex == StateIndex;
  }
  // The ZIP of five digits where it stands in `line`, and the three blanks
  // that begin the state's column after it, in one store.
  static void PutZip(char* line, std::uint32_t zip) {
    const std::uint64_t digits = InMemoryOrder(FiveDigits(zip) | 0x202020ull << 40);
    std::memcpy(line + ZipColumn, &digits, sizeof digits);
  }
  void PutZip(std::uint32_t zip) { PutZip(Chars, zip); }
  std::string_view View() const { return {Chars, Length}; }

  // Where the ZIP stands in name and state lines.
  static constexpr std::size_t ZipColumn = 20 + 5;

  char Chars[96];  // a result line with room after it
  std::size_t Length = 0;
  // What the kept line was made of.
  std::uint8_t StateIndex = 0;
  const std::uint8_t* NameBytes = nullptr;
};

// The lines of a name search over packed names (the name, the code, the
// ZIP, the state), for names the search has found a match in, `span` of
// the name in high intensity. A pipe or a file has them built in place in its output
// (the line sink), the line before copied for the next of its place: it
// shows no highlight. Anything else has them built in the kept line
// (KeptLine); a span of the first occurrence of a query that the name
// does not hold gives no line.
class NameLines {
 public:
  // Inlined into the search: most lines of a long result are of the place
  // before them.
  Flow Write(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name,
             NameSpan span) {
    const bool same =
        Line.Holds(stateIndex, name.Bytes) && static_cast<std::uint32_t>(zip) <= 99999;
    if (OutputBuffer* sink = ResultLineSink(state)) [[likely]] {
      if (same && sink->Gathered() == SinkEnd) {
        if (char* line = sink->RepeatLine(Line.Length)) [[likely]] {
          KeptLine::PutZip(line, static_cast<std::uint32_t>(zip));
          SinkEnd = sink->Gathered();
          return ResultLineTaken(state, *sink);
        }
      }
      return WriteNew(state, *sink, zip, stateIndex, name);
    }
    // A kept line of the same place and state has the same span.
    if (same && SinkEnd == NotInSink) {
      Line.PutZip(static_cast<std::uint32_t>(zip));
      return WritePaddedResultLine(state, Line.View(), From, Count);
    }
    return WriteNew(state, zip, stateIndex, name, span);
  }

 private:
  [[gnu::noinline]] Flow WriteNew(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                                  PackedName name, NameSpan span);
  [[gnu::noinline]] Flow WriteNew(RunState& state, OutputBuffer& sink, std::int32_t zip,
                                  std::uint8_t stateIndex, PackedName name);

  static constexpr std::size_t NotInSink = ~std::size_t{0};

  // What the last line was of, and its length; its text is in Line.Chars,
  // or, when SinkEnd is not NotInSink, the last in the sink while the sink
  // has gathered SinkEnd bytes in all and not flushed them.
  KeptLine Line;
  std::size_t SinkEnd = NotInSink;
  std::size_t From = 0;  // the highlight of the kept line
  std::size_t Count = 0;
};

// The lines of a name or state search to a pipe or a file (the line sink)
// for the matches a scan gives in bulk (a query of one character, a state)
// or that a name search keeps for a batch (Keep), each built in place in
// the sink, without highlight as NameLines and StateLines write them there
// (the two share their columns), the names copied from their spellings; a
// record before any name has the empty one.
class NameHitLines {
 public:
  // `spellings`: the view's (DatabaseView::SpelledNames).
  NameHitLines(RunState& state, OutputBuffer& sink, const char* spellings)
      : State(state), Sink(sink), Spellings(spellings) {}

  // The lines of `count` matching records.
  Flow Write(const WholeMatch* records, std::size_t count);
  // The same, for records all of the state `stateIndex`.
  Flow WriteOfState(const WholeMatch* records, std::size_t count, std::uint8_t stateIndex);

  // A match of a scan that hands on records one by one: kept, and written
  // with the ones after it a batch at a time, which costs a line far less
  // than a line of its own does. The caller writes the kept ones
  // (WriteKept) before any other line and before the chunk-entry handler
  // runs, so that they come where lines of their own would. (No key can
  // stop a run whose lines go to the sink: it has no keyboard.)
  Flow Keep(const WholeMatch& record) {
    Kept[KeptCount] = record;
    if (++KeptCount == KeptCapacity) [[unlikely]]
      return WriteKept();
    return Flow::Continue;
  }
  Flow WriteKept();

 private:
  RunState& State;
  OutputBuffer& Sink;
  const char* Spellings;
  static constexpr std::size_t KeptCapacity = 128;
  std::size_t KeptCount = 0;
  WholeMatch Kept[KeptCapacity];
};

// The lines of a state search, with the state code in high intensity; the
// line is kept from one to the next (KeptLine) when it has name bytes to
// tell the next record's place by.
class StateLines {
 public:
  Flow Write(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name) {
    if (Line.Holds(stateIndex, name.Bytes) && static_cast<std::uint32_t>(zip) <= 99999) {
      Line.PutZip(static_cast<std::uint32_t>(zip));
      return WritePaddedResultLine(state, Line.View(), CodeColumn, StateCodeCapacity);
    }
    return WriteNew(state, zip, stateIndex, name);
  }

 private:
  // The code stands right after the name column and its blank.
  static constexpr std::size_t CodeColumn = 21;

  [[gnu::noinline]] Flow WriteNew(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                                  PackedName name);

  KeptLine Line;
};

}  // namespace piro
