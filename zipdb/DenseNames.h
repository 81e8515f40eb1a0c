// A checked stream read for a name search whose blocks come thick, with
// the wide instructions: where the name pair index lets through a good
// share of the blocks (a query of a few common letters: ILL, TON),
// the block scan reads them so rather than by the skipping scan.
//
// Record by record, each record's start waits for the end of the one
// before, found from its name bytes, and most records then only tell the
// search that their name does not match. Here a block's record ends come
// at once from the view's table of them (DatabaseView::BlockEndBits), and
// which records carry a name that could match at all from a few additions
// over the block's bit masks, as the block scan's bulk reading finds its
// matches (Walker::ReadWholeMatches): a name with no byte of the sieve's Whole, nor one of its
// Begins right followed by one of its Follows, matches no pattern. Only the records of the other
// names are handed on, to be judged by the search as the skipping scan hands them on; the loop over
// the block's records only sums their ZIPs and gathers those, without a branch on them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "zipdb/BlockSkips.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"
#include "zipdb/WideBytes.h"

namespace piro {

// The share of blocks let through (one in this many) from which
// ReadsDenseNames chooses ReadNamesInForce. Measured: from a third on,
// the reading takes at most 6 per cent more instructions than the
// skipping scan and 4 to 11 per cent less time (VILLE, TON, ILL); at one
// in 12 (EST, SPRING) 2 to 3 per cent less time, but an eighth more
// instructions.
inline constexpr std::ptrdiff_t DenseShare = 3;

namespace block_detail {

// Whether the 0-terminated name at `name` may match by `sieve`, as the
// block reading tells it.
inline bool MayMatch(const NameSieve& sieve, const std::uint8_t* name) {
  for (; *name != 0; ++name) {
    if (sieve.Whole.Holds(name[0]) || (sieve.Begins.Holds(name[0]) && sieve.Follows.Holds(name[1])))
      return true;
  }
  return false;
}

}  // namespace block_detail

// Whether a name search over this view, whose pairs let `skips` through
// (BlockSkipsFor its pair sieve), is better read by the block scan's
// ReadNamesInForce than by the skipping scan: this build has the block
// scan, the view has the record ends of each block, and the pair index
// lets through about one block in DenseShare or more. Reading names that
// way costs more instructions a block let through, but the records need
// not wait on each other; with fewer blocks the skipping scan's few reads
// take less time.
inline bool ReadsDenseNames(const NameBlockSkips& skips, const DatabaseView& database) {
  if (!PIRO_BLOCK_SCAN || database.BlockEndBits == nullptr) return false;
  // Each 8th word of blocks tells the share well enough: either way gives
  // the search the same matches.
  return skips.Count != 0 && skips.SampledSets(8) * DenseShare >= skips.Blocks;
}

#if PIRO_BLOCK_SCAN

namespace block_detail {

// The records from the one at `p` on whose name in force may match by
// `sieve` (MayMatch), in order, with the values the scan of every record
// gives them; the ZIP and the name in force before `p` given. Blocks that
// `skips` passes over while no name that may match is in force are jumped
// over unread, as the skipping scan jumps. The chunk-entry handler is
// called as the skipping scan calls it: before the first record handed on
// that reaches into each chunk, and for the rest at the end.
template <typename Search>
[[gnu::noinline]] PIRO_WIDE bool ReadNamesInForce(const DatabaseView& database,
                                                  const ChunkEntries& entered, Search search,
                                                  NameBlockSkips skips, const std::uint8_t* p,
                                                  std::uint32_t zip,
                                                  const std::uint8_t* nameRecord) {
  const NameSieve& sieve = search.Sieve();
  const std::uint8_t* const begin = database.CheckedStream;
  const std::ptrdiff_t total = database.TotalDataSize;
  ChunkEntries chunks = entered;
  const WideSet whole(sieve.Whole);
  const WideSet begins(sieve.Begins);
  const WideSet follows(sieve.Follows);
  const std::ptrdiff_t blocks = (total + ZipBlockSize - 1) / ZipBlockSize;
  const std::uint64_t* const endBits = database.BlockEndBits;
  std::ptrdiff_t enterAt = chunks.Next(total);
  const std::uint8_t* named = nameRecord;
  // Each block adds at most one record for every 4 of its bytes.
  PackedRecord shown[ZipBlockSize / 4];
  while (p < begin + total) {
    // From the record at p, which may start anywhere in its block: the
    // bits of the records before it are left out, and the carries say only
    // whether the name in force before it may match.
    std::ptrdiff_t block = (p - begin) / ZipBlockSize;
    std::uint64_t left = ~(~std::uint64_t{0} << ((p - begin) % ZipBlockSize));
    // Before the stream, as if a record had just ended.
    std::uint64_t endsBefore = block == 0 ? std::uint64_t{1} << 63 : endBits[block - 1];
    unsigned char inCarry = 0;
    unsigned char inForceCarry = named != nullptr && MayMatch(sieve, named + 3);
    std::uint64_t beginsBefore = 0;  // the block before ended on a name byte of Begins
    const std::uint8_t* next = p;    // the start of the next record
    std::ptrdiff_t jumpTo = blocks;  // where to go on when the loop ends
    for (; block < blocks; ++block) {
      const std::uint8_t* const b = begin + block * ZipBlockSize;
      const std::uint64_t ends = endBits[block];
      const auto after = [&](int n) { return (ends << n) | (endsBefore >> (64 - n)); };
      // The 3 header bytes of a record follow the end of the one before,
      // and a record without a name of its own ends on the byte after them.
      const std::uint64_t header = after(1) | after(2) | after(3);
      const std::uint64_t marks = ends & ~after(4) & ~left;
      endsBefore = ends;
      // Lambdas would not take the wide instructions' target: plain code.
      const WideBytes low = ReadyBytes(b);
      const WideBytes high = ReadyBytes(b + 32);
      const std::uint64_t names = ~ends & ~header & ~left;
      const std::uint64_t beginning = ~Bits(begins.Outside(low), begins.Outside(high)) & names;
      const std::uint64_t following = ~Bits(follows.Outside(low), follows.Outside(high)) & names;
      const std::uint64_t in = (~Bits(whole.Outside(low), whole.Outside(high)) & names) |
                               (following & ((beginning << 1) | beginsBefore));
      beginsBefore = beginning >> 63;
      // A name byte that may match carries up to its record's end; a
      // record with a name of its own that has one carries through the
      // records after it up to the next such record that has none.
      const std::uint64_t reached = AddWithCarry(~ends, in, inCarry);
      const std::uint64_t holding = reached & marks;
      const std::uint64_t other = marks & ~holding;
      const std::uint64_t filled = AddWithCarry(~other, holding, inForceCarry);
      const std::uint64_t ending = ends & ~left;
      const std::uint64_t wanted = ending & ~other & (~filled | holding);
      left = 0;
      // Only the records up to the last one handed on are summed one by
      // one; the ZIP after the others comes from the table.
      const std::uint64_t summed = wanted == 0 ? 0 : ~std::uint64_t{0} >> __builtin_clzll(wanted);
      std::size_t count = 0;
      for (std::uint64_t e = ending & summed; e != 0; e &= e - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(e));
        zip += static_cast<std::uint32_t>(next[0] | next[1] << 8);
        const auto length = static_cast<std::size_t>(b + bit - next - 3);
        named = marks >> bit & 1 ? next : named;
        shown[count] = {zip, next, length, named};
        count += wanted >> bit & 1;
        next = b + bit + 1;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const PackedRecord& record = shown[i];
        // The record's 0 is its last byte.
        const std::ptrdiff_t last =
            record.Start - begin + 3 + static_cast<std::ptrdiff_t>(record.NameLength);
        if (last >= enterAt) [[unlikely]] {
          chunks.Through(last);
          enterAt = chunks.Next(total);
        }
        if (!search(record)) return false;
      }
      if ((ending & ~summed) != 0) {
        const auto lastEnd = static_cast<unsigned>(63 - __builtin_clzll(ending));
        next = b + lastEnd + 1;
        if (next >= begin + total) break;
        zip = database.BlockZips[block];
        if (lastEnd != 63) zip -= static_cast<std::uint32_t>(next[0] | next[1] << 8);
        // The name in force after them cannot match (its records would be
        // handed on), and no record that carries it is: it is not needed.
      }
      // No name that may match is in force: on at the next block the skips
      // let through, if that is not the next one.
      if (inForceCarry == 0 && block + 1 < blocks) {
        jumpTo = skips.From(block + 1, search);
        if (jumpTo != block + 1) break;
        jumpTo = blocks;
      }
    }
    if (jumpTo >= blocks) break;
    // The first record with a byte in the block jumped to follows the last
    // end in the block before it.
    const std::ptrdiff_t from =
        (jumpTo - 1) * ZipBlockSize + database.BlockLastEnds[jumpTo - 1] + 1;
    p = begin + from;
    zip = database.BlockZips[jumpTo - 1];
    if (from < jumpTo * ZipBlockSize) zip -= static_cast<std::uint32_t>(p[0] | p[1] << 8);
    const std::uint32_t force = database.BlockNames[jumpTo];
    named = force == NoNameRecord ? nullptr : begin + force;
  }
  chunks.Finish(total);
  return true;
}

}  // namespace block_detail

#endif  // PIRO_BLOCK_SCAN

}  // namespace piro
