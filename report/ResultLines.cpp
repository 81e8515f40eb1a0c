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

  std::string_view View() const { return {Chars, Length}; }
};

// What follows the name column in name and state lines: the code between
// blanks, room for the ZIP, and the state's column; one copy puts it all.
// A whole cache line, so that an entry's place takes a shift.
struct alignas(64) AfterName {
  char Text[48];
  std::uint8_t Length;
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
  }
  return parts;
}
constexpr std::array<StateParts, StateCount + 1> AllStateParts = MakeStateParts();
static_assert(3 + StateNameCapacity <= BlankRun);
static_assert(10 + BlankRun <= sizeof(AfterName::Text));

static_assert(sizeof NameBlanks == BlankRun);

// What follows the name column of a name or state line with a ZIP of five
// digits, put at `line` + 20 and the ZIP at its place; returns the line's
// length. One copy of 32 bytes takes all but the one state name too long
// for it.
inline std::size_t PutAfterName(char* line, std::uint8_t stateIndex, std::uint32_t zip) {
  const AfterName& after = AllStateParts[stateIndex].After;
  std::memcpy(line + 20, after.Text, 32);
  if (after.Length > 32) [[unlikely]]
    std::memcpy(line + 20 + 32, after.Text + 32, sizeof after.Text - 32);
  KeptLine::PutZip(line, zip);
  return 20 + std::size_t{after.Length};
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
  // The name, blank-padded to 20 columns; names never exceed 20. Returns
  // the name's length.
  std::size_t PutName20(std::string_view name) {
    const std::size_t length = std::min(name.size(), NameCapacity);
    std::memcpy(At, NameBlanks, BlankRun);
    CopyShort(At, name.data(), length);
    At += 20;
    return length;
  }
  // The same, decoded straight into the line. The stream's promise of
  // names of at most NameCapacity characters keeps the copies within the
  // line's room.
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

// The n characters from position p in high intensity, the rest in normal
// intensity. Every line starts a buffer that holds a line's room for blanks
// after it, so a sink may copy it whole in a fixed size.
static_assert(sizeof(LineBuffer::Chars) >= OutputBuffer::LineSlack);
Flow WriteLine(RunState& state, std::string_view line, std::size_t p, std::size_t n) {
  state.FoundAny = true;
  return WritePaddedResultLine(state, line, p, n);
}

// The columns of name and state lines, from the name to the state's name;
// returns the name's length.
// Inlined into every writer: the line stays in registers and on the stack.
template <typename Name>
[[gnu::always_inline]] inline std::size_t PutNameLine(char* chars, std::size_t& lineLength,
                                                      std::int32_t zip, std::uint8_t stateIndex,
                                                      const Name& name) {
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

// Where a line is built: in place in the line sink, or in `line`.
static_assert(sizeof(LineBuffer::Chars) <= OutputBuffer::LineRoom);
char* LinePlace(OutputBuffer* sink, LineBuffer& line) {
  return sink != nullptr ? sink->LineSpace() : line.Chars;
}

// Hands on the line built at LinePlace: the sink only gathers it.
Flow WriteLineAt(RunState& state, OutputBuffer* sink, const char* chars, std::size_t length,
                 std::size_t p, std::size_t n) {
  if (sink != nullptr) {
    sink->TakeLine(length);
    state.FoundAny = true;
    return ResultLineTaken(state, *sink);
  }
  return WriteLine(state, {chars, length}, p, n);
}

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

template <typename Name>
Flow NameLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, const Name& name,
              NameSpan span) {
  OutputBuffer* const sink = ResultLineSink(state);
  LineBuffer line;
  char* const chars = LinePlace(sink, line);
  const std::size_t length = PutNameLine(chars, line.Length, zip, stateIndex, name);
  if (!PlaceSpan(state, chars, length, span)) return Flow::Continue;
  // The filling blanks come after the highlight, so they stay in normal intensity.
  return WriteLineAt(state, sink, chars, line.Length, span.From, span.Count);
}

template <typename Name>
Flow ZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, const Name& name,
             std::string_view query) {
  OutputBuffer* const sink = ResultLineSink(state);
  LineBuffer line;
  char* const chars = LinePlace(sink, line);
  LineWriter writer{chars};
  writer.PutZip(zip);
  const std::size_t p =
      FirstOccurrence({chars, static_cast<std::size_t>(writer.End() - chars)}, query);
  if (p == std::string_view::npos) return Flow::Continue;
  writer.PutFixed(": ", 2);
  writer.PutName20(name);
  writer.PutFixed("  ", 2);
  writer.PutCode(stateIndex);
  writer.PutStateColumn(stateIndex);
  return WriteLineAt(state, sink, chars, static_cast<std::size_t>(writer.End() - chars), p,
                     query.size());
}

}  // namespace

