// The block scan's way to the matches of a ZIP search taken in bulk
// (TakesZipMatches): found in the table of the ZIPs the records have
// (DatabaseView::HeldZips) a word at a time, where the portable scan sums
// and tests every record of the blocks the set reaches
// (scan_detail::ReadZipMatches). Both give the same matches, with the
// chunk-entry handler called before the same ones.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "zipdb/BlockSkips.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"

namespace piro::scan_detail {

// How many of the ZIPs from `from` up to `to` (not included) the view's
// HeldZips holds; `from` is at most `to`.
inline std::uint32_t HeldBetween(const std::uint64_t* held, std::uint32_t from, std::uint32_t to) {
  std::size_t word = from / 64;
  std::uint64_t bits = held[word] & (~std::uint64_t{0} << (from % 64));
  std::uint32_t count = 0;
  for (; word < to / 64; bits = held[++word])
    count += static_cast<std::uint32_t>(std::popcount(bits));
  return count +
         static_cast<std::uint32_t>(std::popcount(bits & ((std::uint64_t{1} << (to % 64)) - 1)));
}

// The matches of a ZIP search taken in bulk (TakesZipMatches), found in
// the ZIPs themselves: the set's words and the view's HeldZips, a word at
// a time, give the matching ZIPs in order. The records of a block are
// those that start in it, and their ZIPs the held ones after the last ZIP
// before the block (DatabaseView::BlockZips): a match's record is the one
// of the number of held ZIPs before it there among the block's starts,
// which come from its record ends (BlockEndBits) as do those with a name
// of their own. The number of the spelling in force is theirs counted from
// the block's NamesBefore. Nothing is read of a block without a match, nor
// of a record that does not match.
// `Bits::Extract(value, mask)`: the bits of `value` where `mask` has its
// set ones, gathered to the low end; `Bits::Deposit(value, mask)`: the low
// bits of `value` spread to where `mask` has them. Inlined into the block
// scan's reader, which has the wide instructions that do each at once.
template <typename Search, typename Bits>
[[gnu::always_inline]] inline bool ReadHeldZipMatches(const DatabaseView& database,
                                                      ChunkEntryHandler handler, Search& search,
                                                      Bits) {
  // Each block adds at most one match for every 4 of its bytes.
  constexpr std::size_t Batch = 128;
  WholeMatch matches[Batch + ZipBlockSize / 4];
  WholeMatch* out = matches;
  const ZipSet& set = search.MatchingZips();
  static_assert(ZipSet::WordCount == HeldZipWords);
  const std::uint64_t* const held = database.HeldZips;
  ChunkEntries chunks(database, handler);
  const std::ptrdiff_t total = database.TotalDataSize;
  const ZipBlockSkips skips = BlockSkipsFor(ZipFrom{}, database);
  struct NextZipIs {
    std::uint32_t Zip;
    std::uint32_t NextZip() const { return Zip; }
  };
  std::ptrdiff_t enterAt = chunks.Next(total);
  const auto take = [&] {
    const auto count = static_cast<std::size_t>(out - matches);
    out = matches;
    return count == 0 || search.TakeWholeMatches(matches, count);
  };

  // The block of the last match, and what the matches after it there are
  // made of.
  std::ptrdiff_t block = -1;
  std::uint32_t last = 0;  // the block's last ZIP
  // `last`, or 0 in a block where a record may enter a chunk: all of its
  // matches take the careful way.
  std::uint32_t fastLast = 0;
  const std::uint8_t* p = database.CheckedStream;
  std::uint64_t starts = 0;
  std::uint64_t named = 0;
  std::uint32_t spellings = 0;  // the number of the spelling in force before the block
  // The number of a match's record among the block's is this plus that of
  // the held ZIPs before the match in its word, modulo 64.
  std::uint32_t heldInBlock = 0;
  for (std::size_t word = 0; word < ZipSet::WordCount; ++word) {
    const std::uint64_t heldBits = held[word];
    for (std::uint64_t found = set.Words[word] & heldBits; found != 0; found &= found - 1) {
      const auto zip = static_cast<std::uint32_t>(word * 64 + __builtin_ctzll(found));
      // The match among the held ZIPs of its word, as its bit.
      const std::uint64_t inWord = Bits::Extract(found & (0 - found), heldBits);
      if (zip > fastLast) [[unlikely]] {
        if (zip > last) {
          // On to the first block whose last ZIP reaches it: some block's
          // does, the ZIP being held.
          const std::ptrdiff_t next = block + 1;
          block = skips.From(next, NextZipIs{zip});
          if (out >= matches + Batch && !take()) return false;
          // Read from the view at each block, not kept: the match loop
          // wants the registers.
          const std::uint32_t* const zips = database.BlockZips;
          const std::uint64_t* const endBits = database.BlockEndBits;
          last = zips[block];
          const std::ptrdiff_t base = block * ZipBlockSize;
          p = database.CheckedStream + base;
          const std::uint64_t ends = endBits[block];
          const std::uint64_t lastStarts = starts;
          // Before the stream, as if a record had just ended.
          starts = (ends << 1) | (block == 0 ? 1 : endBits[block - 1] >> 63);
          // The last record ends on the last byte: no record starts after it.
          if (total - base < ZipBlockSize) starts &= (std::uint64_t{1} << (total - base)) - 1;
          // A record without a name of its own ends 3 bytes after its start.
          const std::uint64_t endsAfter = block + 1 < skips.Blocks ? endBits[block + 1] : 0;
          named = starts & ~((ends >> 3) | (endsAfter << 61));
          spellings = database.NamesBefore[block] - 1;  // NoSpelling before any name
          // The block after the last one's records begin where those end
          // (the matches of a short ZIP prefix fill block after block);
          // elsewhere the held ZIPs are counted from the block's first.
          if (block == next && block != 0) [[likely]] {
            heldInBlock -= static_cast<std::uint32_t>(std::popcount(lastStarts));
          } else {
            const std::uint32_t before = block == 0 ? 0 : zips[block - 1];
            heldInBlock = HeldBetween(held, before + 1, zip) -
                          static_cast<std::uint32_t>(std::countr_zero(inWord));
          }
          fastLast = enterAt < base + ZipBlockSize + MaxRecordBytes ? 0 : last;
        }
        if (fastLast == 0) {
          // Chunks are entered for the first match that reaches into them,
          // after the matches before it were taken.
          const std::uint64_t first =
              Bits::Deposit(std::rotl(inWord, static_cast<int>(heldInBlock % 64)), starts);
          const auto at = static_cast<unsigned>(__builtin_ctzll(first));
          const std::ptrdiff_t end = (p - database.CheckedStream) + at + 3 +
                                     static_cast<std::ptrdiff_t>(NameLength(p + at + 3));
          if (end >= enterAt) {
            if (!take()) return false;
            chunks.Through(end);
            enterAt = chunks.Next(total);
          }
        }
      }
      const std::uint64_t first =
          Bits::Deposit(std::rotl(inWord, static_cast<int>(heldInBlock % 64)), starts);
      // The names of the block's records up to this one.
      const std::uint64_t upTo = first ^ (first - 1);
      const std::uint32_t spelling =
          spellings + static_cast<std::uint32_t>(std::popcount(named & upTo));
      *out++ = {zip, spelling, p + __builtin_ctzll(first)};
    }
    heldInBlock += static_cast<std::uint32_t>(std::popcount(heldBits));
  }
  if (!take()) return false;
  chunks.Finish(total);
  return true;
}

}  // namespace piro::scan_detail
