// Result lines, built whole in a buffer and handed to the pager in one call,
// or, for a pipe or a file, built in place in its output (the line sink).
#include "report/ResultLines.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "report/Pager.h"
#include "zipdb/ZipFormat.h"

namespace piro {

namespace {

// Result lines are built whole by LineWriter: fixed-size copies wherever the
// columns allow it, since every line of a long result list passes here.

// The longest line: a ten-digit ZIP (only a damaged stream has one), ": ",
// the name column, two blanks, the code and the widest state column.
inline constexpr std::size_t LineCapacity =
    10 + 2 + 20 + 2 + StateCodeCapacity + 3 + StateNameCapacity;
// Room after the longest line for a whole block of blanks stored at once.
inline constexpr std::size_t BlankRun = 32;

struct LineBuffer {
  char Chars[LineCapacity + BlankRun];
  std::size_t Length = 0;
};

// What follows the name column in name and state lines: the code between
// blanks, room for the ZIP, the state's column, and the line end after
// them; one copy puts it all. A whole cache line, so that an entry's place
// takes a shift.
struct alignas(64) AfterName {
  char Text[48];
  std::uint8_t Length;  // the line end excluded
};

// A state's column: three blanks, the name, blanks to 16 characters at
// least; and the code with the blanks around it in name and state lines.
struct StateParts {
  char Column[BlankRun];
  std::uint8_t ColumnLength;
  char Code[8];  // " GA  "
  AfterName After;
};

constexpr std::array<StateParts, StateCount + 1> MakeStateParts() {
  std::array<StateParts, StateCount + 1> parts{};
  for (std::size_t i = 0; i <= StateCount; ++i) {
    StateParts& p = parts[i];
    for (char& c : p.Column) c = ' ';
    for (char& c : p.Code) c = ' ';
    const std::string_view name = StateNames[i];
    for (std::size_t j = 0; j < name.size(); ++j) p.Column[3 + j] = name[j];
    p.ColumnLength = static_cast<std::uint8_t>(std::max<std::size_t>(16, 3 + name.size()));
    const std::string_view code = StateCodes[i];
    for (std::size_t j = 0; j < code.size(); ++j) p.Code[1 + j] = code[j];
    for (char& c : p.After.Text) c = ' ';
    for (std::size_t j = 0; j < 5; ++j) p.After.Text[j] = p.Code[j];
    for (std::size_t j = 0; j < p.ColumnLength; ++j) p.After.Text[10 + j] = p.Column[j];
    p.After.Length = static_cast<std::uint8_t>(10 + p.ColumnLength);
    p.After.Text[p.After.Length] = '\n';
  }
  return parts;
}
constexpr std::array<StateParts, StateCount + 1> AllStateParts = MakeStateParts();
static_assert(3 + StateNameCapacity <= BlankRun);
static_assert(10 + BlankRun < sizeof(AfterName::Text));

// What follows the name column of a name or state line with a ZIP of five
// digits, put at `line` + 20 and the ZIP at its place, and the line end
// after it; returns the line's length. One copy of 32 bytes takes all but
// the one state name too long for it.
// `Short`: the caller knows `after` and its line end to be of 32 bytes at most.
template <bool Short = false>
[[gnu::always_inline]] inline std::size_t PutAfterName(char* line, const AfterName& after,
                                                       std::uint32_t zip) {
  std::memcpy(line + 20, after.Text, 32);
  if (!Short && after.Length >= 32) [[unlikely]]
    std::memcpy(line + 20 + 32, after.Text + 32, sizeof after.Text - 32);
  KeptLine::PutZip(line, zip);
  return 20 + std::size_t{after.Length};
}
inline std::size_t PutAfterName(char* line, std::uint8_t stateIndex, std::uint32_t zip) {
  return PutAfterName(line, AllStateParts[stateIndex].After, zip);
}

// Builds a line from `At` on; the caller sets the length from End(). Every
// part may store a little more than it adds: the line's room after its
// longest text takes it.
struct LineWriter {
  char* At;

