// The match rules of the searches, worked on packed records, so that the
// records that cannot match are passed over without decoding their names or
// formatting their ZIPs: a place name may match the name rules
// (NameMatcher, which search/NameRules.h judges the names it lets through
// by), a ZIP's five digits hold the query (ZipMatcher).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "search/NameRules.h"
#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Whether a place name may match the name rules, read straight from the
// packed name bytes: an automaton over the rules' patterns (the usual
// failure-function one, for several texts at once) whose steps are taken a
// whole name byte, expansion and all, at a time. Separators are left out of
// the name where the rules read it loose: a name holds a pattern in
// strip(name). For a query that the automaton decides
// (NameRules::AutomatonDecides) that is the match itself, and so it is for
// a name without separators (Parted) and a query of one word as typed
// (NameRules::PlainWhenUnparted); the others are judged on the decoded
// name.
class NameMatcher {
 public:
  // Patterns longer than a name (NameCapacity) match only full names,
  // which are judged without the automaton.
  static constexpr std::size_t MaxQuery = NameCapacity;
  // Live states: those of one pattern as long as a name, which is all a
  // query the automaton decides has; where the rules judge, fewer
  // (JudgedLive). The accepting state and a frozen copy of each live one
  // follow them.
  static constexpr std::size_t MaxLive = MaxQuery;
  // Where the rules judge every name the automaton lets through, its
  // patterns are cut to keep it to this many live states: building costs
  // some 500 instructions a state, and a name that holds the first
  // characters of a long pattern mostly holds the rest too.
  static constexpr std::size_t JudgedLive = 10;
  static_assert(JudgedLive <= MaxLive);

  // `pairs` are the rules' own (PairSieveOf), worked out once for the
  // name pair index before the automaton is built.
  NameMatcher(const NameRules& rules, const NameSieve& pairs, const ExpansionString* table);
  // The automaton of any `patterns` (those of the rules above), separators
  // left out of the name when `loose`: {query} and false give the names
  // that hold the query as it is.
  NameMatcher(std::span<const std::string_view> patterns, bool loose, const ExpansionString* table);
  // Whether a shown name can match at all: some pattern fits in one.
  bool Fits() const { return QueryFits; }

