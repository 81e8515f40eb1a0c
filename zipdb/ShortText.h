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
  // Only the first `length` characters are ever read.
  char chars[Capacity];
  std::size_t length = 0;

  std::string_view View() const { return {chars, length}; }
  void Append(std::string_view text) {
    const std::size_t n = std::min(text.size(), Capacity - length);
    std::memcpy(chars + length, text.data(), n);
    length += n;
  }
};

}  // namespace piro
