// Building the packed-record matchers.
#include "report/Matchers.h"

#include <cstring>

namespace piro {

NameMatcher::NameMatcher(std::string_view query, const ExpansionString* table)
    : fits_(!query.empty() && query.size() <= MaxQuery) {
  if (!fits_) return;
  const std::size_t n = query.size();

  // State s: the longest prefix of the query that ends the text read so far.
  // The transitions on single characters come from the failure function.
  std::uint8_t charNext[MaxQuery + 1][256];
  std::memset(charNext[0], 0, sizeof charNext[0]);
  charNext[0][static_cast<std::uint8_t>(query[0])] = 1;
  std::size_t fail = 0;  // the state reached from state s by the query after its first character
  for (std::size_t s = 1; s <= n; ++s) {
    if (s == n) {
      // Found stays found: the accept state absorbs everything.
      std::memset(charNext[n], static_cast<int>(n), sizeof charNext[n]);
      break;
    }
    std::memcpy(charNext[s], charNext[fail], sizeof charNext[s]);
    charNext[s][static_cast<std::uint8_t>(query[s])] = static_cast<std::uint8_t>(s + 1);
    fail = charNext[fail][static_cast<std::uint8_t>(query[s])];
  }

  // A name byte stands for one character or for a whole expansion string.
  for (std::size_t s = 0; s <= n; ++s) {
    for (int byte = 1; byte < 256; ++byte) {
      std::size_t t = s;
      if (IsExpansionCode(static_cast<std::uint8_t>(byte))) {
        const ExpansionString& entry = table[byte - FirstExpansionCode];
        for (std::size_t i = 0; i < entry.length; ++i)
          t = charNext[t][static_cast<std::uint8_t>(entry.text[i])];
      } else {
        t = charNext[t][byte];
      }
      rows_[s].next[byte] = &rows_[t];
    }
  }
  // The end of a name: found stays found, anything else freezes.
  for (std::size_t s = 0; s < n; ++s) {
    Row& frozen = rows_[n + 1 + s];
    for (const Row*& next : frozen.next) next = &frozen;
    rows_[s].next[0] = &frozen;
  }
  rows_[n].next[0] = &rows_[n];
  accept_ = &rows_[n];
  // The name's own 0 leaves the start state too, for the frozen copy; it
  // begins nothing.
  for (int byte = 1; byte < 256; ++byte) begins_[byte] = rows_[0].next[byte] != &rows_[0];
}

ZipMatcher::ZipMatcher(std::string_view query) {
  // Only digits can occur in five digits, and at most five of them.
  if (query.empty() || query.size() > 5) return;
  std::uint32_t value = 0;
  for (char c : query) {
    if (c < '0' || c > '9') return;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  const auto k = static_cast<std::uint32_t>(query.size());
  constexpr std::uint32_t Powers[] = {1, 10, 100, 1000, 10000, 100000};
  // The query at digit position `at` (0 is the leftmost of five), any digits around it.
  for (std::uint32_t at = 0; at + k <= 5; ++at) {
    const std::uint32_t after = 5 - at - k;
    for (std::uint32_t before = 0; before < Powers[at]; ++before) {
      const std::uint32_t base = before * Powers[5 - at] + value * Powers[after];
      for (std::uint32_t tail = 0; tail < Powers[after]; ++tail) {
        const std::uint32_t zip = base + tail;
        found_[zip] = 1;
      }
    }
  }
}

}  // namespace piro
