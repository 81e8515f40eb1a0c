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

// The most records a block can end: each takes its 3 header bytes and its
// 0 at least.
inline constexpr std::size_t MostRecordsInBlock = ZipBlockSize / 4;

// How ScanSpelledRecords ended: whether it went through every record, and
// the visitor as the last record left it.
template <typename Visitor>
struct SpelledScan {
  bool Done;
  Visitor Visit;
};

// Calls visit(const SpelledRecord&) for every record of a view that
// HasSpelledRecords, in order, until it returns false. The handler is
// called for chunk k before the first record with a byte in it, and for
// the empty chunks left at the end, as RecordCursor calls it. A visitor
// with EnterBlock() is told before the records of each block, of which
// there are MostRecordsInBlock at the most, and false there stops the
// scan too: a line writer then makes room once a block. The visitor
// is worked on as the scan's own and handed back, so that what it keeps
// lives in registers while the scan lasts. Kept out of line: inlined into
// a large caller, the loop loses the registers it lives in.
template <typename Visitor>
[[gnu::noinline]] SpelledScan<Visitor> ScanSpelledRecords(const DatabaseView& database,
                                                          ChunkEntryHandler handler,
                                                          Visitor visit) {
  const std::uint8_t* const stream = database.CheckedStream;
  const std::ptrdiff_t total = database.TotalDataSize;
  const std::ptrdiff_t blocks = (total + ZipBlockSize - 1) / ZipBlockSize;
  const std::uint64_t* const endBits = database.BlockEndBits;
  // Kept apart from the view: the visitor stores chars, which may alias
  // it, so its fields would be read again for every record.
  const char* const spellings = database.SpelledNames;
  const std::uint8_t* const lengths = database.SpelledLengths;
  ChunkEntries chunks(database, handler);
  std::ptrdiff_t nextChunk = chunks.Next(total);  // the first byte of a chunk not entered
  // Records with name bytes so far: the last of them has the name in force,
  // its spelling the one before this number. Before the first, the cursor's
  // name is empty.
  std::size_t named = 0;
  SpelledRecord record{0, 0, NameBlanks, 0};
  const std::uint8_t* header = stream;  // the next record's
  // The record that ends at `end`.
  const auto take = [&](const std::uint8_t* end) {
    record.Zip += static_cast<std::uint32_t>(header[0] | header[1] << 8);
    record.StateIndex = header[2];
    // Whether a record has name bytes follows no pattern a branch would
    // learn; the count takes it without one, and is 0 only at the start.
    named += end != header + 3 ? 1 : 0;
    if (named != 0) [[likely]] {
      record.Name = spellings + (named - 1) * NameCapacity;
      record.NameLength = lengths[named - 1];
    }
    header = end + 1;
    return visit(record);
  };
  for (std::ptrdiff_t block = 0; block < blocks; ++block) {
    const std::uint8_t* const base = stream + block * ZipBlockSize;
    std::uint64_t ends = endBits[block];
    if constexpr (requires { visit.EnterBlock(); }) {
      if (!visit.EnterBlock()) return {false, visit};
    }
    // A block whose every byte lies before the next chunk enters none.
    if (block * ZipBlockSize + ZipBlockSize <= nextChunk) [[likely]] {
      for (; ends != 0; ends &= ends - 1) {
        if (!take(base + static_cast<unsigned>(std::countr_zero(ends)))) return {false, visit};
      }
      continue;
    }
    for (; ends != 0; ends &= ends - 1) {
      const std::uint8_t* const end = base + static_cast<unsigned>(std::countr_zero(ends));
      // The cursor reads a record's 0 too before handing it on.
      if (end - stream >= nextChunk) [[unlikely]] {
        chunks.Through(end - stream);
        nextChunk = chunks.Next(total);
      }
      if (!take(end)) return {false, visit};
    }
  }
  chunks.Finish(total);
  return {true, visit};
}

}  // namespace piro
