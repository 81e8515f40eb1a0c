// Packed name decoding.
#include "zipdb/NameDecoder.h"

#include <algorithm>
#include <cstring>

namespace piro {

std::string_view DecodeName(const ExpansionString* table, const std::uint8_t* bytes,
                            NameBuffer& buffer) {
  std::size_t length = 0;
  if (bytes == nullptr) return {buffer.chars, 0};
  for (; *bytes != 0; ++bytes) {
    const std::uint8_t byte = *bytes;
    if (IsExpansionCode(byte)) {
      const ExpansionString& entry = table[byte - FirstExpansionCode];
      std::memcpy(buffer.chars + length, &entry, sizeof entry);
      length = std::min<std::size_t>(length + entry.length, NameCapacity);
    } else {
      buffer.chars[length] = static_cast<char>(byte);
      length += length < NameCapacity;
    }
  }
  return {buffer.chars, length};
}

NameTexts::NameTexts(const ExpansionString* table) {
  for (int byte = 0; byte < 256; ++byte) {
    ExpansionString& text = texts[byte];
    if (IsExpansionCode(static_cast<std::uint8_t>(byte))) {
      text = table[byte - FirstExpansionCode];
    } else {
      text = ExpansionString{};
      text.text[0] = static_cast<char>(byte);
      text.length = 1;
    }
  }
}

}  // namespace piro
