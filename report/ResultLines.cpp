// Result lines. Each Emit function tests first and touches the console only on
// a match, so the records that do not match cost no output work at all.
#include "report/ResultLines.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "report/Pager.h"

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

struct Line {
  char chars[LineCapacity + BlankRun];
  std::size_t length = 0;

  std::string_view View() const { return {chars, length}; }
};

// A state's column: three blanks, the name, blanks to 16 characters at
// least; and the code with the blanks around it in name and state lines.
struct StateParts {
  char column[BlankRun];
  std::uint8_t columnLength;
  char code[8];  // " GA  "
};

constexpr std::array<StateParts, StateCount + 1> MakeStateParts() {
  std::array<StateParts, StateCount + 1> parts{};
  for (std::size_t i = 0; i <= StateCount; ++i) {
    StateParts& p = parts[i];
    for (char& c : p.column) c = ' ';
    for (char& c : p.code) c = ' ';
    const std::string_view name = StateNames[i];
    for (std::size_t j = 0; j < name.size(); ++j) p.column[3 + j] = name[j];
    p.columnLength = static_cast<std::uint8_t>(std::max<std::size_t>(16, 3 + name.size()));
    const std::string_view code = StateCodes[i];
    for (std::size_t j = 0; j < code.size(); ++j) p.code[1 + j] = code[j];
  }
  return parts;
}
constexpr std::array<StateParts, StateCount + 1> AllStateParts = MakeStateParts();
static_assert(3 + StateNameCapacity <= BlankRun);

constexpr char Blanks[BlankRun] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Copies up to 32 bytes with a few fixed-size copies that may overlap,
// reading and writing only the n bytes.
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    }
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// "00" to "99".
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> DigitPairs = MakeDigitPairs();

// Builds a line from `at` on; the caller sets the length from End(). Every
// part may store a little more than it adds: the line's room after its
// longest text takes it.
struct LineWriter {
  char* at;

  char* End() const { return at; }
  template <std::size_t N>
  void PutFixed(const char (&part)[N], std::size_t length) {
    std::memcpy(at, part, N);
    at += length;
  }
  // The name, blank-padded to 20 columns; names never exceed 20.
  void PutName20(std::string_view name) {
    std::memcpy(at, Blanks, BlankRun);
    CopyShort(at, name.data(), std::min(name.size(), NameCapacity));
    at += 20;
  }
  // The same, decoded straight into the line from the packed name bytes
  // (none: the empty name) of a checked stream; returns the name's length.
  // Each byte's text is copied as a whole padded entry, and the blanks
  // stored after the name. The stream's promise of names of at most
  // NameCapacity characters keeps the copies within the line's room.
  std::size_t PutPackedName20(const NameTexts& texts, const std::uint8_t* bytes) {
    const std::size_t length = DecodeCheckedName(texts, bytes, at);
    std::memcpy(at + length, Blanks, BlankRun);
    at += 20;
    return length;
  }
  void PutZip(std::int32_t zip) {
    if (zip >= 0 && zip <= 99999) [[likely]] {
      // Five digits, leading zeros included: one, then two pairs.
      const auto z = static_cast<std::uint32_t>(zip);
      const std::uint32_t high = z / 100;
      std::memcpy(at + 3, &DigitPairs[2 * (z - high * 100)], 2);
      std::memcpy(at + 1, &DigitPairs[2 * (high % 100)], 2);
      at[0] = static_cast<char>('0' + high / 100);
      at += 5;
      return;
    }
    const ShortText<10> digits = FormatZip5(zip);
    CopyShort(at, digits.chars, digits.length);
    at += digits.length;
  }
  void PutCodeBetweenBlanks(int stateIndex) { PutFixed(AllStateParts[stateIndex].code, 5); }
  void PutCode(int stateIndex) {
    std::memcpy(at, AllStateParts[stateIndex].code + 1, 2);
    at += 2;
  }
  void PutStateColumn(int stateIndex) {
    const StateParts& parts = AllStateParts[stateIndex];
    PutFixed(parts.column, parts.columnLength);
  }
};

// The n characters from position p in high intensity, the rest in normal
// intensity.
Flow WriteLine(RunState& state, std::string_view line, std::size_t p, std::size_t n) {
  state.FoundAny = true;
  return WriteResultLine(state, line, p, n);
}

// The columns of name and state lines, from the name to the state's name.
void PutNameLine(Line& line, const ZipRecord& record) {
  LineWriter writer{line.chars};
  writer.PutName20(record.name);
  writer.PutCodeBetweenBlanks(record.stateIndex);
  writer.PutZip(record.zip);
  writer.PutStateColumn(record.stateIndex);
  line.length = static_cast<std::size_t>(writer.End() - line.chars);
}

}  // namespace

