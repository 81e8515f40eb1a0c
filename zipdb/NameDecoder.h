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

// DecodeName with the texts made ready.
inline std::string_view DecodeName(const NameTexts& texts, const std::uint8_t* bytes,
                                   NameBuffer& buffer) {
  std::size_t length = 0;
  if (bytes == nullptr) return {buffer.chars, 0};
  for (; *bytes != 0; ++bytes) {
    const ExpansionString& text = texts.texts[*bytes];
    std::memcpy(buffer.chars + length, &text, sizeof text);
    length += text.length;
    if (length > NameCapacity) length = NameCapacity;
  }
  return {buffer.chars, length};
}

}  // namespace piro
