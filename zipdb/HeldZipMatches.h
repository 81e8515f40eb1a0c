// The block scan's way to the matches of a ZIP search taken in bulk
// (TakesZipMatches): found in the tables of the ZIPs the records have
// (DatabaseView::HeldZips and ZipWords) a word at a time, where the
// portable scan sums and tests every record of the blocks the set reaches
// (scan_detail::ReadZipMatches). Both give the same matches, with the
// chunk-entry handler called before the same ones.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/ScanContract.h"

namespace piro::scan_detail {

// The matches of a ZIP search taken in bulk (TakesZipMatches), found in
// the ZIPs themselves: the set's words and the view's HeldZips, a word at
// a time, give the matching ZIPs in order. ZIPs ascend from record to
// record, so the record of a match is the one of the number of ZIPs held
// up to its own (DatabaseView::RecordStarts), and the number of its
// spelling in force that of the ZIPs up to it whose records have a name
// of their own: both counted from the word's (ZipWords). No block is
// read, nor any record that does not match: of those that do, the lines
// read the state byte.
// Inlined into the block scan's reader, whose target has the instruction
// that counts a word's bits.
template <typename Search>
[[gnu::always_inline]] inline bool ReadHeldZipMatches(const DatabaseView& database,
                                                      ChunkEntryHandler handler, Search& search) {
  constexpr std::size_t Batch = 128;
  // A word adds at most 64 matches.
  WholeMatch matches[Batch + 64];
  WholeMatch* out = matches;
  const ZipSet& set = search.MatchingZips();
  static_assert(ZipSet::WordCount == HeldZipWords);
  const std::uint64_t* const held = database.HeldZips;
  const ZipWord* const words = database.ZipWords;
  const std::uint32_t* const starts = database.RecordStarts;
  const std::uint8_t* const stream = database.CheckedStream;
  ChunkEntries chunks(database, handler);
  const std::ptrdiff_t total = database.TotalDataSize;
  std::ptrdiff_t enterAt = chunks.Next(total);
  // A record that starts before this ends before the first chunk not
  // entered yet: only the matches from here on may have to enter one.
  const auto carefulFrom = [&] {
    return static_cast<std::uint32_t>(std::max<std::ptrdiff_t>(enterAt - MaxRecordBytes + 1, 0));
  };
  std::uint32_t careful = carefulFrom();
  const auto take = [&] {
    const auto count = static_cast<std::size_t>(out - matches);
    out = matches;
    return count == 0 || search.TakeWholeMatches(matches, count);
  };

  for (std::size_t word = 0; word < ZipSet::WordCount; ++word) {
    const std::uint64_t heldBits = held[word];
    std::uint64_t found = set.Words[word] & heldBits;
    if (found != 0) {
      if (out >= matches + Batch && !take()) return false;
      const ZipWord& counts = words[word];
      const std::uint64_t namedBits = counts.Named;
      // Where the records of the word's ZIPs start, and the names before
      // them less one: with a match's own ZIP counted, the number of its
      // spelling (NoSpelling before any name).
      const std::uint32_t* const wordStarts = starts + counts.RecordsBefore;
      const std::uint32_t names = counts.NamesBefore - 1;
      const auto zips = static_cast<std::uint32_t>(word * 64);
      // Where the record of the last ZIP of `upTo` starts.
      const auto startOf = [&](std::uint64_t upTo) {
        return wordStarts[std::popcount(heldBits & upTo) - 1];
      };
      // The match of the lowest bit of `found`, whose ZIPs up to it are
      // `upTo` and whose record starts at `at`.
      const auto put = [&](std::uint64_t upTo, std::uint32_t at) {
        *out++ = {zips + static_cast<std::uint32_t>(std::countr_zero(found)),
                  names + static_cast<std::uint32_t>(std::popcount(namedBits & upTo)), stream + at};
        found &= found - 1;
      };
      // Only the matches of a word whose last record may reach into a
      // chunk not entered yet are checked.
      if (startOf(heldBits) < careful) [[likely]] {
        do {
          const std::uint64_t upTo = found ^ (found - 1);
          put(upTo, startOf(upTo));
        } while (found != 0);
      } else {
        do {
          const std::uint64_t upTo = found ^ (found - 1);
          const std::uint32_t at = startOf(upTo);
          // Chunks are entered for the first match that reaches into them,
          // after the matches before it were taken.
          const std::ptrdiff_t end =
              at + 3 + static_cast<std::ptrdiff_t>(NameLength(stream + at + 3));
          if (end >= enterAt) {
            if (!take()) return false;
            chunks.Through(end);
            enterAt = chunks.Next(total);
            careful = carefulFrom();
          }
          put(upTo, at);
        } while (found != 0);
      }
    }
  }
  if (!take()) return false;
  chunks.Finish(total);
  return true;
}

}  // namespace piro::scan_detail