  char* End() const { return At; }
  template <std::size_t N>
  void PutFixed(const char (&part)[N], std::size_t length) {
    std::memcpy(At, part, N);
    At += length;
  }
  // The name decoded straight into the line, blank-padded to 20 columns;
  // returns its length. The stream's promise of names of at most
  // NameCapacity characters keeps the copies within the line's room.
  std::size_t PutName20(PackedName name) {
    const std::size_t length = PadCheckedName(name.Texts, name.Bytes, At);
    At += 20;
    return length;
  }
  void PutZip(std::int32_t zip) {
    if (zip >= 0 && zip <= 99999) [[likely]] {
      // Five digits, leading zeros included, and three bytes the columns
      // after them take.
      const std::uint64_t digits = InMemoryOrder(FiveDigits(static_cast<std::uint32_t>(zip)));
      std::memcpy(At, &digits, sizeof digits);
      At += 5;
      return;
    }
    const ShortText<10> digits = FormatZip5(zip);
    CopyShort(At, digits.Chars, digits.Length);
    At += digits.Length;
  }
  void PutCodeBetweenBlanks(int stateIndex) { PutFixed(AllStateParts[stateIndex].Code, 5); }
  void PutCode(int stateIndex) {
    std::memcpy(At, AllStateParts[stateIndex].Code + 1, 2);
    At += 2;
  }
  void PutStateColumn(int stateIndex) {
    const StateParts& parts = AllStateParts[stateIndex];
    PutFixed(parts.Column, parts.ColumnLength);
  }
};

// The columns of name and state lines, from the name to the state's name;
// returns the name's length.
// Inlined into every writer: the line stays in registers and on the stack.
[[gnu::always_inline]] inline std::size_t PutNameLine(char* chars, std::size_t& lineLength,
                                                      std::int32_t zip, std::uint8_t stateIndex,
                                                      PackedName name) {
  LineWriter writer{chars};
  const std::size_t length = writer.PutName20(name);
  if (zip >= 0 && zip <= 99999) [[likely]] {
    lineLength = PutAfterName(chars, stateIndex, static_cast<std::uint32_t>(zip));
    return length;
  }
  // A longer ZIP (a damaged stream) moves the columns after it.
  writer.PutCodeBetweenBlanks(stateIndex);
  writer.PutZip(zip);
  writer.PutStateColumn(stateIndex);
  lineLength = static_cast<std::size_t>(writer.End() - chars);
  return length;
}

// A line built in a LineBuffer goes to WritePaddedResultLine, which may
// read LineSlack bytes from its start; one built in the line sink has the
// sink's room for a line.
static_assert(sizeof(LineBuffer::Chars) >= OutputBuffer::LineSlack);
static_assert(sizeof(LineBuffer::Chars) <= OutputBuffer::LineRoom);

// The span of a name line's highlight in its name of `length`
// characters at `chars`; false when it is the first occurrence of a query
// the name does not hold.
bool PlaceSpan(const RunState& state, const char* chars, std::size_t length, NameSpan& span) {
  if (!span.FirstOccurrence) return true;
  const std::string_view query = state.QueryText.View();
  const std::size_t p = FirstOccurrence({chars, length}, query);
  if (p == std::string_view::npos) return false;
  span = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(query.size()), false};
  return true;
}

// The line of a match taken in bulk whose name is spelled at `name`, with
// what follows the name column from `after` (`Short`: as for PutAfterName),
// line end included, at `at`. A spelling is its name padded to the name
// column, so one copy of a fixed size puts both, whatever the name's
// length; the bytes past the column are written over next, and the blanks
// the table keeps after its last spelling make the read safe for that one
// too.
template <bool Short>
[[gnu::always_inline]] inline void PutHitLine(char* at, const char* name, const AfterName& after,
                                              std::uint32_t zip) {
  static_assert(NameCapacity + SpelledNamePadding == 32 && sizeof NameBlanks == 32);
  std::memcpy(at, name, 32);
  // A checked stream's ZIP has five digits.
  PutAfterName<Short>(at, after, zip);
}

// The lines of the named matches from `record` on, before `end`, at `at`,
// as long as they are of the state `stateIndex` (`OneState`: all are);
// returns where they stop. Matches come in ZIP order, so a state's lie
// mostly in one run: what follows the name column, and the line's length,
// are looked up once for the run, and its copy is not written over by the
// lines' stores, so that the compiler need not read the table for each.
template <bool Short, bool OneState>
[[gnu::always_inline]] inline const WholeMatch* PutLinesOfState(char*& at, const char* spellings,
                                                                const WholeMatch* record,
                                                                const WholeMatch* end,
                                                                const AfterName& table,
                                                                std::uint8_t stateIndex) {
  AfterName after;
  std::memcpy(after.Text, table.Text, Short ? 32 : sizeof after.Text);
  after.Length = table.Length;
  const std::size_t length = 20 + std::size_t{after.Length} + 1;
  char* out = at;
  if constexpr (OneState) {
#pragma GCC unroll 2
    for (; record != end; ++record, out += length)
      PutHitLine<Short>(out, spellings + std::size_t{record->Spelling} * NameCapacity, after,
                        record->Zip);
  } else {
    do {
      PutHitLine<Short>(out, spellings + std::size_t{record->Spelling} * NameCapacity, after,
                        record->Zip);
      out += length;
      ++record;
    } while (record != end && record->StateIndex() == stateIndex);
  }
  at = out;
  return record;
}

// The lines of `count` matches taken in bulk, all of the state
// `stateIndex` (OneState) or each of its own, built one after the other in
// place in the sink, as many at a time as surely fit. Only a state
// search's records before the stream's first name have no name in force,
// so they come first: the lines of the others take no test for it.
template <bool OneState>
[[gnu::always_inline]] inline Flow WriteHitLines(RunState& state, OutputBuffer& sink,
                                                 const char* spellings, const WholeMatch* records,
                                                 std::size_t count, std::uint8_t stateIndex) {
  static_assert(20 + sizeof(AfterName::Text) <= OutputBuffer::LineRoom);
  std::size_t unnamed = 0;
  while (unnamed != count && records[unnamed].Spelling == WholeMatch::NoSpelling) ++unnamed;
  if (unnamed != 0) [[unlikely]] {
    const Flow flow = WriteBatchedLines(
        state, sink, records, unnamed, [stateIndex](char* at, const WholeMatch& record) {
          const AfterName& after = AllStateParts[OneState ? stateIndex : record.StateIndex()].After;
          PutHitLine<false>(at, NameBlanks, after, record.Zip);
          return 20 + std::size_t{after.Length} + 1;
        });
    if (flow != Flow::Continue || unnamed == count) return flow;
  }
  const AfterName& only = AllStateParts[stateIndex].After;
  for (const WholeMatch *record = records + unnamed, *const last = records + count;
       record != last;) {
    char* const from = sink.LineSpace();
    const auto fit =
        static_cast<std::size_t>(sink.LastLineSpace() - from) / OutputBuffer::LineRoom + 1;
    const WholeMatch* const end =
        last - record > static_cast<std::ptrdiff_t>(fit) ? record + fit : last;
    char* at = from;
    while (record != end) {
      if constexpr (OneState) {
        record = only.Length < 32
                     ? PutLinesOfState<true, true>(at, spellings, record, end, only, 0)
                     : PutLinesOfState<false, true>(at, spellings, record, end, only, 0);
      } else {
        const std::uint8_t s = record->StateIndex();
        const AfterName& after = AllStateParts[s].After;
        record = after.Length < 32
                     ? PutLinesOfState<true, false>(at, spellings, record, end, after, s)
                     : PutLinesOfState<false, false>(at, spellings, record, end, after, s);
      }
    }
    sink.TakeLines(static_cast<std::size_t>(at - from));
  }
  if (count != 0) state.FoundAny = true;
  return ResultLinesTaken(state, sink, static_cast<std::uint32_t>(count - unnamed));
}

}  // namespace

Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name,
                  std::string_view digits) {
  // Built in place in the line sink, where there is one, so that the
  // sink only has to take it.
  OutputBuffer* const sink = ResultLineSink(state);
  LineBuffer line;
  char* const chars = sink != nullptr ? sink->LineSpace() : line.Chars;
  LineWriter writer{chars};
  writer.PutZip(zip);
  const std::size_t p =
      FirstOccurrence({chars, static_cast<std::size_t>(writer.End() - chars)}, digits);
  if (p == std::string_view::npos) return Flow::Continue;
  writer.PutFixed(": ", 2);
  writer.PutName20(name);
  writer.PutFixed("  ", 2);
  writer.PutCode(stateIndex);
  writer.PutStateColumn(stateIndex);
  const auto length = static_cast<std::size_t>(writer.End() - chars);
  if (sink != nullptr) {
    sink->TakeLine(length);
    state.FoundAny = true;
    return ResultLineTaken(state, *sink);
  }
  return WritePaddedResultLine(state, {chars, length}, p, digits.size());
}

