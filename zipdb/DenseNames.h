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
// matches (Walker::ReadWholeMatches): a name with no byte of the sieve's
// Whole, nor one of its Begins right followed by one of its Follows,
// matches no pattern. Only the records of the other names are handed on,
// to be judged by the search as the skipping scan hands them on; their
// ZIPs, names in force and spellings come from the block tables and the
// deltas of the records before them in their block, so the records after
// the last of them in a block are never looked at.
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
// ReadsDenseNames chooses ReadNamesInForce. Measured against the skipping
// scan: a quarter to a third fewer instructions and 3 to 7 per cent less
// time from one in 16 on (EST, SPRING, PARK about even); at one in 60
// (HAVEN) a fifth fewer instructions but 3 per cent more time, and from
// one in 120 (JUAN) more instructions too.
inline constexpr std::ptrdiff_t DenseShare = 16;

// Whether a name search over this view, whose pairs let `skips` through
// (BlockSkipsFor its pair sieve), is better read by the block scan's
// ReadNamesInForce than by the skipping scan: this build has the block
// scan, the view has the record ends of each block and the count of the
// names before it, and the pair index lets through about one block in
// DenseShare or more. Reading names that way costs more instructions a
// block let through and far fewer a record, and the records need not
// wait on each other; with fewer blocks the skipping scan's few reads
// take less time.
inline bool ReadsDenseNames(const NameBlockSkips& skips, const DatabaseView& database) {
  if (!PIRO_BLOCK_SCAN || database.BlockEndBits == nullptr || database.NamesBefore == nullptr)
    return false;
  // Each 8th word of blocks tells the share well enough: either way gives
  // the search the same matches.
  return skips.Count != 0 && skips.SampledSets(8) * DenseShare >= skips.Blocks;
}

#if PIRO_BLOCK_SCAN