ShortText<NameCapacity> PadName20(std::string_view name) {
  Line line;
  LineWriter{line.chars}.PutName20(name);
  ShortText<NameCapacity> text;
  text.Append({line.chars, NameCapacity});
  return text;
}

ShortText<3 + StateNameCapacity> StateColumn(int stateIndex) {
  const StateParts& parts = AllStateParts[stateIndex];
  ShortText<3 + StateNameCapacity> text;
  text.Append({parts.column, parts.columnLength});
  return text;
}

Flow EmitNameLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  const std::size_t p = record.name.find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  // The filling blanks come after the highlight, so they stay in normal intensity.
  Line line;
  PutNameLine(line, record);
  return WriteLine(state, line.View(), p, query.size());
}

Flow EmitStateLine(RunState& state, const ZipRecord& record) {
  if (state.QueryText.View() != StateCodes[record.stateIndex]) return Flow::Continue;

  Line line;
  PutNameLine(line, record);
  // The code stands right after the name column and its blank.
  return WriteLine(state, line.View(), 21, StateCodeCapacity);
}

Flow EmitZipLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  Line line;
  LineWriter writer{line.chars};
  writer.PutZip(record.zip);
  line.length = static_cast<std::size_t>(writer.End() - line.chars);
  const std::size_t p = line.View().find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  writer.PutFixed(": ", 2);
  writer.PutName20(record.name);
  writer.PutFixed("  ", 2);
  writer.PutCode(record.stateIndex);
  writer.PutStateColumn(record.stateIndex);
  line.length = static_cast<std::size_t>(writer.End() - line.chars);
  return WriteLine(state, line.View(), p, query.size());
}

bool EmitPackedNameLine(RunState& state, const NameTexts& texts, std::uint32_t zip,
                        std::uint8_t stateIndex, const std::uint8_t* name) {
  const std::string_view query = state.QueryText.View();
  Line line;
  LineWriter writer{line.chars};
  const std::size_t length = writer.PutPackedName20(texts, name);
  const std::size_t p = std::string_view(line.chars, length).find(query);
  if (p == std::string_view::npos) return true;
  writer.PutCodeBetweenBlanks(stateIndex);
  writer.PutZip(static_cast<std::int32_t>(zip));
  writer.PutStateColumn(stateIndex);
  line.length = static_cast<std::size_t>(writer.End() - line.chars);
  return WriteLine(state, line.View(), p, query.size()) == Flow::Continue;
}

bool EmitPackedStateLine(RunState& state, const NameTexts& texts, std::uint32_t zip,
                         std::uint8_t stateIndex, const std::uint8_t* name, StateLine& kept) {
  static_assert(sizeof kept.chars == sizeof(Line::chars));
  if (kept.stateIndex == stateIndex && kept.name == name && zip <= 99999) {
    // The same place as the line before: only the ZIP changes.
    LineWriter writer{kept.chars + 25};
    writer.PutZip(static_cast<std::int32_t>(zip));
  } else {
    LineWriter writer{kept.chars};
    writer.PutPackedName20(texts, name);
    writer.PutCodeBetweenBlanks(stateIndex);
    writer.PutZip(static_cast<std::int32_t>(zip));
    writer.PutStateColumn(stateIndex);
    kept.length = static_cast<std::size_t>(writer.End() - kept.chars);
    // A longer ZIP (a damaged stream) moves the columns after it.
    kept.stateIndex = zip <= 99999 ? stateIndex : 0;
    kept.name = name;
  }
  return WriteLine(state, {kept.chars, kept.length}, 21, StateCodeCapacity) == Flow::Continue;
}

bool EmitPackedZipLine(RunState& state, const NameTexts& texts, std::uint32_t zip,
                       std::uint8_t stateIndex, const std::uint8_t* name) {
  const std::string_view query = state.QueryText.View();
  Line line;
  LineWriter writer{line.chars};
  writer.PutZip(static_cast<std::int32_t>(zip));
  const std::size_t p =
      std::string_view(line.chars, static_cast<std::size_t>(writer.End() - line.chars)).find(query);
  if (p == std::string_view::npos) return true;
  writer.PutFixed(": ", 2);
  writer.PutPackedName20(texts, name);
  writer.PutFixed("  ", 2);
  writer.PutCode(stateIndex);
  writer.PutStateColumn(stateIndex);
  line.length = static_cast<std::size_t>(writer.End() - line.chars);
  return WriteLine(state, line.View(), p, query.size()) == Flow::Continue;
}

}  // namespace piro
