// Result lines. Each Emit function tests first and touches the console only on
// a match, so the records that do not match cost no output work at all.
#include "report/ResultLines.h"

#include "report/Pager.h"

namespace piro {

ShortText<10> FormatZip5(std::int32_t zip) {
  // The magnitude in unsigned arithmetic: negating INT32_MIN would overflow.
  std::uint32_t magnitude =
      zip < 0 ? 0u - static_cast<std::uint32_t>(zip) : static_cast<std::uint32_t>(zip);
  // Digits from the right, at least five of them (leading zeros).
  char digits[10];
  std::size_t count = 0;
  do {
    digits[9 - count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || count < 5);
  ShortText<10> text;
  text.Append({digits + 10 - count, count});
  return text;
}

ShortText<NameCapacity> PadName20(std::string_view name) {
  ShortText<NameCapacity> text;
  text.Append(name);
  text.PadTo(20);
  return text;
}

ShortText<3 + StateNameCapacity> StateColumn(int stateIndex) {
  ShortText<3 + StateNameCapacity> text;
  text.Append("   ");
  text.Append(StateNames[stateIndex]);
  text.PadTo(16);
  return text;
}

namespace {

// The longest line: a ten-digit ZIP (only a damaged stream has one), ": ",
// the name column, two blanks, the code and the widest state column.
using LineText = ShortText<10 + 2 + 20 + 2 + StateCodeCapacity + 3 + StateNameCapacity>;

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

// Columns from the ZIP on, shared by name and state lines.
void AppendZipAndState(LineText& line, const ZipRecord& record) {
  line.Append("  ");
  line.Append(FormatZip5(record.zip).View());
  line.Append(StateColumn(record.stateIndex).View());
}

}  // namespace

Flow EmitNameLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  const std::size_t p = record.name.find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  // The filling blanks come after the highlight, so they stay in normal intensity.
  LineText line;
  line.Append(PadName20(record.name).View());
  line.Append(" ");
  line.Append(StateCodes[record.stateIndex]);
  AppendZipAndState(line, record);
  return WriteResultLine(state, line, p, query.size());
}

Flow EmitStateLine(RunState& state, const ZipRecord& record) {
  if (state.QueryText.View() != StateCodes[record.stateIndex]) return Flow::Continue;

  LineText line;
  line.Append(PadName20(record.name).View());
  line.Append(" ");
  const std::size_t code = line.length;
  line.Append(StateCodes[record.stateIndex]);
  AppendZipAndState(line, record);
  return WriteResultLine(state, line, code, StateCodeCapacity);
}

Flow EmitZipLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  const ShortText<10> zip = FormatZip5(record.zip);
  const std::size_t p = zip.View().find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  LineText line;
  line.Append(zip.View());
  line.Append(": ");
  line.Append(PadName20(record.name).View());
  line.Append("  ");
  line.Append(StateCodes[record.stateIndex]);
  line.Append(StateColumn(record.stateIndex).View());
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