namespace block_detail {

// Where the record that ends on byte `bit` of a block with the record ends
// `ends` starts, from the block's first byte: after the end before it, or
// in the block before, whose ends are `before`, after the last of them.
inline std::ptrdiff_t RecordStart(std::uint64_t ends, unsigned bit, std::uint64_t before) {
  const std::uint64_t below = ends & ((std::uint64_t{1} << bit) - 1);
  return below != 0 ? 64 - __builtin_clzll(below)
                    : -static_cast<std::ptrdiff_t>(__builtin_clzll(before));
}

// The records whose name in force may match by the search's sieve (a
// byte of Whole, or one of Begins right followed by one of Follows), in
// order, with the values the scan of every record gives them; to a
// search that TakesSpellings, with the number of the spelling of that
// name too. Blocks that `skips` passes over while no name that may match
// is in force are jumped over unread, as the skipping scan jumps. No name
// in force after them can match: one that holds the query has every block
// it has a byte in let through, so the records that carry a name of the
// blocks passed over are not handed on. The chunk-entry handler is called
// as the skipping scan calls it: before the first record handed on that
// reaches into each chunk, and for the rest at the end.
template <typename Search>
[[gnu::noinline]] PIRO_WIDE bool ReadNamesInForce(const DatabaseView& database,
                                                  const ChunkEntries& entered, Search search,
                                                  NameBlockSkips skips) {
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
  const auto delta = [](const std::uint8_t* record) {
    return static_cast<std::uint32_t>(record[0] | record[1] << 8);
  };
  std::ptrdiff_t from = 0;  // the first record to read
  for (;;) {
    // From the record at `from`, which may start anywhere in its block,
    // and no name in force before it may match. The name bytes of the
    // records before it are left out; the records themselves need not
    // be: their ends lie before every name byte left in, so none of them
    // holds, and none is wanted.
    std::ptrdiff_t block = from / ZipBlockSize;
    std::uint64_t left = ~(~std::uint64_t{0} << (from % ZipBlockSize));
    // Before the stream, as if a record had just ended.
    std::uint64_t endsBefore = block == 0 ? std::uint64_t{1} << 63 : endBits[block - 1];
    unsigned char inCarry = 0;
    unsigned char inForceCarry = 0;
    std::uint64_t beginsBefore = 0;  // the block before ended on a name byte of Begins
    std::ptrdiff_t jumpTo = blocks;  // where to go on when the loop ends
    for (; block < blocks; ++block) {
      const std::uint8_t* const b = begin + block * ZipBlockSize;
      const std::uint64_t ends = endBits[block];
      const std::uint64_t before = endsBefore;
      const auto after = [&](int n) { return (ends << n) | (before >> (64 - n)); };
      // The 3 header bytes of a record follow the end of the one before,
      // and a record without a name of its own ends on the byte after them.
      const std::uint64_t header = after(1) | after(2) | after(3);
      const std::uint64_t marks = ends & ~after(4);
      endsBefore = ends;
      // Lambdas would not take the wide instructions' target: plain code.
      const WideBytes low = ReadyBytes(b);
      const WideBytes high = ReadyBytes(b + 32);
      const std::uint64_t names = ~ends & ~header & ~left;
      const std::uint64_t beginning = ~Bits(begins.Outside(low), begins.Outside(high)) & names;
      const std::uint64_t pairs = ~Bits(follows.Outside(low), follows.Outside(high)) & names &
                                  ((beginning << 1) | beginsBefore);
      beginsBefore = beginning >> 63;
      const std::uint64_t in = (~Bits(whole.Outside(low), whole.Outside(high)) & names) | pairs;
      // A name byte that may match carries up to its record's end; a
      // record with a name of its own that has one carries through the
      // records after it up to the next such record that has none.
      const std::uint64_t reached = AddWithCarry(~ends, in, inCarry);
      const std::uint64_t holding = reached & marks;
      const std::uint64_t other = marks & ~holding;
      const std::uint64_t filled = AddWithCarry(~other, holding, inForceCarry);
      const std::uint64_t wanted = ends & ~other & (~filled | holding);
      left = 0;
      if (wanted != 0) [[unlikely]] {
        // The ZIP of a record is the ZIP before the block and the deltas
        // of the records that start in it up to this one; the records
        // after the last one handed on are not summed.
        std::uint32_t zip = block == 0 ? 0 : database.BlockZips[block - 1];
        std::uint64_t unsummed = (ends << 1) | (before >> 63);  // the starts in the block
        const std::uint32_t namesBefore = database.NamesBefore[block];
        for (std::uint64_t w = wanted; w != 0; w &= w - 1) {
          const auto bit = static_cast<unsigned>(__builtin_ctzll(w));
          const std::ptrdiff_t start = RecordStart(ends, bit, before);
          const std::uint64_t upTo = start < 0 ? 0 : unsummed & ((std::uint64_t{2} << start) - 1);
          for (std::uint64_t s = upTo; s != 0; s &= s - 1) zip += delta(b + __builtin_ctzll(s));
          unsummed &= ~upTo;
          // The name in force: the last record up to this one with a name
          // of its own that ends in the block, or the one before the block's
          // first record.
          const std::uint64_t marksUpTo = marks & ((std::uint64_t{2} << bit) - 1);
          const std::uint8_t* nameRecord;
          std::uint32_t spelling;
          if (marksUpTo != 0) {
            const auto mark = static_cast<unsigned>(63 - __builtin_clzll(marksUpTo));
            nameRecord = b + RecordStart(ends, mark, before);
            // A record that reaches in from the block before started
            // before the block: namesBefore counts it.
            const std::uint64_t reachingIn = marks & ends & (0 - ends) & ((before >> 63) - 1);
            spelling = namesBefore + static_cast<std::uint32_t>(__builtin_popcountll(marksUpTo) -
                                                                (reachingIn != 0) - 1);
          } else {
            const std::uint32_t force = database.BlockNames[block];
            nameRecord = force == NoNameRecord ? nullptr : begin + force;
            spelling = namesBefore - 1;
          }
          const PackedRecord record{zip, b + start, static_cast<std::size_t>(bit - start - 3),
                                    nameRecord};
          // The record's 0 is its last byte.
          const std::ptrdiff_t last = block * ZipBlockSize + bit;
          if (last >= enterAt) [[unlikely]] {
            chunks.Through(last);
            enterAt = chunks.Next(total);
          }
          if constexpr (TakesSpellings<Search>) {
            if (!search(record, spelling)) return false;
          } else {
            if (!search(record)) return false;
          }
        }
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
    from = (jumpTo - 1) * ZipBlockSize + database.BlockLastEnds[jumpTo - 1] + 1;
  }
  chunks.Finish(total);
  return true;
}

}  // namespace block_detail

#endif  // PIRO_BLOCK_SCAN

}  // namespace piro
