// What a ZIP query looks for: its own digits, or the first five of a ZIP+4
// as letters print it. Header-only, so that the query's classification
// (driver/Query.cpp) needs nothing else of the searches.
#pragma once

#include <cstddef>
#include <string_view>

namespace piro {

// The digits a ZIP query looks for in five digits: the first five of a
// ZIP+4 (five digits, a hyphen or a blank and four digits, or nine
// digits), else the query itself.
constexpr std::string_view ZipQueryDigits(std::string_view query) {
  const auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
      if (query[i] < '0' || query[i] > '9') return false;
    return true;
  };
  const bool plusFour =
      (query.size() == 9 && digits(0, 9)) ||
      (query.size() == 10 && digits(0, 5) && (query[5] == '-' || query[5] == ' ') && digits(6, 4));
  return plusFour ? query.substr(0, 5) : query;
}

}  // namespace piro
