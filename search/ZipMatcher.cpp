// The ZIP matcher: the next ZIP whose five digits hold the query, and the
// set of all of them for a query that many ZIPs hold, worked out from the
// digits alone.
#include "search/Matchers.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "zipdb/ZipFormat.h"

namespace piro {

ZipMatcher::ZipMatcher(std::string_view query) {
  // Only digits can occur in five digits, and at most five of them.
  if (query.empty() || query.size() > 5) return;
  std::uint32_t value = 0;
  for (char c : query) {
    if (c < '0' || c > '9') return;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  Value = value;
  Digits = static_cast<std::uint32_t>(query.size());
}

namespace {

constexpr std::uint32_t Powers[] = {1, 10, 100, 1000, 10000, 100000};

// The smallest ZIP from `zip` on that holds the query of `Digits` digits
// and value `value` at digit position `At` (0 is the leftmost of five):
// keep the digits before it if the ones there are not past the query yet,
// else count those up by one; then the query, then zeros (or zip's own
// digits when they already hold the query there).
template <std::uint32_t Digits, std::uint32_t At>
std::uint32_t NextAt(std::uint32_t zip, std::uint32_t value) {
  constexpr std::uint32_t unit = Powers[5 - At - Digits];
  constexpr std::uint32_t span = Powers[5 - At];
  const std::uint32_t before = zip / span;
  const std::uint32_t there = zip / unit % Powers[Digits];
  if (there == value) return zip;
  return (there < value ? before : before + 1) * span + value * unit;
}

// The least of NextAt over every position, or NoZip when that is past
// five digits. Each position is a function of its own, so that every
// division is by a constant, which the compiler makes a multiplication: a
// division by a table's value costs tens of cycles, and a ZIP query of one
// digit asks for the next ZIP at about every match.
template <std::uint32_t Digits, std::uint32_t... At>
std::uint32_t NextAtAny(std::uint32_t zip, std::uint32_t value,
                        std::integer_sequence<std::uint32_t, At...>) {
  return std::min({ZipMatcher::NoZip, NextAt<Digits, At>(zip, value)...});
}
template <std::uint32_t Digits>
std::uint32_t NextOf(std::uint32_t zip, std::uint32_t value) {
  return NextAtAny<Digits>(zip, value, std::make_integer_sequence<std::uint32_t, 6 - Digits>{});
}

}  // namespace

namespace {

// Sets the bits from `from` up to `to` (not included).
void SetBits(std::uint64_t* words, std::uint32_t from, std::uint32_t to) {
  while (from < to) {
    const std::uint32_t bit = from % 64;
    const std::uint32_t n = std::min(64 - bit, to - from);
    const std::uint64_t ones = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    words[from / 64] |= ones << bit;
    from += n;
  }
}

}  // namespace

void ZipMatcher::Fill(ZipSet& set) const {
  std::uint64_t* const words = set.Words;
  // The query at digit position `at` (0 is the leftmost of five): for each
  // value of the digits before it up to `prefixes`, the run of ZIPs that
  // differ in the digits after it.
  const auto setAt = [&](std::uint32_t at, std::uint32_t prefixes) {
    const std::uint32_t unit = Powers[5 - at - Digits];
    const std::uint32_t span = Powers[5 - at];
    if (unit == 1) {
      // The query ends the ZIP: single ZIPs, 800 of them for one digit.
      for (std::uint32_t zip = Value; zip < prefixes * span; zip += span)
        words[zip / 64] |= std::uint64_t{1} << (zip % 64);
      return;
    }
    for (std::uint32_t before = 0; before < prefixes; ++before)
      SetBits(words, before * span + Value * unit, before * span + (Value + 1) * unit);
  };
  // Within the last three digits the query's places repeat every 1,000
  // ZIPs, and 8,000 bits are 125 whole words: the first 8,000 are set, then
  // copied on over every word.
  constexpr std::uint32_t Period = 8000;
  constexpr std::size_t PeriodWords = Period / 64;
  static_assert(Period % 64 == 0 && Period % 1000 == 0);
  std::fill(words, words + PeriodWords, 0);
  for (std::uint32_t at = 2; at + Digits <= 5; ++at) setAt(at, Period / Powers[5 - at]);
  for (std::size_t start = PeriodWords; start < ZipSet::WordCount; start += PeriodWords)
    std::copy_n(words, std::min(PeriodWords, ZipSet::WordCount - start), words + start);
  // No ZIP of five digits lies past the last.
  words[ZipSet::WordCount - 1] &= (std::uint64_t{1} << (ZipSet::Zips % 64)) - 1;
  // Then the places in the first two digits, which do not repeat.
  for (std::uint32_t at = 0; at < 2; ++at) setAt(at, Powers[at]);
}

std::uint32_t ZipMatcher::NextFrom(std::uint32_t zip) const {
  if (zip >= NoZip) return NoZip;
  switch (Digits) {
    case 1: {
      // A query of one digit is held by many of the ZIPs asked about, the
      // ZIP of the record at hand among them: told from the five digits at
      // once, a zero byte where one is the query. (Exact: only a byte above
      // a zero one can be taken for zero, and every byte is a digit's bits,
      // below 16.)
      const std::uint64_t differ = FiveDigits(zip) ^ (0x0101010101ull * ('0' + Value));
      if (((differ - 0x0101010101ull) & ~differ & 0x8080808080ull) != 0) return zip;
      return NextOf<1>(zip, Value);
    }
    case 2:
      return NextOf<2>(zip, Value);
    case 3:
      return NextOf<3>(zip, Value);
    case 4:
      return NextOf<4>(zip, Value);
    case 5:
      return NextOf<5>(zip, Value);
    default:
      return NoZip;  // the query is no run of at most five digits
  }
}

}  // namespace piro
