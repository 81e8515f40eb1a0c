// A short text of fixed capacity built without allocation; what does not fit
// is dropped, as everywhere in the program; and the copy such texts are
// written into lines with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace piro {

template <std::size_t Capacity>
struct ShortText {
  // Only the first `Length` characters are ever read.
  char Chars[Capacity];
  std::size_t Length = 0;

  std::string_view View() const { return {Chars, Length}; }
  void Append(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity - Length);
    std::memcpy(Chars + Length, text.data(), n);
    Length += n;
  }
};

// Copies up to 32 bytes with a few fixed-size copies that may overlap,
// reading and writing only the n bytes: the texts of a line are short, and a
// general copy costs more in its set-up than in their bytes.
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

}  // namespace piro
