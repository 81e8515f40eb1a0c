// Result lines. Each Emit function tests first and touches the console only on
// a match, so the records that do not match cost no output work at all.
#include "report/ResultLines.h"

#include "report/Pager.h"

namespace piro {

ShortText<10> FormatZip5(std::int32_t zip) {
  // The magnitude in unsigned arithmetic: negating INT32_MIN would overflow.
  std::uint32_t magnitude =
      zip < 0 ? 0u - static_cast<std::uint32_t>(zip) : static_cast<std::uint32_t>(zip);
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  ShortText<10> text;
  for (std::size_t i = count; i < 5; ++i) text.Append("0");
  while (count > 0) text.Append({&digits[--count], 1});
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

// Writes `text` with the n characters from position p in high intensity.
void WriteHighlighted(Console& con, std::string_view text, std::size_t p, std::size_t n) {
  con.SetDim();
  con.ConWrite(text.substr(0, p));
  con.SetBright();
  con.ConWrite(text.substr(p, n));
  con.SetDim();
  con.ConWrite(text.substr(p + n));
}

}  // namespace

Flow EmitNameLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  const std::size_t p = record.name.find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  Console& con = state.Con;
  state.FoundAny = true;
  con.ClearLineTail();
  WriteHighlighted(con, record.name, p, query.size());
  // The filling blanks come after the highlight, so they stay in normal intensity.
  con.ConWrite(PadName20(record.name).View().substr(record.name.size()));
  con.ConWrite(" ");
  con.ConWrite(StateCodes[record.stateIndex]);
  con.ConWrite("  ");
  con.ConWrite(FormatZip5(record.zip).View());
  con.ConWrite(StateColumn(record.stateIndex).View());
  return EndResultLine(state);
}

Flow EmitStateLine(RunState& state, const ZipRecord& record) {
  if (state.QueryText.View() != StateCodes[record.stateIndex]) return Flow::Continue;

  Console& con = state.Con;
  state.FoundAny = true;
  con.ClearLineTail();
  con.ConWrite(PadName20(record.name).View());
  con.ConWrite(" ");
  con.SetBright();
  con.ConWrite(StateCodes[record.stateIndex]);
  con.SetDim();
  con.ConWrite("  ");
  con.ConWrite(FormatZip5(record.zip).View());
  con.ConWrite(StateColumn(record.stateIndex).View());
  return EndResultLine(state);
}

Flow EmitZipLine(RunState& state, const ZipRecord& record) {
  const std::string_view query = state.QueryText.View();
  const ShortText<10> zip = FormatZip5(record.zip);
  const std::size_t p = zip.View().find(query);
  if (p == std::string_view::npos) return Flow::Continue;

  Console& con = state.Con;
  state.FoundAny = true;
  con.ClearLineTail();
  WriteHighlighted(con, zip.View(), p, query.size());
  con.ConWrite(": ");
  con.ConWrite(PadName20(record.name).View());
  con.ConWrite("  ");
  con.ConWrite(StateCodes[record.stateIndex]);
  con.ConWrite(StateColumn(record.stateIndex).View());
  return EndResultLine(state);
}

}  // namespace piro
