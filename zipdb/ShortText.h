// A short text of fixed capacity built without allocation; what does not fit
// is dropped, as everywhere in the program.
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

}  // namespace piro
