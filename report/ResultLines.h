// The three kinds of result line: the columns of each and the part shown in
// high intensity. Every search writes its lines here, whichever way it read
// the records; which records match, and where the query lies in them, is
// the search's to say (search/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "run/RunState.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/ShortText.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro {

ShortText<NameCapacity> PadName20(std::string_view name);
ShortText<3 + StateNameCapacity> StateColumn(int stateIndex);

// Where `query` first lies wholly inside `text`, or npos: the part of a
// line shown in high intensity, and the test of a name search that decodes
// its names.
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

// The writers: each takes the place name decoded, or packed. They set
// FoundAny and end the line as the pager does.

// A name line, with the first occurrence of the query in the name in high
// intensity. A name without the query gives no line.
Flow WriteNameLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                   std::string_view name);
Flow WriteNameLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name);

// A ZIP line, with the first occurrence of the query in the ZIP's five
// digits in high intensity. A ZIP without the query gives no line.
Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex,
                  std::string_view name);
Flow WriteZipLine(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name);

// The lines of a name search over packed names, as WriteNameLine writes
// them; kept from one to the next like those of a state search (below):
// the places with several ZIPs give runs of lines that differ in the ZIP
// alone.
class NameLines {
 public:
  Flow Write(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name);

 private:
  char Chars[96];  // a result line with room after it
  std::size_t Length = 0;
  std::size_t From = 0;  // where the query lies in the kept line
  // What the kept line was made of; no StateIndex when it cannot take
  // another ZIP.
  std::uint8_t StateIndex = 0;
  const std::uint8_t* NameBytes = nullptr;
};

// The lines of a state search, with the state code in high intensity. One
// line follows another mostly of the same place: the last line is kept,
// and when the packed name is the very one of the last line, only its ZIP
// is written again.
class StateLines {
 public:
  Flow Write(RunState& state, std::int32_t zip, std::uint8_t stateIndex, std::string_view name);
  Flow Write(RunState& state, std::int32_t zip, std::uint8_t stateIndex, PackedName name);

 private:
  template <typename Name>
  Flow WriteWhole(RunState& state, std::int32_t zip, std::uint8_t stateIndex, const Name& name,
                  const std::uint8_t* nameBytes);

  char Chars[96];  // a result line with room after it
  std::size_t Length = 0;
  // What the kept line was made of; no StateIndex when it cannot take
  // another ZIP, no NameBytes when its name was not packed.
  std::uint8_t StateIndex = 0;
  const std::uint8_t* NameBytes = nullptr;
};

}  // namespace piro
