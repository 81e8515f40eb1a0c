// A short text of fixed capacity built without allocation; what does not fit
// is dropped, as everywhere in the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace piro {

template <std::size_t Capacity>
struct ShortText {
  char chars[Capacity] = {};
  std::size_t length = 0;

  std::string_view View() const { return {chars, length}; }
  void Append(std::string_view text) {
    for (char c : text) {
      if (length == Capacity) return;
      chars[length++] = c;
    }
  }
  void PadTo(std::size_t width) {
    while (length < width && length < Capacity) chars[length++] = ' ';
  }
};

}  // namespace piro
