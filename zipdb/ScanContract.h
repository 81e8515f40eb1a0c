// What a search and the scans of a checked stream agree on: the packed record
// a scan hands on, the plain data a search tells the scans which blocks
// it wants by, and the concepts that hold both sides to it. The scans know
// nothing else of a search, and a search nothing of how the scans read.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "zipdb/ZipRecord.h"

namespace piro {

// One record of a checked stream as it lies there, not decoded.
struct PackedRecord {
  std::uint32_t Zip;
  // The header: Start[2] is the state index; the record's own name bytes,
  // if any, follow at Start + 3.
  const std::uint8_t* Start;
  // Bytes of the record's own name; 0 when it carries the name in force.
  std::size_t NameLength;
  // The record whose name is in force for this one (itself, or the last one
  // before it with a name of its own); null before any record had a name.
  const std::uint8_t* NameRecord;

  std::uint8_t StateIndex() const { return Start[2]; }
  // The 0-terminated name bytes in force, or null.
  const std::uint8_t* CurrentName() const { return NameRecord ? NameRecord + 3 : nullptr; }
};

// A set of byte values in the form the block scan tests 32 bytes at a time
// against: a byte is in the set when the entry of its low nibble, in the
// table of its half (below or above 128), has bit (high nibble mod 8) set.
struct ByteSet {
  alignas(16) std::uint8_t LowNibbles[2][16] = {};

  void Add(std::uint8_t byte) {
    LowNibbles[byte >> 7][byte & 15] |= static_cast<std::uint8_t>(1u << (byte >> 4 & 7));
  }
  bool Holds(std::uint8_t byte) const {
    return (LowNibbles[byte >> 7][byte & 15] >> (byte >> 4 & 7) & 1) != 0;
  }
};

// The sieves: what a search tells the scans of the blocks it wants to see
// the records of. A sieve may let through a block that holds no match,
// never turn down one that holds a byte of a record that matches; and a
// scan may show a search records that its sieve did not ask for.

// A block where a place name could hold a name query. A query may be read
// several ways (its patterns); a name that matches holds one of them, so
// it holds every pair that all the patterns share. With pairs (`HasPairs`:
// some pattern goes on past the name byte that begins it), the blocks
// where some record's own or full name holds every one of those shared
// pairs (`QueryPairs`, NamePairKey, each once), from the view's name pair
// index. Where the patterns share none (a short form and its words:
// AFB, AIR FORCE BASE), the blocks where such a name holds the first few
// pairs of some pattern (`Alternatives`, one for each pattern; none when
// a pattern has no pair, or there are more than MaxAlternatives). Without
// pairs, a block with a name byte of `Whole`: a byte that holds a whole
// pattern alone, the only way such a query can match.
//
// `Begins` and `Follows` go by names, not blocks: a name in force that
// matches has a byte of `Whole`, or a byte of `Begins` (one that begins a
// pattern) right followed by one of `Follows` (one that goes on with a
// pattern so begun), so a scan need not show the search the records that
// carry any other name (see zipdb/DenseNames.h). They are filled only
// when `NamesSieved`, which asks the block scan to read the names so: a
// search sets it where the name pair index lets through many blocks
// (ReadsDenseNames). Whole holds the first byte of each name that matches
// by its full name alone, as well.
struct NameSieve {
  static constexpr std::size_t MaxQueryPairs = NameCapacity - 1;
  static constexpr std::size_t MaxAlternatives = 8;
  static constexpr std::size_t AlternativePairs = 3;  // at most, of each
  static constexpr std::size_t MaxAlternativePairs = MaxAlternatives * AlternativePairs;

  struct Alternative {
    std::uint8_t PairCount = 0;
    std::uint16_t Pairs[AlternativePairs] = {};
  };

