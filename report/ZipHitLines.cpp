// ZIP lines of matches taken in bulk: fixed-size copies only, since a query
// of one digit gives some eighteen thousand of them.
#include "report/ZipHitLines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "report/Pager.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"
#include "zipdb/ZipRecord.h"

namespace piro {

namespace {

// Where the name column begins: after the ZIP, the colon and a blank.
constexpr std::size_t NameColumn = 7;

// What follows the name column of a ZIP line: two blanks, the code, and
// the state's column (three blanks, the name, blanks to 16 characters at
// least). The widest state name fills it exactly. A whole cache line, so
// that an entry's place takes a shift.
struct alignas(64) AfterName {
  char Text[32];
  std::uint8_t Length;
};

constexpr std::array<AfterName, StateCount + 1> MakeAfterNames() {
  std::array<AfterName, StateCount + 1> after{};
  for (std::size_t i = 0; i <= StateCount; ++i) {
    AfterName& a = after[i];
    for (char& c : a.Text) c = ' ';
    const std::string_view code = StateCodes[i];
    for (std::size_t j = 0; j < code.size(); ++j) a.Text[2 + j] = code[j];
    const std::string_view name = StateNames[i];
    for (std::size_t j = 0; j < name.size(); ++j) a.Text[2 + StateCodeCapacity + 3 + j] = name[j];
    a.Length = static_cast<std::uint8_t>(2 + StateCodeCapacity +
                                         std::max<std::size_t>(16, 3 + name.size()));
  }
  return after;
}
constexpr std::array<AfterName, StateCount + 1> AfterNames = MakeAfterNames();
static_assert(2 + StateCodeCapacity + 3 + StateNameCapacity <= sizeof(AfterName::Text));
// The longest line and what its copies store past it fit a line's room.
static_assert(NameColumn + NameCapacity + sizeof(AfterName::Text) + 1 <= OutputBuffer::LineRoom);

}  // namespace

namespace {

// The line of a match whose name is spelled at `name`, line end included,
// at `at`; returns its length.
[[gnu::always_inline]] inline std::size_t PutZipHitLine(char* at, const char* name,
                                                        const WholeMatch& record) {
  // A checked stream's ZIP has five digits; the colon and the blank after
  // them in the same store.
  const std::uint64_t zip = InMemoryOrder(FiveDigits(record.Zip) | 0x203Aull << 40);
  std::memcpy(at, &zip, sizeof zip);
  // A spelling is its name padded to the name column, so one copy of a
  // fixed size puts both, whatever the name's length; the bytes past the
  // column are written over next, and the blanks the table keeps after its
  // last spelling make the read safe for that one too.
  static_assert(NameCapacity + SpelledNamePadding == 32 && sizeof NameBlanks == 32);
  std::memcpy(at + NameColumn, name, 32);
  const AfterName& after = AfterNames[record.StateIndex()];
  std::memcpy(at + NameColumn + NameCapacity, after.Text, sizeof after.Text);
  const std::size_t length = NameColumn + NameCapacity + after.Length;
  at[length] = '\n';
  return length + 1;
}

}  // namespace

Flow ZipHitLines::Write(const WholeMatch* records, std::size_t count) {
  // Only the records before the stream's first name have no name in force,
  // so they come first: the lines of the others take no test for it.
  std::size_t unnamed = 0;
  while (unnamed != count && records[unnamed].Spelling == WholeMatch::NoSpelling) ++unnamed;
  if (unnamed != 0) [[unlikely]] {
    const Flow flow = WriteBatchedLines(
        State, Sink, records, unnamed,
        [](char* at, const WholeMatch& record) { return PutZipHitLine(at, NameBlanks, record); });
    if (flow != Flow::Continue || unnamed == count) return flow;
  }
  // Kept in a register: the lines are stored as chars, which may alias
  // anything, and a member would be read again for each.
  const char* const spellings = Spellings;
  return WriteBatchedLines(
      State, Sink, records + unnamed, count - unnamed,
      [spellings](char* at, const WholeMatch& record) {
        return PutZipHitLine(at, spellings + std::size_t{record.Spelling} * NameCapacity, record);
      });
}

}  // namespace piro
