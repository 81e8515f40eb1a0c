// Decoding of a packed place name, for readers that find a record's name in
// the stream themselves and decode it only when they need it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "zipdb/Database.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Room for a whole name plus the slack that lets an expansion be copied as
// one padded entry.
struct NameBuffer {
  char chars[NameCapacity + sizeof(ExpansionString)];
};

// Expands the name bytes from `bytes` up to their 0 into `buffer`; characters
// past NameCapacity are dropped. A null `bytes` is the empty name.
std::string_view DecodeName(const ExpansionString* table, const std::uint8_t* bytes,
                            NameBuffer& buffer);

// The text of every byte value, the expansion codes' strings and every
// other byte itself, so that a name decodes with one copy per byte and no
// test of what the byte is. Made once per scan from the view's table.
struct NameTexts {
  ExpansionString texts[256];

  explicit NameTexts(const ExpansionString* table);
};

// Decodes the name bytes of a checked stream (at most NameCapacity
// characters; null is the empty name) to `out`, which must have room for
// NameCapacity characters and one more padded entry after them; returns the
// name's length. Each byte's text is copied as a whole entry.
inline std::size_t DecodeCheckedName(const NameTexts& texts, const std::uint8_t* bytes, char* out) {
  std::size_t length = 0;
  if (bytes == nullptr) return 0;
  for (; *bytes != 0; ++bytes) {
    const ExpansionString& text = texts.texts[*bytes];
    std::memcpy(out + length, &text, sizeof text);
    length += text.length;
  }
  return length < NameCapacity ? length : NameCapacity;
}

}  // namespace piro
