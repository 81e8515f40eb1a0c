// Where a scan may go on without reading the blocks on the way: from the
// sieve of a search (zipdb/ScanContract.h) and the tables of the view
// (DatabaseView::BlockZips and after), the first block from a given one on
// that could hold a byte of a record the search wants. Plain code: it only
// reads tables; going on there is the skipping loop's part
// (zipdb/CheckedScan.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"

namespace piro {

// For a sieve that tells nothing of where its blocks lie: none is skipped.
struct NoBlockSkips {
  static constexpr bool Skips = false;
};
template <typename Sieve>
NoBlockSkips BlockSkipsFor(const Sieve&, const DatabaseView&) {
  return {};
}

// Whether the skips of a sieve that tells where its blocks lie can pass any
// block over at all in this view: when they cannot, a scan takes its plain
// way, which costs less per block.
template <typename Sieve>
bool MaySkipBlocks(const Sieve&, const DatabaseView&) {
  return true;
}

// ZIPs ascend, and so do the ZIPs after each block: the blocks before the
// first one whose last ZIP reaches the search's next ZIP hold none it
// looks for.
struct ZipBlockSkips {
  static constexpr bool Skips = true;
  const std::uint32_t* Zips;
  std::ptrdiff_t Blocks;

  // The first block from `block` on whose last ZIP is at least
  // search.NextZip(); Blocks when none is.
  template <typename Search>
  std::ptrdiff_t From(std::ptrdiff_t block, const Search& search) const {
    const std::uint32_t zip = search.NextZip();
    if (Zips[block] >= zip) [[likely]]
      return block;
    // Galloping: the next match is most often near, and at worst the steps
    // double up to it and halve back down, some 2 log n reads.
    std::ptrdiff_t below = block;  // Zips[below] < zip
    std::ptrdiff_t step = 1;
    while (below + step < Blocks && Zips[below + step] < zip) {
      below += step;
      step *= 2;
    }
    for (step /= 2; step > 0; step /= 2) {
      if (below + step < Blocks && Zips[below + step] < zip) below += step;
    }
    return below + 1;
  }
};
inline ZipBlockSkips BlockSkipsFor(const ZipFrom&, const DatabaseView& database) {
  return {database.BlockZips, (database.TotalDataSize + ZipBlockSize - 1) / ZipBlockSize};
}

// A state's records start only in the blocks of its runs.
struct StateBlockSkips {
  static constexpr bool Skips = true;
  const std::uint32_t* Run;  // the first run not left behind yet
  const std::uint32_t* End;
  std::ptrdiff_t Blocks;

  // The first block from `block` on within a run; Blocks after the last.
  template <typename Search>
  std::ptrdiff_t From(std::ptrdiff_t block, const Search&) {
    while (Run != End && static_cast<std::ptrdiff_t>(Run[1]) < block) Run += 2;
    if (Run == End) return Blocks;
    return std::max<std::ptrdiff_t>(block, Run[0]);
  }
};
inline StateBlockSkips BlockSkipsFor(const StateByte& sieve, const DatabaseView& database) {
  const std::uint32_t* const runs = database.StateRuns;
  return {runs + 2 * database.StateRunStarts[sieve.StateIndex],
          runs + 2 * database.StateRunStarts[sieve.StateIndex + 1],
          (database.TotalDataSize + ZipBlockSize - 1) / ZipBlockSize};
}

// A name that holds the query holds each of its pairs of consecutive
// characters: only the blocks set in the bitmap of every one of them can
// hold a byte of a record whose own name matches; for a sieve of
// alternatives, only those set in every bitmap of some alternative.
// (A matching name carried into later blocks is the scan's part: it skips
// nothing while the search carries a match.) The bitmaps are ANDed a
// word, 64 blocks, at a time, each alternative's apart and the answers
// ORed, and only as far as the scan gets.
struct NameBlockSkips {
  static constexpr bool Skips = true;
  static constexpr std::size_t MaxBitmaps =
      std::max(NameSieve::MaxQueryPairs, NameSieve::MaxAlternativePairs);
  // The bitmaps of the alternatives one after the other, the ends of each
  // in GroupEnds: the shared pairs are one alternative.
  const std::uint64_t* Bitmaps[MaxBitmaps] = {};
  std::uint8_t GroupEnds[NameSieve::MaxAlternatives] = {};
  std::size_t Groups = 0;
  std::size_t Count = 0;  // 0: every block may hold a match
  std::ptrdiff_t Blocks = 0;
  std::ptrdiff_t Words = 0;  // 0: no block can hold one
  std::ptrdiff_t Word = -1;  // the word of blocks ANDed last, `Set`
  std::uint64_t Set = 0;

  // The first block from `block` on set in every bitmap of some
  // alternative; Blocks when none is.
  template <typename Search>
  std::ptrdiff_t From(std::ptrdiff_t block, const Search&) {
    if (Count == 0) return block;
    std::ptrdiff_t word = block / 64;
    if (word != Word) {
      if (word >= Words) return Blocks;
      Word = word;
      Set = AndOf(word);
    }
    std::uint64_t set = Set & (~std::uint64_t{0} << (block % 64));
    while (set == 0) {
      if (++word >= Words) return Blocks;
      Word = word;
      Set = set = AndOf(word);
    }
    return word * 64 + __builtin_ctzll(set);
  }