Flow StateLines::WriteNew(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                          PackedName name) {
  static_assert(sizeof Line.Chars == sizeof(LineBuffer::Chars));
  PutNameLine(Line.Chars, Line.Length, zip, stateIndex, name);
  // A longer ZIP (a damaged stream) moves the columns after it; without
  // name bytes (the empty name) there is nothing to tell the next record's
  // place by, so no ZIP is written again.
  Line.StateIndex = zip >= 0 && zip <= 99999 && name.Bytes != nullptr ? stateIndex : 0;
  Line.NameBytes = name.Bytes;
  return WritePaddedResultLine(state, Line.View(), CodeColumn, StateCodeCapacity);
}

Flow NameLines::WriteNew(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                         PackedName name, NameSpan span) {
  static_assert(sizeof Line.Chars == sizeof(LineBuffer::Chars));
  const std::size_t length = PutNameLine(Line.Chars, Line.Length, zip, stateIndex, name);
  if (!PlaceSpan(state, Line.Chars, length, span)) {
    Line.StateIndex = 0;
    return Flow::Continue;
  }
  // A longer ZIP (a damaged stream) moves the columns after it.
  Line.StateIndex = zip >= 0 && zip <= 99999 ? stateIndex : 0;
  Line.NameBytes = name.Bytes;
  SinkEnd = NotInSink;
  From = span.From;
  Count = span.Count;
  // The filling blanks come after the highlight, so they stay in normal intensity.
  return WritePaddedResultLine(state, Line.View(), From, Count);
}

