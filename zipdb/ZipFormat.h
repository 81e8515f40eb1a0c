// ZIP codes as text: five digits with leading zeros, shared by the result
// lines and the export.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "zipdb/ShortText.h"

namespace piro {

namespace zip_format_detail {

// Magnitudes of more than five digits, which only a damaged stream has.
ShortText<10> FormatLongZip(std::uint32_t magnitude);

}  // namespace zip_format_detail

// A word's bytes in memory order, from a value laid out little-endian.
constexpr std::uint64_t InMemoryOrder(std::uint64_t littleEndian) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = swapped << 8 | (littleEndian >> (8 * i) & 0xFF);
    return swapped;
  }
  return littleEndian;
}

namespace zip_format_detail {

// "00" to "99" as 16-bit words laid out little-endian: the tens digit in the
// low byte.
constexpr auto MakeDigitPairs() {
  struct Pairs {
    std::uint16_t Pair[100];
  } pairs{};
  for (int i = 0; i < 100; ++i)
    pairs.Pair[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
  return pairs;
}
inline constexpr auto DigitPairs = MakeDigitPairs();

}  // namespace zip_format_detail

// The five digits of `magnitude` (below 100,000), in the low five bytes of
// a word laid out little-endian (the first digit in the lowest byte), the
// other three 0. No division: every line of the export and of a search
// takes it. The first digit, and the hundreds of the rest, come from
// products with 2^45 / 10^4 and 2^19 / 100 (exact over these ranges); the
// two pairs of digits from a table.
constexpr std::uint64_t FiveDigits(std::uint32_t magnitude) {
  const auto first = static_cast<std::uint32_t>((std::uint64_t{magnitude} * 0xD1B71759u) >> 45);
  const std::uint32_t rest = magnitude - first * 10000;
  const std::uint32_t hundreds = (rest * 5243) >> 19;  // rest / 100, exact below 43,699
  const std::uint16_t* const pairs = zip_format_detail::DigitPairs.Pair;
  return ('0' + first) | std::uint64_t{pairs[hundreds]} << 8 |
         std::uint64_t{pairs[rest - hundreds * 100]} << 24;
}

// The ZIP in decimal, without sign, with zeros in front up to five digits. A
// 32-bit ZIP needs ten digits at the most.
inline ShortText<10> FormatZip5(std::int32_t zip) {
  // The magnitude in unsigned arithmetic: negating INT32_MIN would overflow.
  const std::uint32_t magnitude =
      zip < 0 ? 0u - static_cast<std::uint32_t>(zip) : static_cast<std::uint32_t>(zip);
  if (magnitude >= 100000) [[unlikely]]
    return zip_format_detail::FormatLongZip(magnitude);
  const std::uint64_t digits = InMemoryOrder(FiveDigits(magnitude));
  ShortText<10> text;
  std::memcpy(text.Chars, &digits, sizeof digits);
  text.Length = 5;
  return text;
}

}  // namespace piro
