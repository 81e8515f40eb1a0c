// The fast way through a checked stream (DatabaseView::CheckedStream): every
// record is found and handed on in order, with the chunk-entry handler called
// exactly as the record cursor calls it, but no name is decoded. The visitor
// sees the packed record and decodes a name only when it needs one.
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

// Calls visit(const PackedRecord&) for every record, in order, until it
// returns false. Returns false when the visitor stopped the scan.
// Kept out of line: inlined into a large caller, the loop loses the
// registers it lives in.
template <PackedSearch Visitor>
[[gnu::noinline]] bool ScanCheckedStream(const DatabaseView& database, ChunkEntryHandler handler,
                                         Visitor visit) {
  const std::uint8_t* const begin = database.CheckedStream;
  const std::ptrdiff_t total = database.TotalDataSize;

  ChunkEntries chunks(database, handler);

  // A record takes at most 3 header bytes, NameCapacity name bytes and its 0.
  constexpr std::ptrdiff_t MaxRecordBytes = 3 + static_cast<std::ptrdiff_t>(NameCapacity) + 1;

  std::uint32_t zip = 0;
  const std::uint8_t* nameRecord = nullptr;
  // Reads the record at p, hands it on and returns where the next one starts
  // (or null when the visitor stopped the scan). `enter` says whether chunks
  // may have to be entered first.
  const auto handOn = [&](const std::uint8_t* p, bool enter) -> const std::uint8_t* {
    zip += static_cast<std::uint32_t>(p[0] | p[1] << 8);
    const std::size_t length = scan_detail::NameLength(p + 3);
    if (enter) chunks.Through(p - begin + 3 + static_cast<std::ptrdiff_t>(length));
    if (length != 0) nameRecord = p;
    if (!visit(PackedRecord{zip, p, length, nameRecord})) return nullptr;
    return p + 4 + length;
  };

  const std::uint8_t* p = begin;
  const std::uint8_t* const end = begin + total;
  while (p != nullptr && p < end) {
    // Up to `safe`, a record cannot reach a chunk not entered yet, so no test
    // is needed at all. (Past the last chunk, the padding takes the look-ahead.)
    const std::ptrdiff_t stop = chunks.Next(total);
    const std::uint8_t* const safeEnd = begin + std::max(stop - MaxRecordBytes, p - begin);
    while (p != nullptr && p < safeEnd) p = handOn(p, false);
    // One record near a chunk boundary or the end of the stream.
    if (p != nullptr && p < end) p = handOn(p, true);
  }
  if (p == nullptr) return false;
  chunks.Finish(total);
  return true;
}

}  // namespace piro