  // States are numbered: live ones 0 to n-1, the accepting state n, frozen
  // copies n+1 to 2n. A row of bytes per state keeps the table to a few
  // kilobytes of touched rows.
  using State = std::uint8_t;
  static constexpr State Start() { return 0; }
  // The blocks a matching name can lie in: a block the sieve turns down
  // holds no match, so a scan need not look at its records.
  const NameSieve& Sieve() const { return Bytes; }
  // Has the sieve let through the blocks of a name byte whatever the
  // automaton says of it: a name that matches by its full name alone.
  void LetThrough(std::uint8_t byte) { Bytes.Whole.Add(byte); }
  // Fills the sieve's Begins and Follows (NameSieve::NamesSieved), for a
  // scan that reads names by them: some thousands of instructions, worth
  // it where the name pair index lets many blocks through.
  void SieveNames();
  State Accept() const { return AcceptState; }
  // The state after the name: Accept() when it holds a pattern.
  State After(const std::uint8_t* name, std::size_t length) const {
    if (!Pairs) return HoldsWhole(name, length) ? AcceptState : Start();
    return MayMatch(name, length) ? Final(name, length) : Start();
  }
  // The same, for any name, without MayMatch first: for names that have a
  // byte that leaves the start state, which it would only pass.
  State AfterBegun(const std::uint8_t* name, std::size_t length) const {
    if (!Pairs) return HoldsWhole(name, length) ? AcceptState : Start();
    return Final(name, length);
  }
  bool Matches(const std::uint8_t* name, std::size_t length) const {
    return After(name, length) == AcceptState;
  }
  // Whether a decoded text (a full name) surely holds no pattern: it does
  // not lead to the accepting state, and every pattern fits a name, so the
  // automaton has them all (cut shorter, maybe, which only lets more in).
  bool TurnsDown(std::string_view text) const {
    if (!Whole || !QueryFits) return false;
    State s = 0;
    for (const char c : text) {
      // A byte that is no character of its own (0 or an expansion code).
      if (static_cast<std::uint8_t>(c - 1) >= FirstExpansionCode - 1) return false;
      s = Next[s][static_cast<std::uint8_t>(c)];
    }
    return s != AcceptState;
  }
  // Whether TurnsDown lets through only texts that hold a whole pattern:
  // none was cut shorter.
  bool TellsHolding() const { return Whole && Uncut && QueryFits; }
  // False when no byte of the name can even begin a pattern: from the start
  // state, every one of them leads back to it. The lookups do not depend on
  // each other, unlike the automaton's steps, so most names are turned down
  // without waiting on a chain of loads. Bytes after the name may be looked
  // at too; they can only let a name through, never turn one down.
  bool MayMatch(const std::uint8_t* name, std::size_t length) const {
    if (length >= 8) [[unlikely]]
      return true;
    return (Begins[name[0]] | Begins[name[1]] | Begins[name[2]] | Begins[name[3]] |
            Begins[name[4]] | Begins[name[5]] | Begins[name[6]] | Begins[name[7]]) != 0;
  }
  // For patterns that no byte only begins (of a single character), a
  // name holds one where one of its bytes holds it all: Begins tells those,
  // and the automaton's chain of dependent steps is not needed. The 8
  // bytes from `name` must be readable; those past its length are masked
  // out.
  bool HoldsWhole(const std::uint8_t* name, std::size_t length) const {
    return AnyIn(Begins, name, length);
  }
  // Whether the name, decoded, has a separator: a separator's byte or an
  // expansion that spells one. The same 8 bytes must be readable.
  bool Parted(const std::uint8_t* name, std::size_t length) const {
    return AnyIn(Parts, name, length);
  }
  // Whether Parted tells it: the automaton was built for rules that are
  // PlainWhenUnparted.
  bool TellsParts() const { return PartsKnown; }
  // For rules that are PlainWhenUnparted, where many names are let
  // through: `typed` is the automaton of the query as typed (separators
  // kept), which tells those that match by the plain rule, parted or not,
  // without judging them. It must outlive this one.
  void TellHoldingAsTyped(const NameMatcher& typed) { Typed = &typed; }
  // Whether the name holds the query as typed (false when no automaton of
  // it was told), taken as AfterBegun takes it: for the names let through
  // by a byte that begins a pattern. The 16 bytes from `name` must be
  // readable.
  bool HoldsAsTyped(const std::uint8_t* name, std::size_t length) const {
    return Typed != nullptr && Typed->AfterBegun(name, length) == Typed->AcceptState;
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
      for (std::size_t i = 0; i <= length; ++i) s = Next[s][name[i]];
      return s;
    }
    s = Next[s][name[0]];
    s = Next[s][name[1]];
    s = Next[s][name[2]];
    s = Next[s][name[3]];
    s = Next[s][name[4]];
    s = Next[s][name[5]];
    s = Next[s][name[6]];
    s = Next[s][name[7]];
    if (length >= 8) {
      s = Next[s][name[8]];
      s = Next[s][name[9]];
      s = Next[s][name[10]];
      s = Next[s][name[11]];
      s = Next[s][name[12]];
      s = Next[s][name[13]];
      s = Next[s][name[14]];
      s = Next[s][name[15]];
    }
    return s;
  }

 private:
  // Whether a byte of the name is 1 in `table`, from 8 bytes read at once.
  static bool AnyIn(const std::uint8_t (&table)[256], const std::uint8_t* name,
                    std::size_t length) {
    unsigned bits = table[name[0]] | table[name[1]] << 1 | table[name[2]] << 2 |
                    table[name[3]] << 3 | table[name[4]] << 4 | table[name[5]] << 5 |
                    table[name[6]] << 6 | table[name[7]] << 7;
    if (length < 8) [[likely]]
      return (bits & ((1u << length) - 1)) != 0;
    for (std::size_t i = 8; i < length; ++i) bits |= table[name[i]];
    return bits != 0;
  }

  bool QueryFits = false;
  State AcceptState = 0;
  std::uint8_t Begins[256] = {};  // 1 for a byte that leaves the start state
  std::uint8_t Parts[256] = {};   // 1 for a byte that is or spells a separator
  bool PartsKnown = false;
  const NameMatcher* Typed = nullptr;
  NameSieve Bytes;

  // The automaton of `patterns`, separators left out of the name when
  // `loose`, of at most `liveStates` live states; with `parts`, the table
  // that Parted reads too.
  void Build(std::span<const std::string_view> patterns, bool loose, const NameSieve& pairs,
             const ExpansionString* table, std::size_t liveStates, bool parts);
  bool Pairs = false;  // some byte only begins a pattern
  bool Whole = false;  // no pattern is too long for the automaton
  bool Uncut = false;  // nor cut shorter in it
  // Only the rows of the automaton's states are filled.
  State Next[2 * MaxLive + 1][256];
};

// The sieve of the name pair index alone (NameSieve::QueryPairs), worked out
// from the rules' patterns as NameMatcher works it out: cheap enough to ask
// the index whether any block can hold a match before the automaton is
// built.
NameSieve PairSieveOf(const NameRules& rules);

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
  // Whether the query is of one or two digits, which a thousand ZIPs or
  // more hold: then the matches are worth taking in bulk. (Three digits
  // give a hundred lines or so, which the skipping scan reads for less.)
  bool HeldByMany() const { return Digits == 1 || Digits == 2; }
  // Every ZIP whose five digits hold a query that is HeldByMany.
  void Fill(ZipSet& set) const;

 private:
  std::uint32_t Value = 0;
  std::uint32_t Digits = 0;  // 0: the query is no run of at most five digits
};

}  // namespace piro
