// Every record of a checked stream with its spellings, in order, each with
// the name in force spelled out, for a reader that writes every record whole
// (the export). The record ends come from the block bits and the names from
// their spellings, so no name byte is looked at, let alone decoded; the
// chunk-entry handler is called exactly as the record cursor calls it. The
// stream being well formed is what makes this right: any other view goes
// through RecordCursor.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Bytes that may be read from SpelledRecord::Name: a whole spelling and the
// padding after the last, so that a name is copied in two fixed steps.
inline constexpr std::size_t SpelledNameReadable = NameCapacity + SpelledNamePadding;
static_assert(SpelledNameReadable == 32 && sizeof NameBlanks >= SpelledNameReadable);

// A record as the record cursor decodes it, the name in its spelling.
struct SpelledRecord {
  std::uint32_t Zip;
  std::uint8_t StateIndex;
  // The name in force: NameLength characters, then blanks up to
  // NameCapacity; SpelledNameReadable bytes from here may be read.
  const char* Name;
  std::size_t NameLength;
};

// Whether the view has what ScanSpelledRecords reads.
inline bool HasSpelledRecords(const DatabaseView& database) {
  return database.CheckedStream != nullptr && database.SpelledNames != nullptr &&
         database.BlockEndBits != nullptr && database.SpelledLengths != nullptr;
}

// The number of the spelling of the record at `record`, one with a name of
// its own, in a view that HasSpelledRecords: from the block tables alone,
// for a reader that has the record but not the names before it counted.
// Those before its block are NamesBefore's; in its block, the records that
// start before it, each one's end being past its header (bit s + 3 of the
// ends clear for a start s) when it has name bytes. All of them end before
// `record`, so within the block.
inline std::size_t SpellingNumber(const DatabaseView& database, const std::uint8_t* record) {
  constexpr auto BlockBytes = static_cast<std::size_t>(ZipBlockSize);
  const auto offset = static_cast<std::size_t>(record - database.CheckedStream);
  const std::size_t block = offset / BlockBytes;
  const std::uint64_t ends = database.BlockEndBits[block];
  // A record starts on the block's first byte when the block before ends on
  // its last one; the stream's first record starts the first block.
  const std::uint64_t startsFirst = block == 0 ? 1 : database.BlockEndBits[block - 1] >> 63;
  const std::uint64_t starts = (ends << 1) | startsFirst;
  const std::uint64_t before = (std::uint64_t{1} << (offset % BlockBytes)) - 1;
  // Counted in place: without the processor's own count, std::popcount is
  // a call, and the caller's registers spill around it.
  std::uint64_t n = starts & ~(ends >> 3) & before;
  n -= n >> 1 & 0x5555555555555555ull;
  n = (n & 0x3333333333333333ull) + (n >> 2 & 0x3333333333333333ull);
  n = (n + (n >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return database.NamesBefore[block] + static_cast<std::size_t>(n * 0x0101010101010101ull >> 56);
}

// Calls visit(const SpelledRecord&) for every record of a view that
// HasSpelledRecords, in order, until it returns false; false when it did.
// The handler is called for chunk k before the first record with a byte in
// it, and for the empty chunks left at the end, as RecordCursor calls it.
// Kept out of line: inlined into a large caller, the loop loses the
// registers it lives in.
template <typename Visitor>
[[gnu::noinline]] bool ScanSpelledRecords(const DatabaseView& database, ChunkEntryHandler handler,
                                          Visitor visit) {
  const std::uint8_t* const stream = database.CheckedStream;
  const std::ptrdiff_t total = database.TotalDataSize;
  const std::ptrdiff_t blocks = (total + ZipBlockSize - 1) / ZipBlockSize;
  const std::uint64_t* const endBits = database.BlockEndBits;
  ChunkEntries chunks(database, handler);
  std::ptrdiff_t nextChunk = chunks.Next(total);  // the first byte of a chunk not entered
  // Records with name bytes so far: the last of them has the name in force,
  // its spelling the one before this number. Before the first, the cursor's
  // name is empty.
  std::size_t named = 0;
  SpelledRecord record{0, 0, NameBlanks, 0};
  std::ptrdiff_t start = 0;
  for (std::ptrdiff_t block = 0; block < blocks; ++block) {
    for (std::uint64_t ends = endBits[block]; ends != 0; ends &= ends - 1) {
      const std::ptrdiff_t end =
          block * ZipBlockSize + static_cast<unsigned>(std::countr_zero(ends));
      // The cursor reads a record's 0 too before handing it on.
      if (end >= nextChunk) [[unlikely]] {
        chunks.Through(end);
        nextChunk = chunks.Next(total);
      }
      const std::uint8_t* const header = stream + start;
      record.Zip += static_cast<std::uint32_t>(header[0] | header[1] << 8);
      record.StateIndex = header[2];
      // Whether a record has name bytes follows no pattern a branch would
      // learn; the count takes it without one, and is 0 only at the start.
      named += end != start + 3 ? 1 : 0;
      if (named != 0) [[likely]] {
        record.Name = database.SpelledNames + (named - 1) * NameCapacity;
        record.NameLength = database.SpelledLengths[named - 1];
      }
      if (!visit(record)) return false;
      start = end + 1;
    }
  }
  chunks.Finish(total);
  return true;
}

}  // namespace piro
