// Match tests that work on packed records, so that the records that cannot
// match are passed over without decoding their names or formatting their
// ZIPs. Each answers exactly what the result line's own test answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "zipdb/BlockScan.h"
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

  // States are numbered: live ones 0 to n-1, the accepting state n, frozen
  // copies n+1 to 2n. A row of bytes per state keeps the table to a few
  // kilobytes.
  using State = std::uint8_t;
  static constexpr State Start() { return 0; }
  // A name can hold the query only where one of its bytes holds all of it
  // (Whole), or where a byte that can begin it (PairFirst) is followed by
  // one that can go on with it (PairSecond): by one that the query runs on
  // past, or ends in, from some state a first byte leads to.
  const ByteSet& Whole() const { return whole_; }
  const ByteSet& PairFirst() const { return pairFirst_; }
  const ByteSet& PairSecond() const { return pairSecond_; }
  bool HasWhole() const { return hasWhole_; }
  bool HasPairs() const { return hasPairs_; }
  State Accept() const { return accept_; }
  // True when the query occurs in the name.
  bool Matches(const std::uint8_t* name, std::size_t length) const {
    return MayMatch(name, length) && Final(name, length) == accept_;
  }
  // False when no byte of the name can even begin the query: from the start
  // state, every one of them leads back to it. The lookups do not depend on
  // each other, unlike the automaton's steps, so most names are turned down
  // without waiting on a chain of loads. Bytes after the name may be looked
  // at too; they can only let a name through, never turn one down.
  bool MayMatch(const std::uint8_t* name, std::size_t length) const {
    if (length >= 8) [[unlikely]]
      return true;
    return (begins_[name[0]] | begins_[name[1]] | begins_[name[2]] | begins_[name[3]] |
            begins_[name[4]] | begins_[name[5]] | begins_[name[6]] | begins_[name[7]]) != 0;
  }
  // The state after the name, fed from the start state. The name's 0 moves
  // every state but the accepting one to a frozen copy of it that no later
  // byte leaves, so a fixed number of bytes can be fed whatever the length:
  // no branch that depends on it, which the processor could not predict.
  // The 16 bytes from `name` must be readable (a checked stream's padding
  // sees to that).
  State Final(const std::uint8_t* name, std::size_t length) const {
    State s = 0;
    if (length >= 16) [[unlikely]] {
      for (std::size_t i = 0; i <= length; ++i) s = next_[s][name[i]];
      return s;
    }
    s = next_[s][name[0]];
    s = next_[s][name[1]];
    s = next_[s][name[2]];
    s = next_[s][name[3]];
    s = next_[s][name[4]];
    s = next_[s][name[5]];
    s = next_[s][name[6]];
    s = next_[s][name[7]];
    if (length >= 8) {
      s = next_[s][name[8]];
      s = next_[s][name[9]];
      s = next_[s][name[10]];
      s = next_[s][name[11]];
      s = next_[s][name[12]];
      s = next_[s][name[13]];
      s = next_[s][name[14]];
      s = next_[s][name[15]];
    }
    return s;
  }

 private:
  bool fits_;
  State accept_ = 0;
  std::uint8_t begins_[256] = {};  // 1 for a byte that leaves the start state
  ByteSet whole_;
  ByteSet pairFirst_;
  ByteSet pairSecond_;
  bool hasWhole_ = false;
  bool hasPairs_ = false;
  // Only the rows of the query's states are filled.
  State next_[2 * MaxQuery + 1][256];
};

// Which ZIPs hold the query in their five digits, worked out from the
// digits: ZIPs ascend through a scan, so the next one to look for is all a
// search needs to know.
class ZipMatcher {
 public:
  // Beyond every ZIP of five digits.
  static constexpr std::uint32_t NoZip = 100000;

  explicit ZipMatcher(std::string_view query);
  // The smallest ZIP from `zip` on whose five digits hold the query, or NoZip.
  std::uint32_t NextFrom(std::uint32_t zip) const;
  bool Matches(std::uint32_t zip) const { return NextFrom(zip) == zip; }

 private:
  std::uint32_t value_ = 0;
  std::uint32_t digits_ = 0;  // 0: the query is no run of at most five digits
};

}  // namespace piro
