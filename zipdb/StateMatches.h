// The matches of a state search taken in bulk (TakesStateMatches), for a
// view with the state's runs of blocks, the ZIPs after each block and the
// spellings: only the blocks of the state's runs are read, a block's
// records being those that start in it, their starts and whether they have
// a name of their own taken from the block's record ends, so that no name
// byte is looked at. Plain code: a record's state is one byte, tested
// without a branch.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"

namespace piro {

// Whether the view has what ReadStateMatches reads.
inline bool HasStateMatches(const DatabaseView& database) {
  return database.CheckedStream != nullptr && database.BlockZips != nullptr &&
         database.StateRuns != nullptr && database.StateRunStarts != nullptr &&
         database.SpelledNames != nullptr && database.NamesBefore != nullptr &&
         database.BlockEndBits != nullptr;
}

// Calls search.TakeWholeMatches with the records of the search's state, in
// order, a batch at a time, until it returns false; false when it did. The
// chunk-entry handler is called between batches where the skipping scan
// calls it between the records one by one: for chunk k before the first
// record of the state's blocks that reaches into it, and for the rest at
// the end. Kept out of line: the loop lives in registers of its own.
template <typename Search>
requires TakesStateMatches<Search>
[[gnu::noinline]] bool ReadStateMatches(const DatabaseView& database, ChunkEntryHandler handler,
                                        Search search) {
  // Each block adds at most one record for every 4 of its bytes.
  constexpr std::size_t Batch = 128;
  WholeMatch matches[Batch + ZipBlockSize / 4];
  std::size_t count = 0;
  const std::uint8_t state = search.Sieve().StateIndex;
  ChunkEntries chunks(database, handler);
  const std::uint8_t* const begin = database.CheckedStream;
  const std::ptrdiff_t total = database.TotalDataSize;
  const std::ptrdiff_t blocks = (total + ZipBlockSize - 1) / ZipBlockSize;
  const std::uint64_t* const endBits = database.BlockEndBits;
  const std::uint32_t* const runsEnd = database.StateRuns + 2 * database.StateRunStarts[state + 1];
  std::ptrdiff_t enterAt = chunks.Next(total);
  for (const std::uint32_t* run = database.StateRuns + 2 * database.StateRunStarts[state];
       run != runsEnd; run += 2) {
    for (std::ptrdiff_t block = run[0]; block <= static_cast<std::ptrdiff_t>(run[1]); ++block) {
      const std::ptrdiff_t base = block * ZipBlockSize;
      const std::uint8_t* const p = begin + base;
      const std::uint64_t ends = endBits[block];
      // Before the stream, as if a record had just ended.
      std::uint64_t starts = (ends << 1) | (block == 0 ? 1 : endBits[block - 1] >> 63);
      // The last record ends on the last byte: no record starts after it.
      if (total - base < ZipBlockSize) starts &= (std::uint64_t{1} << (total - base)) - 1;
      // A record without a name of its own ends 3 bytes after its start.
      const std::uint64_t endsAfter = block + 1 < blocks ? endBits[block + 1] : 0;
      const std::uint64_t named = starts & ~((ends >> 3) | (endsAfter << 61));
      std::uint32_t zip = block == 0 ? 0 : database.BlockZips[block - 1];
      std::uint32_t spelling = database.NamesBefore[block] - 1;  // NoSpelling before any name
      // Every record is gathered, and kept when it is of the state: in the
      // blocks where two states meet, which it is follows no pattern.
      const auto gather = [&](const std::uint8_t* record, unsigned bit) {
        zip += static_cast<std::uint32_t>(record[0] | record[1] << 8);
        spelling += static_cast<std::uint32_t>(named >> bit & 1);
        matches[count] = {zip, spelling, record};
        count += record[2] == state ? 1 : 0;
      };
      // Chunks are entered for the first record that reaches into them,
      // after the matches before it were taken: in a few blocks only.
      if (enterAt >= base + ZipBlockSize + scan_detail::MaxRecordBytes) [[likely]] {
        for (; starts != 0; starts &= starts - 1) {
          const auto bit = static_cast<unsigned>(std::countr_zero(starts));
          gather(p + bit, bit);
        }
      } else {
        for (; starts != 0; starts &= starts - 1) {
          const auto bit = static_cast<unsigned>(std::countr_zero(starts));
          const std::ptrdiff_t end =
              base + bit + 3 + static_cast<std::ptrdiff_t>(PackedNameLength(p + bit + 3));
          if (end >= enterAt) {
            if (count != 0 && !search.TakeWholeMatches(matches, count)) return false;
            count = 0;
            chunks.Through(end);
            enterAt = chunks.Next(total);
          }
          gather(p + bit, bit);
        }
      }
      if (count >= Batch) {
        if (!search.TakeWholeMatches(matches, count)) return false;
        count = 0;
      }
    }
  }
  if (count != 0 && !search.TakeWholeMatches(matches, count)) return false;
  chunks.Finish(total);
  return true;
}

}  // namespace piro