Flow NameLines::WriteNew(RunState& state, OutputBuffer& sink, std::int32_t zip,
                         std::uint8_t stateIndex, PackedName name) {
  static_assert(sizeof(LineBuffer::Chars) <= OutputBuffer::LineRoom);
  // No highlight: where the query lies is of no use, and the search has
  // found it in the name already.
  PutNameLine(sink.LineSpace(), Line.Length, zip, stateIndex, name);
  sink.TakeLine(Line.Length);
  Line.StateIndex = zip >= 0 && zip <= 99999 ? stateIndex : 0;
  Line.NameBytes = name.Bytes;
  SinkEnd = sink.Gathered();
  state.FoundAny = true;
  return ResultLineTaken(state, sink);
}

Flow NameHitLines::Write(const WholeMatch* records, std::size_t count) {
  return WriteHitLines<false>(State, Sink, Spellings, records, count, 0);
}

Flow NameHitLines::WriteKept() {
  const std::size_t count = KeptCount;
  KeptCount = 0;
  return count == 0 ? Flow::Continue : Write(Kept, count);
}

Flow NameHitLines::WriteOfState(const WholeMatch* records, std::size_t count,
                                std::uint8_t stateIndex) {
  return WriteHitLines<true>(State, Sink, Spellings, records, count, stateIndex);
}

}  // namespace piro