ShortText<NameCapacity> PadName20(std::string_view name) {
  LineBuffer line;
  LineWriter{line.Chars}.PutName20(name);
  ShortText<NameCapacity> text;
  text.Append({line.Chars, NameCapacity});
  return text;
}

ShortText<3 + StateNameCapacity> StateColumn(int stateIndex) {
  const StateParts& parts = AllStateParts[stateIndex];
  ShortText<3 + StateNameCapacity> text;
  text.Append({parts.Column, parts.ColumnLength});
  return text;
}

namespace {

constexpr NameSpan OfQuery{0, 0, true};

}  // namespace

Flow WriteNameLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                   std::string_view name) {
  return NameLine(state, zip, stateIndex, name, OfQuery);
}

Flow WriteNameLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name) {
  return NameLine(state, zip, stateIndex, name, OfQuery);
}

Flow WriteNameLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                   std::string_view name, NameSpan span) {
  return NameLine(state, zip, stateIndex, name, span);
}

Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                  std::string_view name) {
  return ZipLine(state, zip, stateIndex, name, state.QueryText.View());
}

Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name) {
  return ZipLine(state, zip, stateIndex, name, state.QueryText.View());
}

Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, std::string_view name,
                  std::string_view digits) {
  return ZipLine(state, zip, stateIndex, name, digits);
}

Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name,
                  std::string_view digits) {
  return ZipLine(state, zip, stateIndex, name, digits);
}

template <typename Name>
Flow StateLines::WriteWhole(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                            const Name& name, const std::uint8_t* nameBytes) {
  static_assert(sizeof Line.Chars == sizeof(LineBuffer::Chars));
  PutNameLine(Line.Chars, Line.Length, zip, stateIndex, name);
  // A longer ZIP (a damaged stream) moves the columns after it; no packed
  // name, no ZIP written again.
  Line.StateIndex = zip >= 0 && zip <= 99999 && nameBytes != nullptr ? stateIndex : 0;
  Line.NameBytes = nameBytes;
  return Line.Write(state, CodeColumn, StateCodeCapacity);
}

Flow StateLines::Write(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                       std::string_view name) {
  return WriteWhole(state, zip, stateIndex, name, nullptr);
}

Flow StateLines::WriteNew(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                          PackedName name) {
  return WriteWhole(state, zip, stateIndex, name, name.Bytes);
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
  return Line.Write(state, From, Count);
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
  static_assert(sizeof(LineBuffer::Chars) <= OutputBuffer::LineRoom);
  // Kept in a register: the lines are stored as chars, which may alias
  // anything, and a member would be read again for each.
  const char* const spellings = Spellings;
  for (std::size_t i = 0; i < count;) {
    // As many lines as there is room for, one after the other, the place
    // of the next kept in a register.
    char* const from = Sink.LineSpace();
    // Lines that surely fit, each taking at most LineRoom bytes.
    const auto fit =
        static_cast<std::size_t>(Sink.LastLineSpace() - from) / OutputBuffer::LineRoom + 1;
    const std::size_t end = std::min(count, i + fit);
    char* at = from;
    for (; i < end; ++i) {
      const WholeMatch& record = records[i];
      // The name and its blanks in one copy.
      static_assert(NameCapacity + SpelledNamePadding == 32);
      std::memcpy(at, spellings + std::size_t{record.Spelling} * NameCapacity, 32);
      // A checked stream's ZIP has five digits.
      const std::size_t length = PutAfterName(at, record.StateIndex(), record.Zip);
      at[length] = '\n';
      at += length + 1;
    }
    Sink.TakeLines(static_cast<std::size_t>(at - from));
  }
  if (count != 0) State.FoundAny = true;
  return ResultLinesTaken(State, Sink, static_cast<std::uint32_t>(count));
}

}  // namespace piro
