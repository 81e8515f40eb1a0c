// The fast way through a checked stream (DatabaseView::CheckedStream): every
// record is found and handed on in order, with the chunk-entry handler called
// exactly as the record cursor calls it, but no name is decoded. The visitor
// sees the packed record and decodes a name only when it needs one.
//
// With the view's block tables (DatabaseView::BlockLastEnds and after), a
// search whose sieve tells where its blocks lie (zipdb/BlockSkips.h) has
// only the records of the blocks that could hold a match read; the scan
// jumps over the others, taking the ZIP and the name in force from the
// tables. The block scan hands such searches here, and so ZIP searches
// that take their matches in bulk (TakesZipMatches), which are read a block
// at a time from the tables of record ends (ReadZipMatches).
//
// Everything here relies on the stream being well formed, which is what a
// checked stream promises; any other view goes through RecordCursor.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zipdb/BlockSkips.h"
#include "zipdb/Database.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ScanContract.h"
#include "zipdb/ZipRecord.h"

namespace piro {

namespace scan_detail {

// The length of the name at `p`, up to its 0. The 16 bytes from `p` must be
// readable, as they are in a checked stream with its padding; a name of 16
// bytes or more is rare and finished byte by byte.
inline std::size_t NameLength(const std::uint8_t* p) {
  // Most names are shorter than 8 bytes: one word, and the classic test for a
  // zero byte, whose lowest flagged byte is exact. The next record cannot be
  // found before this one's end is, so these few cycles are the scan's pace.
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // The test below wants the first name byte in the lowest bits, where a
  // little-endian load puts it. (One byte-reversed load on big-endian.)
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr std::uint64_t Ones = 0x0101010101010101ull;
  constexpr std::uint64_t Highs = 0x8080808080808080ull;
  const std::uint64_t zeros = (word - Ones) & ~word & Highs;
  if (zeros != 0) [[likely]]
    return static_cast<std::size_t>(static_cast<unsigned>(__builtin_ctzll(zeros))) / 8;
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto wide =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  if (wide != 0) return static_cast<std::size_t>(__builtin_ctz(wide));
  std::size_t length = 16;
#else
  std::size_t length = 8;
#endif
  while (p[length] != 0) ++length;
  return length;
}

}  // namespace scan_detail

// The length of the packed name at `p`, up to its 0; the 16 bytes from `p`
// must be readable, as they are in a checked stream.
inline std::size_t PackedNameLength(const std::uint8_t* p) {
  return scan_detail::NameLength(p);
}

// Calls the chunk-entry handler as the record cursor does: for chunk k when
// a record first needs one of its bytes, before that record is handed on.
class ChunkEntries {
 public:
  ChunkEntries(const DatabaseView& database, ChunkEntryHandler handler)
      : Database(database), Handler(handler) {}

  // Enters every chunk up to the one holding byte `offset` of the stream.
  void Through(std::ptrdiff_t offset) {
    while (Entered < Database.ChunkCount() && NextOffset <= offset) {
      NextOffset += Database.Chunks[static_cast<std::size_t>(Entered)].Size;
      ++Entered;
      if (Handler.Call != nullptr) Handler.Call(Handler.Context, Entered);
    }
  }
  // The offset of the first chunk not entered yet, or `total` when all are.
  std::ptrdiff_t Next(std::ptrdiff_t total) const {
    return Entered < Database.ChunkCount() ? NextOffset : total;
  }
  // Looking for one more record, the cursor enters whatever empty chunks are left.
  void Finish(std::ptrdiff_t total) { Through(total); }

 private:
  const DatabaseView& Database;
  ChunkEntryHandler Handler;
  int Entered = 0;
  std::ptrdiff_t NextOffset = 0;
};

namespace scan_detail {

// Blocks in a row let through after which the skipping scan reads on.
inline constexpr int DenseBlocks = 64;

// A record takes at most 3 header bytes, NameCapacity name bytes and its 0.
inline constexpr std::ptrdiff_t MaxRecordBytes = 3 + static_cast<std::ptrdiff_t>(NameCapacity) + 1;

// What the record loops keep between records: the ZIP and the name in
// force so far, and the chunks entered.
template <typename Visitor>
struct RecordReader {
  const std::uint8_t* Begin;
  std::ptrdiff_t Total;
  Visitor& Visit;
  ChunkEntries Chunks;
  std::uint32_t Zip = 0;
  const std::uint8_t* NameRecord = nullptr;