  // About how many blocks may hold a match, from every `every`th word of
  // blocks alone: a few dozen instructions a word ANDed.
  std::ptrdiff_t SampledSets(std::ptrdiff_t every) const {
    if (Count == 0) return Blocks;
    std::ptrdiff_t sets = 0;
    for (std::ptrdiff_t word = 0; word < Words; word += every) sets += std::popcount(AndOf(word));
    return sets * every;
  }

  // Whether block `block` may hold a match. Bit by bit: most blocks asked
  // about fail the first pair.
  bool Sets(std::ptrdiff_t block) const {
    if (Count == 0) return true;
    if (Words == 0) return false;
    const std::ptrdiff_t word = block / 64;
    const auto bit = static_cast<unsigned>(block % 64);
    const auto set = [&](const std::uint64_t* bitmap) { return (bitmap[word] >> bit & 1) != 0; };
    if (Groups == 1) return std::all_of(Bitmaps, Bitmaps + Count, set);
    const std::uint64_t* const* bitmap = Bitmaps;
    for (std::size_t g = 0; g < Groups; ++g) {
      const std::uint64_t* const* const end = Bitmaps + GroupEnds[g];
      while (bitmap != end && set(*bitmap)) ++bitmap;
      if (bitmap == end) return true;
      bitmap = end;
    }
    return false;
  }

 private:
  // Most words of blocks come to nothing after a few pairs.
  std::uint64_t AndOf(std::ptrdiff_t word) const {
    if (Groups == 1) {
      std::uint64_t set = Bitmaps[0][word];
      for (std::size_t i = 1; i < Count && set != 0; ++i) set &= Bitmaps[i][word];
      return set;
    }
    std::uint64_t any = 0;
    const std::uint64_t* const* bitmap = Bitmaps;
    for (std::size_t g = 0; g < Groups; ++g) {
      const std::uint64_t* const* const end = Bitmaps + GroupEnds[g];
      std::uint64_t set = (*bitmap)[word];
      while (++bitmap != end && set != 0) set &= (*bitmap)[word];
      any |= set;
      bitmap = end;
    }
    return any;
  }

  friend NameBlockSkips BlockSkipsFor(const NameSieve& sieve, const DatabaseView& database);
  // Appends the bitmaps of `pairs` as one alternative, unless a pair has
  // none: no name holds it, and no block is set for the alternative.
  void Add(const std::uint16_t* pairs, std::size_t count, const DatabaseView& database) {
    const std::uint16_t* const keys = database.NamePairs;
    const std::uint16_t* const keysEnd = keys + database.NamePairCount;
    const std::size_t from = Count;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint16_t* const key = std::lower_bound(keys, keysEnd, pairs[i]);
      if (key == keysEnd || *key != pairs[i]) {
        Count = from;
        return;
      }
      Bitmaps[Count++] = database.NamePairBlocks + (key - keys) * Words;
    }
    GroupEnds[Groups++] = static_cast<std::uint8_t>(Count);
  }
};
// A query of one character has no pair, and the byte that holds it alone
// tells its blocks (the block scan's filter); a view may have no index.
inline bool MaySkipBlocks(const NameSieve& sieve, const DatabaseView& database) {
  return database.NamePairBlocks != nullptr && sieve.HasPairs;
}
inline NameBlockSkips BlockSkipsFor(const NameSieve& sieve, const DatabaseView& database) {
  NameBlockSkips skips;
  if (database.NamePairBlocks == nullptr) return skips;
  if (sieve.QueryPairCount == 0 && sieve.AlternativeCount == 0) return skips;
  skips.Blocks = (database.TotalDataSize + ZipBlockSize - 1) / ZipBlockSize;
  skips.Words = NamePairWords(database.TotalDataSize);
  if (sieve.QueryPairCount != 0) {
    skips.Add(sieve.QueryPairs, sieve.QueryPairCount, database);
  } else {
    for (std::size_t a = 0; a < sieve.AlternativeCount; ++a) {
      const NameSieve::Alternative& alternative = sieve.Alternatives[a];
      // An alternative without pairs may lie in any block.
      if (alternative.PairCount == 0) return NameBlockSkips{};
      skips.Add(alternative.Pairs, alternative.PairCount, database);
    }
  }
  // No alternative is left: neither does any name hold the query. No word
  // to AND, so From skips every block.
  if (skips.Groups == 0) {
    skips.Count = 1;
    skips.Words = 0;
  }
  return skips;
}

// Whether a scan of `search` over this view goes from block to block by the
// skips: the sieve tells where its blocks lie, the view has the tables to go
// on anywhere, and the skips can pass a block over.
template <typename Search>
bool SkipsBlocks(const Search& search, const DatabaseView& database) {
  if constexpr (decltype(BlockSkipsFor(search.Sieve(), database))::Skips) {
    return database.BlockZips != nullptr && database.BlockLastEnds != nullptr &&
           MaySkipBlocks(search.Sieve(), database);
  } else {
    return false;
  }
}

}  // namespace piro
