// Result lines. Each Emit function tests first and touches the console only on
// a match, so the records that do not match cost no output work at all.
#include "report/ResultLines.h"

#include <cstring>

#include "report/Pager.h"

namespace piro {

namespace {

// A line, or one of its columns, under construction. Every caller writes
// within its capacity by construction (the widest line is 64 characters), so
// parts are copied without a test.
template <std::size_t Capacity>
struct ColumnWriter {
  ShortText<Capacity>& text;

  void Put(std::string_view part) {
    std::memcpy(text.chars + text.length, part.data(), part.size());
    text.length += part.size();
  }
  void PadTo(std::size_t width) {
    if (text.length < width) {
      std::memset(text.chars + text.length, ' ', width - text.length);
      text.length = width;
    }
  }
  // The ZIP in decimal, at least five digits (leading zeros).
  void PutZip(std::int32_t zip) {
    // The magnitude in unsigned arithmetic: negating INT32_MIN would overflow.
    std::uint32_t magnitude =
        zip < 0 ? 0u - static_cast<std::uint32_t>(zip) : static_cast<std::uint32_t>(zip);
    char digits[10];
    std::size_t count = 0;
    do {
      digits[9 - count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0 || count < 5);
    Put({digits + 10 - count, count});
  }
  // The name, blank-padded to 20 columns; names never exceed 20.
  void PutName20(std::string_view name) {
    const std::size_t from = text.length;
    Put(name.substr(0, NameCapacity));
    PadTo(from + 20);
  }
  // Three blanks and the state's name, blank-padded to 16 columns at least.
  void PutStateColumn(int stateIndex) {
    const std::size_t from = text.length;
    Put("   ");
    Put(StateNames[stateIndex]);
    PadTo(from + 16);
  }
};

}  // namespace

ShortText<10> FormatZip5(std::int32_t zip) {
  ShortText<10> text;
  ColumnWriter<10>{text}.PutZip(zip);
  return text;
}

ShortText<NameCapacity> PadName20(std::string_view name) {
  ShortText<NameCapacity> text;
  ColumnWriter<NameCapacity>{text}.PutName20(name);
  return text;
}

ShortText<3 + StateNameCapacity> StateColumn(int stateIndex) {
  ShortText<3 + StateNameCapacity> text;
  ColumnWriter<3 + StateNameCapacity>{text}.PutStateColumn(stateIndex);
  return text;
}

namespace {

// The longest line: a ten-digit ZIP (only a damaged stream has one), ": ",
// the name column, two blanks, the code and the widest state column.
using LineText = ShortText<10 + 2 + 20 + 2 + StateCodeCapacity + 3 + StateNameCapacity>;
using LineWriter = ColumnWriter<sizeof(LineText::chars)>;

// A line is built whole and written in three runs, the n characters from
// position p in high intensity and the rest in normal intensity, so that a
// line costs a handful of console calls whatever its columns.
Flow WriteResultLine(RunState& state, const LineText& line, std::size_t p, std::size_t n) {
  Console& con = state.Con;
  state.FoundAny = true;
  con.ClearLineTail();
  const std::string_view text = line.View();
  con.SetDim();
  con.ConWrite(text.substr(0, p));
  con.SetBright();
  con.ConWrite(text.substr(p, n));
  con.SetDim();
  con.ConWrite(text.substr(p + n));
  return EndResultLine(state);
}

// The columns of name and state lines, from the name to the state's name.
void PutNameLine(LineWriter line, const ZipRecord& record) {
  line.PutName20(record.name);
  line.Put(" ");
  line.Put(StateCodes[record.stateIndex]);
  line.Put("  ");
  line.PutZip(record.zip);
  line.PutStateColumn(record.stateIndex);
}

}  // namespace

Flow EmitNameLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  const std::size_t p = record.name.find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  // The filling blanks come after the highlight, so they stay in normal intensity.
  LineText line;
  PutNameLine(LineWriter{line}, record);
  return WriteResultLine(state, line, p, query.size());
}

Flow EmitStateLine(RunState& state, const ZipRecord& record) {
  if (state.QueryText.View() != StateCodes[record.stateIndex]) return Flow::Continue;

  LineText line;
  PutNameLine(LineWriter{line}, record);
  // The code stands right after the name column and its blank.
  return WriteResultLine(state, line, 21, StateCodeCapacity);
}

Flow EmitZipLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  LineText line;
  LineWriter writer{line};
  writer.PutZip(record.zip);
  const std::size_t p = line.View().find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  writer.Put(": ");
  writer.PutName20(record.name);
  writer.Put("  ");
  writer.Put(StateCodes[record.stateIndex]);
  writer.PutStateColumn(record.stateIndex);
  return WriteResultLine(state, line, p, query.size());
}

bool EmitPacked(RunState& state, std::uint32_t zip, std::uint8_t stateIndex,
                const std::uint8_t* currentName, Flow (*emit)(RunState&, const ZipRecord&)) {
  NameBuffer name;
  const ZipRecord line{static_cast<std::int32_t>(zip), stateIndex,
                       DecodeName(state.Database.expansionTable, currentName, name)};
  return emit(state, line) == Flow::Continue;
}

}  // namespace piro