  RecordReader(const DatabaseView& database, const ChunkEntries& chunks, Visitor& visit)
      : Begin(database.CheckedStream),
        Total(database.TotalDataSize),
        Visit(visit),
        Chunks(chunks) {}

  // Reads the record at p, hands it on and returns where the next one starts
  // (or null when the visitor stopped the scan). `enter` says whether chunks
  // may have to be entered first.
  [[gnu::always_inline]] const std::uint8_t* HandOn(const std::uint8_t* p, bool enter) {
    Zip += static_cast<std::uint32_t>(p[0] | p[1] << 8);
    const std::size_t length = NameLength(p + 3);
    if (enter) Chunks.Through(p - Begin + 3 + static_cast<std::ptrdiff_t>(length));
    if (length != 0) NameRecord = p;
    if (!Visit(PackedRecord{Zip, p, length, NameRecord})) return nullptr;
    return p + 4 + length;
  }

  // Up to here, a record cannot reach a chunk not entered yet, so no test is
  // needed at all. (Past the last chunk, the padding takes the look-ahead.)
  const std::uint8_t* SafeEnd() const {
    return Begin + std::max<std::ptrdiff_t>(Chunks.Next(Total) - MaxRecordBytes, 0);
  }

  // Hands on every record from the one at p to the end of the stream; false
  // when the visitor stopped the scan.
  [[gnu::always_inline]] bool ToEnd(const std::uint8_t* p) {
    const std::uint8_t* const end = Begin + Total;
    while (p != nullptr && p < end) {
      const std::uint8_t* const safeEnd = std::max(SafeEnd(), p);
      while (p != nullptr && p < safeEnd) p = HandOn(p, false);
      // One record near a chunk boundary or the end of the stream.
      if (p != nullptr && p < end) p = HandOn(p, true);
    }
    if (p == nullptr) return false;
    Chunks.Finish(Total);
    return true;
  }
};

// Every record from the one at p on, in order, the ZIP and the name in
// force before it and the chunks entered given. Kept out of line: inlined
// into a large caller, the loop loses the registers it lives in.
template <typename Visitor>
[[gnu::noinline]] bool ReadOn(const DatabaseView& database, const ChunkEntries& chunks,
                              Visitor visit, const std::uint8_t* p, std::uint32_t zip,
                              const std::uint8_t* nameRecord) {
  RecordReader<Visitor> reader(database, chunks, visit);
  reader.Zip = zip;
  reader.NameRecord = nameRecord;
  return reader.ToEnd(p);
}

// The records of the blocks `skips` lets through (or that follow a name in
// force the search CarriesMatch()), in order; the blocks between are
// jumped over unread. A block's records are those with a byte in it, so a
// record that starts in a block jumped over and reaches into the next one
// is read when that one is. Chunks are entered only for records handed
// on: the handler is called for chunk k before the first of them that
// reaches into it, and for the rest at the end, as the block scan calls it.
//
// After DenseBlocks blocks in a row let through, a search whose records do
// not lie in a few runs (not KeepsSkipping) is handed every record from
// there on, as ScanBlocks hands them: the blocks' own cost is then all that
// skipping would bring.
template <typename Search, typename Skips>
[[gnu::noinline]] bool ScanSkippingBlocks(const DatabaseView& database, ChunkEntryHandler handler,
                                          Search search, Skips skips) {
  constexpr bool ReadsOn = !Search::KeepsSkipping;
  RecordReader<Search> reader(database, ChunkEntries(database, handler), search);
  const std::uint8_t* const begin = database.CheckedStream;
  const std::uint8_t* const end = begin + database.TotalDataSize;
  const std::ptrdiff_t lastBlock = (database.TotalDataSize - 1) / ZipBlockSize;

  const std::uint8_t* p = begin;  // the first record not handed on or jumped over
  const std::uint8_t* safeEnd = reader.SafeEnd();
  std::ptrdiff_t block = 0;  // the block of the first byte of the record at p
  int inARow = 0;            // blocks let through since the last jump
  for (;;) {
    if (!reader.Visit.CarriesMatch()) {
      const std::ptrdiff_t next = skips.From(block, reader.Visit);
      if (next != block) {
        if (next > lastBlock) break;
        // The first record with a byte in `next` follows the last end in the
        // block before it. Unless that is the record at p, which started in
        // the block before and reaches into `next`, the records from p up to
        // it are jumped over.
        const std::ptrdiff_t from =
            (next - 1) * ZipBlockSize + database.BlockLastEnds[next - 1] + 1;
        if (begin + from > p) {
          p = begin + from;
          reader.Zip = database.BlockZips[next - 1];
          if (from < next * ZipBlockSize)
            reader.Zip -= static_cast<std::uint32_t>(p[0] | p[1] << 8);
          const std::uint32_t named = database.BlockNames[next];
          reader.NameRecord = named == NoNameRecord ? nullptr : begin + named;
        }
        block = next;
        inARow = 0;
      }
    }
    if constexpr (ReadsOn) {
      if (++inARow > DenseBlocks) [[unlikely]]
        return ReadOn(database, reader.Chunks, search, p, reader.Zip, reader.NameRecord);
    }
    // Every record that starts in the block. (The last block may end in the
    // padding, which safeEnd keeps out.)
    const std::uint8_t* const blockEnd = begin + (block + 1) * ZipBlockSize;
    for (;;) {
      const std::uint8_t* const stop = std::min(blockEnd, safeEnd);
      while (p < stop) {
        p = reader.HandOn(p, false);
        if (p == nullptr) return false;
      }
      if (p >= blockEnd || p >= end) break;
      p = reader.HandOn(p, true);
      if (p == nullptr) return false;
      safeEnd = reader.SafeEnd();
    }
    if (p >= end) break;
    block = (p - begin) / ZipBlockSize;
  }
  reader.Chunks.Finish(database.TotalDataSize);
  return true;
}

// The matches of a ZIP search taken in bulk (TakesZipMatches), a block at
// a time, a block's records being here those that start in it. A block
// where no ZIP of the set lies between the ZIP before it and the one after
// it (DatabaseView::BlockZips) is jumped over. In the others, the records'
// starts come at once from the block's record ends (BlockEndBits), which
// also tell the records with a name of their own: the number of the
// spelling in force is theirs counted from the block's NamesBefore. Each
// record's ZIP is summed and tested against the set, and the record
// gathered without a branch on the answer: for a query of one digit some
// two in five match, at random.
// Inlined into the reader of each scan: the block scan's is built for its
// wider instructions (BMI's shifts and bit tricks).
template <typename Search>
[[gnu::always_inline]] inline bool ReadZipMatchesInline(const DatabaseView& database,
                                                        ChunkEntryHandler handler, Search& search) {
  // Each block adds at most one record for every 4 of its bytes.
  constexpr std::size_t Batch = 128;
  WholeMatch matches[Batch + ZipBlockSize / 4];
  std::size_t count = 0;
  const ZipSet& set = search.MatchingZips();
  ChunkEntries chunks(database, handler);
  const std::uint8_t* const begin = database.CheckedStream;
  const std::ptrdiff_t total = database.TotalDataSize;
  const std::uint32_t* const zips = database.BlockZips;
  const std::uint64_t* const endBits = database.BlockEndBits;
  const ZipBlockSkips skips = BlockSkipsFor(ZipFrom{}, database);
  struct NextZipIs {
    std::uint32_t Zip;
    std::uint32_t NextZip() const { return Zip; }
  };
  std::ptrdiff_t enterAt = chunks.Next(total);
  for (std::ptrdiff_t block = 0; block < skips.Blocks;) {
    const std::uint32_t before = block == 0 ? 0 : zips[block - 1];
    // ZIPs ascend by at least 1 from record to record.
    const std::uint32_t next = set.NextFrom(before + 1);
    if (next > zips[block]) {
      if (next >= ZipSet::Zips) break;
      block = block + 1 < skips.Blocks ? skips.From(block + 1, NextZipIs{next}) : skips.Blocks;
      continue;
    }
    const std::ptrdiff_t base = block * ZipBlockSize;
    const std::uint8_t* const p = begin + base;
    const std::uint64_t ends = endBits[block];
    // Before the stream, as if a record had just ended.
    std::uint64_t starts = (ends << 1) | (block == 0 ? 1 : endBits[block - 1] >> 63);
    // The last record ends on the last byte: no record starts after it.
    if (total - base < ZipBlockSize) starts &= (std::uint64_t{1} << (total - base)) - 1;
    // A record without a name of its own ends 3 bytes after its start.
    const std::uint64_t endsAfter = block + 1 < skips.Blocks ? endBits[block + 1] : 0;
    const std::uint64_t named = starts & ~((ends >> 3) | (endsAfter << 61));
    std::uint32_t zip = before;
    std::uint32_t spelling = database.NamesBefore[block] - 1;  // NoSpelling before any name
    const auto gather = [&](const std::uint8_t* record, unsigned bit) {
      zip += static_cast<std::uint32_t>(record[0] | record[1] << 8);
      spelling += static_cast<std::uint32_t>(named >> bit & 1);
      matches[count] = {zip, spelling, record};
      count += set.Holds(zip);
    };
    // Chunks are entered for the first record that reaches into them, after
    // the matches before it were taken: in a few blocks only.
    if (enterAt >= base + ZipBlockSize + MaxRecordBytes) [[likely]] {
      if (set.NextFrom(next + 1) > zips[block]) {
        // One ZIP of the set in the block (most blocks, for a query of two
        // digits): only the records up to the one that reaches it are
        // summed, and only that one may match. Its spelling's number is
        // that of the names counted up to it.
        unsigned bit = 0;
        do {
          bit = static_cast<unsigned>(__builtin_ctzll(starts));
          zip += static_cast<std::uint32_t>(p[bit] | p[bit + 1] << 8);
          starts &= starts - 1;
        } while (zip < next);
        const std::uint64_t upTo = bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << bit) - 1;
        spelling += static_cast<std::uint32_t>(std::popcount(named & upTo));
        matches[count] = {zip, spelling, p + bit};
        count += zip == next;
      } else {
        for (; starts != 0; starts &= starts - 1) {
          const auto bit = static_cast<unsigned>(__builtin_ctzll(starts));
          gather(p + bit, bit);
        }
      }
    } else {
      for (; starts != 0; starts &= starts - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(starts));
        const std::ptrdiff_t end =
            base + bit + 3 + static_cast<std::ptrdiff_t>(NameLength(p + bit + 3));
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
    ++block;
  }
  if (count != 0 && !search.TakeWholeMatches(matches, count)) return false;
  chunks.Finish(total);
  return true;
}

template <typename Search>
[[gnu::noinline]] bool ReadZipMatches(const DatabaseView& database, ChunkEntryHandler handler,
                                      Search search) {
  return ReadZipMatchesInline(database, handler, search);
}

}  // namespace scan_detail

// Calls visit(const PackedRecord&) for every record, in order, until it
// returns false. Returns false when the visitor stopped the scan.
//
// A search whose sieve tells where its blocks lie, over a view with the
// block tables (SkipsBlocks in zipdb/BlockSkips.h), is shown only the
// records of the blocks the skips let through and those after a name in
// force that it CarriesMatch(), with the values the scan of every record
// gives them; and, once scan_detail::DenseBlocks blocks in a row were let
// through, every record from there on unless its records lie in a few
// runs (KeepsSkipping). The
// chunk-entry handler is then called as ScanBlocks calls it: before the
// first record shown that reaches into each chunk, and for the rest at the
// end. A ZIP search that wants its matches in bulk, over a view with the
// ZIPs after each block and the record ends (BlockEndBits), is given them
// in batches instead, the handler called between them as it would be
// between the records one by one.
template <PackedSearch Visitor>
bool ScanCheckedStream(const DatabaseView& database, ChunkEntryHandler handler, Visitor visit) {
  static_assert(NameCapacity + 4 < ZipBlockSize, "a record is shorter than a block");
  if constexpr (TakesZipMatches<Visitor>) {
    if (visit.WantsWholeMatches() && database.BlockZips != nullptr &&
        database.BlockEndBits != nullptr)
      return scan_detail::ReadZipMatches(database, handler, visit);
  }
  if constexpr (BlockSearch<Visitor>) {
    if constexpr (decltype(BlockSkipsFor(visit.Sieve(), database))::Skips) {
      if (SkipsBlocks(visit, database))
        return scan_detail::ScanSkippingBlocks(database, handler, visit,
                                               BlockSkipsFor(visit.Sieve(), database));
    }
  }
  return scan_detail::ReadOn(database, ChunkEntries(database, handler), visit,
                             database.CheckedStream, 0, nullptr);
}

}  // namespace piro
