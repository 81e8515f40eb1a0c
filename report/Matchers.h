// Match tests that work on packed records, so that the records that cannot
// match are passed over without decoding their names or formatting their
// ZIPs. Each answers exactly what the result line's own test answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "zipdb/Database.h"

namespace piro {

// Whether a place name contains the query, read straight from the packed
// name bytes: an automaton over the query (the usual failure-function one)
// whose steps are taken a whole name byte, expansion and all, at a time.
class NameMatcher {
 public:
  // The rows cover queries of up to this many characters; longer ones are
  // answered by decoding (see Fits).
  static constexpr std::size_t MaxQuery = 15;

  NameMatcher(std::string_view query, const ExpansionString* table);
  bool Fits() const { return fits_; }

  struct Row {
    const Row* next[256];
  };
  const Row* Start() const { return &rows_[0]; }
  const Row* Accept() const { return accept_; }
  // True when the query occurs in the name.
  bool Matches(const std::uint8_t* name, std::size_t length) const {
    return Final(name, length) == accept_;
  }
  // The state after the name's bytes, fed from the start state.
  const Row* Final(const std::uint8_t* name, std::size_t length) const {
    const Row* s = &rows_[0];
    const std::uint8_t* const end = name + length;
    // Unrolled from the end of the name: one load and one step per byte.
    switch (length) {
      default:
        for (const std::uint8_t* p = name; p != end - 15; ++p) s = s->next[*p];
        [[fallthrough]];
      case 15:
        s = s->next[end[-15]];
        [[fallthrough]];
      case 14:
        s = s->next[end[-14]];
        [[fallthrough]];
      case 13:
        s = s->next[end[-13]];
        [[fallthrough]];
      case 12:
        s = s->next[end[-12]];
        [[fallthrough]];
      case 11:
        s = s->next[end[-11]];
        [[fallthrough]];
      case 10:
        s = s->next[end[-10]];
        [[fallthrough]];
      case 9:
        s = s->next[end[-9]];
        [[fallthrough]];
      case 8:
        s = s->next[end[-8]];
        [[fallthrough]];
      case 7:
        s = s->next[end[-7]];
        [[fallthrough]];
      case 6:
        s = s->next[end[-6]];
        [[fallthrough]];
      case 5:
        s = s->next[end[-5]];
        [[fallthrough]];
      case 4:
        s = s->next[end[-4]];
        [[fallthrough]];
      case 3:
        s = s->next[end[-3]];
        [[fallthrough]];
      case 2:
        s = s->next[end[-2]];
        [[fallthrough]];
      case 1:
        s = s->next[end[-1]];
        [[fallthrough]];
      case 0:
        break;
    }
    return s;
  }

 private:
  bool fits_;
  const Row* accept_ = nullptr;
  Row rows_[MaxQuery + 1];
};

// Whether a ZIP's five digits contain the query: one bit per ZIP of five
// digits, set once for the query.
class ZipMatcher {
 public:
  explicit ZipMatcher(std::string_view query);
  // `zip` has at most five digits, as in every checked stream.
  bool Matches(std::uint32_t zip) const { return (bits_[zip >> 6] >> (zip & 63)) & 1; }

 private:
  static constexpr std::uint32_t ZipCount = 100000;
  std::uint64_t bits_[(ZipCount + 63) / 64] = {};
};

}  // namespace piro
