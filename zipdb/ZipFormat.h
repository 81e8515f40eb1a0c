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

// "000" to "999" as 64-bit words laid out little-endian, in bytes 2 to 4
// (the hundreds digit in byte 2) where FiveDigits puts them, so that they
// take no shift; 0 elsewhere.
constexpr auto MakeDigitTriples() {
  struct Triples {
    std::uint64_t Triple[1000];
  } triples{};
  for (std::uint64_t i = 0; i < 1000; ++i)
    triples.Triple[i] = (('0' + i / 100) | ('0' + i / 10 % 10) << 8 | ('0' + i % 10) << 16) << 16;
  return triples;
}
inline constexpr auto DigitTriples = MakeDigitTriples();

}  // namespace zip_format_detail

// The five digits of `magnitude` (below 100,000), in the low five bytes of
// a word laid out little-endian (the first digit in the lowest byte), the
// other three 0. No division: every line of the export and of a search
// takes it. The thousands come from a product with 2^26 / 1000, rounded up
// (exact below 493,999), the first two digits and the last three from
// tables.
constexpr std::uint64_t FiveDigits(std::uint32_t magnitude) {
  const auto thousands = static_cast<std::uint32_t>((std::uint64_t{magnitude} * 67109) >> 26);
  const std::uint32_t rest = magnitude - thousands * 1000;
  return zip_format_detail::DigitPairs.Pair[thousands] |
         zip_format_detail::DigitTriples.Triple[rest];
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