  ByteSet Whole;
  ByteSet Begins;
  ByteSet Follows;
  bool NamesSieved = false;
  bool HasPairs = false;
  std::uint8_t QueryPairCount = 0;
  std::uint16_t QueryPairs[MaxQueryPairs] = {};
  std::uint8_t AlternativeCount = 0;
  Alternative Alternatives[MaxAlternatives];
};

// A block where a record has this state index (0: none can). With the
// view's table of each state's runs of blocks, the blocks outside them are
// not looked at.
struct StateByte {
  std::uint8_t StateIndex;
};

// A block whose last ZIP is at least the search's NextZip(): ZIPs ascend,
// so a block below it holds none of the ZIPs looked for. With the view's
// table of the ZIP after each block, the scan goes straight on at the first
// block that reaches it, so NextZip() must never go down between records.
struct ZipFrom {};

// Both scans hand records on to a search: called with every record it is
// shown, in stream order; false stops the scan. A search is taken by value,
// so that its few fields can live in registers.
template <typename S>
concept PackedSearch = std::copy_constructible<S> && requires(S& search, const PackedRecord& r) {
  { search(r) } -> std::same_as<bool>;
};

// A search may take, with each record, the number of the spelling of its
// name in force (DatabaseView::SpelledNames; anything when none is), from
// a scan that knows it anyway: search(record, spelling), which must do
// what search(record) does.
template <typename S>
concept TakesSpellings = PackedSearch<S> &&
    requires(S& search, const PackedRecord& r, std::uint32_t spelling) {
  { search(r, spelling) } -> std::same_as<bool>;
};

template <typename S>
using SieveOf = std::remove_cvref_t<decltype(std::declval<const S&>().Sieve())>;

// What the scans that pass blocks over ask of a search besides: its sieve;
// whether the name in force matches, so that the records carrying it must
// be shown whatever their blocks hold; whether the skipping scan keeps
// skipping however many blocks in a row it lets through (KeepsSkipping: a
// state's records lie in a few runs of blocks, and reading on record by
// record would read every block after the first run; see
// scan_detail::ScanSkippingBlocks); and, for a ZipFrom sieve, the next ZIP
// it looks for.
template <typename S>
concept BlockSearch = PackedSearch<S> && requires(const S& search) {
  search.Sieve();
  { search.CarriesMatch() } -> std::same_as<bool>;
  { S::KeepsSkipping } -> std::convertible_to<bool>;
} &&(!std::same_as<SieveOf<S>, ZipFrom> || requires(const S& search) {
  { search.NextZip() } -> std::same_as<std::uint32_t>;
});

// A record that matches, as a scan that tells the matches by itself gives
// it: what a line is made of, and no more, since every record of a long
// result is gathered as one. The name comes spelled out: the lines made of
// these matches never decode it.
struct WholeMatch {
  // No name in force: no record before had a name of its own (only a ZIP
  // search can match such a record).
  static constexpr std::uint32_t NoSpelling = 0xFFFFFFFF;

  std::uint32_t Zip;
  // The number of the spelling of the name in force (DatabaseView::SpelledNames),
  // or NoSpelling.
  std::uint32_t Spelling;
  const std::uint8_t* Start;  // the header, as in PackedRecord

  std::uint8_t StateIndex() const { return Start[2]; }
};

// A name search whose sieve may have no pairs (a query of one character)
// may take its matches in bulk: with such a sieve, a record matches when a
// byte of the name in force is in the Whole set, which a scan can tell by
// itself for whole blocks at once. When the search wants them
// (WantsWholeMatches) and the view has the spellings and the tables with
// them (DatabaseView::SpelledNames and after), TakeWholeMatches is
// then called with those records only, in stream order, a batch at a time,
// with the values the record-by-record scan would hand on; false stops the
// scan. The chunk-entry handler is called between batches, exactly where it
// would be called between the records one by one.
template <typename S>
concept TakesWholeMatches = BlockSearch<S> && std::same_as<SieveOf<S>, NameSieve> &&
    requires(S& search, const WholeMatch* records, std::size_t count) {
  { search.WantsWholeMatches() } -> std::same_as<bool>;
  { search.TakeWholeMatches(records, count) } -> std::same_as<bool>;
};

// A state search may take its matches in bulk as well: when it wants them
// (WantsWholeMatches) and the view has the state's runs of blocks, the ZIPs
// after each block and the spellings (zipdb/StateMatches.h), TakeWholeMatches
// is called with the records of its state, as for TakesWholeMatches.
template <typename S>
concept TakesStateMatches = BlockSearch<S> && std::same_as<SieveOf<S>, StateByte> &&
    requires(S& search, const WholeMatch* records, std::size_t count) {
  { search.WantsWholeMatches() } -> std::same_as<bool>;
  { search.TakeWholeMatches(records, count) } -> std::same_as<bool>;
};

// The ZIPs of five digits that a ZIP search wants, one bit each: bit
// (z mod 64) of word z / 64 for ZIP z.
struct ZipSet {
  static constexpr std::uint32_t Zips = 100000;
  static constexpr std::size_t WordCount = (Zips + 63) / 64;

  std::uint64_t Words[WordCount];

  bool Holds(std::uint32_t zip) const { return (Words[zip / 64] >> (zip % 64) & 1) != 0; }
  // The first ZIP from `zip` on in the set, or Zips.
  std::uint32_t NextFrom(std::uint32_t zip) const {
    if (zip >= Zips) return Zips;
    std::size_t word = zip / 64;
    std::uint64_t bits = Words[word] & (~std::uint64_t{0} << (zip % 64));
    while (bits == 0) {
      if (++word == WordCount) return Zips;
      bits = Words[word];
    }
    return static_cast<std::uint32_t>(word * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
  }
};

// A ZIP search whose matches depend on the ZIP alone may take them in bulk
// as well: when it wants them (WantsWholeMatches) and the view has the
// block tables and the spellings, the scan asks it once for the set of its
// ZIPs (MatchingZips; a checked stream's ZIPs have at most five digits) and
// calls TakeWholeMatches with the records whose ZIP is in it, as for
// TakesWholeMatches.
template <typename S>
concept TakesZipMatches = BlockSearch<S> && std::same_as<SieveOf<S>, ZipFrom> &&
    requires(S& search, const WholeMatch* records, std::size_t count) {
  { search.WantsWholeMatches() } -> std::same_as<bool>;
  { search.MatchingZips() } -> std::same_as<const ZipSet&>;
  { search.TakeWholeMatches(records, count) } -> std::same_as<bool>;
};

}  // namespace piro
