// Decoding of packed place names, the one way every reader turns name bytes
// into text: each byte value has a text of its own (an expansion code its
// string, any other byte itself), copied as one padded entry, so that a name
// decodes with one copy per byte and no test of what the byte is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "zipdb/Database.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// The text of every byte value, made from a view's expansion table.
struct NameTexts {
  ExpansionString Texts[256];

  explicit NameTexts(const ExpansionString* table);
};

// Room for a whole name and the slack a padded entry needs after it.
struct NameBuffer {
  char Chars[NameCapacity + sizeof(ExpansionString)];
};

// Appends the text of `byte` to the `length` characters at `name`, which
// has room for NameCapacity characters and one padded entry after them.
// Characters past NameCapacity are dropped: `length` never exceeds it.
inline void AppendNameByte(const NameTexts& texts, std::uint8_t byte, char* name,
                           std::size_t& length) {
  const ExpansionString& text = texts.Texts[byte];
  std::memcpy(name + length, &text, sizeof text);
  length = std::min(length + text.Length, NameCapacity);
}

// 32 blanks, stored after a name to fill its column.
inline constexpr char NameBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Decodes the name bytes of a checked stream from `bytes` up to their 0
// (null: the empty name) to `out`, which has room as above; returns the
// name's length. The stream promises names of at most NameCapacity
// characters, so there is nothing to drop on the way.
inline std::size_t DecodeCheckedName(const NameTexts& texts, const std::uint8_t* bytes, char* out) {
  std::size_t length = 0;
  if (bytes == nullptr) return 0;
  for (; *bytes != 0; ++bytes) {
    const ExpansionString& text = texts.Texts[*bytes];
    std::memcpy(out + length, &text, sizeof text);
    length += text.Length;
  }
  return std::min(length, NameCapacity);
}

// The same, with blanks after the name up to NameCapacity characters at
// least: the name column of a result line. `out` has room for 64 bytes.
inline std::size_t PadCheckedName(const NameTexts& texts, const std::uint8_t* bytes, char* out) {
  const std::size_t length = DecodeCheckedName(texts, bytes, out);
  std::memcpy(out + length, NameBlanks, sizeof NameBlanks);
  return length;
}

inline std::string_view DecodeCheckedName(const NameTexts& texts, const std::uint8_t* bytes,
                                          NameBuffer& buffer) {
  return {buffer.Chars, DecodeCheckedName(texts, bytes, buffer.Chars)};
}

}  // namespace piro
