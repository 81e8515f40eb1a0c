// The wide way through a checked stream: 64 bytes at a time, with AVX2. For
// each block the record ends are worked out all at once from where its zero
// bytes lie (RecordEnds), and the search is asked, with a few vector
// compares, whether anything in the block could concern it. Only then are
// the block's records handed on one by one, in order, exactly as
// ScanCheckedStream hands them on; the others are passed over in bulk,
// their ZIP deltas summed with vector adds.
//
// Used only when BlockScanAvailable() says so; ScanCheckedStream is the
// portable way to the same results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/RecordCursor.h"

// PIRO_PORTABLE_SCAN (the CMake option of that name) leaves the block scan
// out, so that the portable scan can be measured on its own.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(PIRO_PORTABLE_SCAN)
#define PIRO_BLOCK_SCAN 1
#include <immintrin.h>
// The block scan and everything it inlines that uses the wide instructions.
#define PIRO_WIDE [[gnu::target("avx2,bmi,bmi2")]]
#else
#define PIRO_BLOCK_SCAN 0
#define PIRO_WIDE
#endif

namespace piro {

inline constexpr std::ptrdiff_t BlockSize = 64;
// A search that sums ZIP deltas when it walks keeps the record ends of every
// block: this bounds the streams the block scan takes (512 KiB; the built
// stream is about 300 KiB). Longer ones go the portable way.
inline constexpr std::size_t BlockScanMaxBlocks = 8192;

// Whether this processor and this view can take the block scan.
bool BlockScanAvailable(const DatabaseView& database);

// Finds the record ends of a well-formed stream from its zero bytes, one
// block of 64 after the other. A record is two delta bytes (either may be
// 0), a state index (never 0), name bytes (never 0) and its 0. So a zero
// byte ends a record unless it is the first or second byte after an end:
//   end(i) = zero(i) and not end(i-1) and not end(i-2).
// A zero right after another zero is never an end (an end is followed by two
// delta bytes and the state index, which is never 0), which leaves
//   end(i) = first(i) and not end(i-2),  first(i) = zero(i) and not zero(i-1):
// along the even and along the odd bits, each run of `first` bits two apart
// alternates end, delta, end, ..., beginning with an end. An addition finds
// the runs that begin on one class of bits modulo 4, which settles the
// alternation for all of them at once.
class RecordEnds {
 public:
  // Whether the byte before the next block ends a record.
  std::uint64_t EndBefore() const { return lastEnds_ >> 63; }

  // `zeros`: bit i set when byte i of the block is 0; the blocks in order.
  // Bit i of the answer is set when byte i ends a record.
  std::uint64_t Next(std::uint64_t zeros) {
    constexpr std::uint64_t Even = 0x5555555555555555ull;
    constexpr std::uint64_t Mod0 = 0x1111111111111111ull;
    constexpr std::uint64_t Mod2 = Mod0 << 2;
    constexpr std::uint64_t Mod3 = Mod0 << 3;
    const std::uint64_t first = zeros & ~((zeros << 1) | (lastZeros_ >> 63));
    const std::uint64_t shifted = first << 1;
    // Even bits: fill the odd ones, so that a run two apart becomes one run,
    // starting on the odd bit before its first member. Runs whose first
    // member is on a bit 0 mod 4 start on a bit 3 mod 4; the addition clears
    // exactly those. A run reaching bit 0 continues the previous block's:
    // the carry says whether its member there is an end.
    const std::uint64_t evenFilled = first | ~Even;
    const std::uint64_t evenRuns =
        evenFilled & ~(evenFilled + (Mod3 & ~shifted) + (~lastEnds_ >> 62 & 1));
    // Odd bits, the same with the roles of the classes moved by one. Bit 0 is
    // always a filler and always starts a run; whether the run's member at
    // bit 1 is an end depends on the previous block's last bit.
    const std::uint64_t oddFilled = first | Even;
    const std::uint64_t oddRuns =
        oddFilled & ~(oddFilled + ((Mod0 & ~shifted) ^ (lastEnds_ >> 63)));
    // The members of the runs found are ends on bits 0 mod 4 (even) and
    // 1 mod 4 (odd); those of the others on bits 2 and 3 mod 4.
    const std::uint64_t ends = first & (oddRuns ^ ((evenRuns ^ oddRuns) & Even) ^ (Mod2 | Mod3));
    lastZeros_ = zeros;
    lastEnds_ = ends;
    return ends;
  }

 private:
  // The previous block's zeros and ends; only their top bits count. Before
  // the stream, as if a record had just ended on the byte before it.
  std::uint64_t lastZeros_ = std::uint64_t{1} << 63;
  std::uint64_t lastEnds_ = std::uint64_t{1} << 63;
};

// A set of byte values, tested 32 bytes at a time: a byte is in the set when
// the entry of its low nibble, in the table of its half (below or above
// 128), has bit (high nibble mod 8) set.
struct ByteSet {
  alignas(16) std::uint8_t lowNibbles[2][16] = {};

  void Add(std::uint8_t byte) {
    lowNibbles[byte >> 7][byte & 15] |= static_cast<std::uint8_t>(1u << (byte >> 4 & 7));
  }
};

// What a search is shown of one block before it says whether it wants the
// block's records.
struct BlockView {
  const std::uint8_t* bytes;  // the block's 64 bytes; more may be read after them
  std::uint64_t starts;       // bit i: a record starts at bytes[i]
  std::uint64_t nameBytes;    // bit i: bytes[i] belongs to a place name
  std::uint32_t zipAfter;     // the ZIP of the block's last record (if the search asks for it)
};

#if PIRO_BLOCK_SCAN

namespace block_detail {

PIRO_WIDE inline std::uint64_t Bits(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

PIRO_WIDE inline __m256i Load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Adds, per 8-byte lane, the bytes at `p` (to `low`) and at `p + 1` (to
// `high`) at the bits of `starts`: the ZIP deltas of the records starting there.
PIRO_WIDE inline void AddDeltas(const std::uint8_t* p, std::uint64_t starts, __m256i& low,
                                __m256i& high) {
  // Each bit spread to a byte of all ones or all zeros.
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(starts));
  const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m256i lowMask = _mm256_cmpeq_epi8(
      _mm256_and_si256(
          _mm256_shuffle_epi8(bits, _mm256_setr_epi64x(0, 0x0101010101010101ll,
                                                       0x0202020202020202ll, 0x0303030303030303ll)),
          select),
      select);
  const __m256i highMask = _mm256_cmpeq_epi8(
      _mm256_and_si256(
          _mm256_shuffle_epi8(bits, _mm256_setr_epi64x(0x0404040404040404ll, 0x0505050505050505ll,
                                                       0x0606060606060606ll, 0x0707070707070707ll)),
          select),
      select);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lowBytes =
      _mm256_add_epi64(_mm256_sad_epu8(_mm256_and_si256(lowMask, Load(p)), zero),
                       _mm256_sad_epu8(_mm256_and_si256(highMask, Load(p + 32)), zero));
  const __m256i highBytes =
      _mm256_add_epi64(_mm256_sad_epu8(_mm256_and_si256(lowMask, Load(p + 1)), zero),
                       _mm256_sad_epu8(_mm256_and_si256(highMask, Load(p + 33)), zero));
  low = _mm256_add_epi64(low, lowBytes);
  high = _mm256_add_epi64(high, highBytes);
}

PIRO_WIDE inline std::uint32_t Total(__m256i low, __m256i high) {
  const __m256i both = _mm256_add_epi64(low, _mm256_slli_epi64(high, 8));
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
  sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si64(sum));
}

// The record ends of the blocks scanned so far: of every one, for a search
// that sums deltas when it walks, else of the last RingBlocks only (4 KiB
// of stream, far more than the names a walk looks back for usually take,
// and a few stack pages fewer to touch).
template <bool All>
class KeptEnds {
 public:
  static constexpr std::ptrdiff_t RingBlocks = 64;  // a power of two
  static constexpr std::ptrdiff_t Count = All ? BlockScanMaxBlocks : RingBlocks;

  void Keep(std::ptrdiff_t block, std::uint64_t ends) { ends_[Slot(block)] = ends; }
  std::uint64_t At(std::ptrdiff_t block) const { return ends_[Slot(block)]; }
  // The oldest block still kept while `block` is the newest.
  static std::ptrdiff_t Oldest(std::ptrdiff_t block) {
    return All ? 0 : std::max<std::ptrdiff_t>(0, block - RingBlocks + 1);
  }

 private:
  static std::size_t Slot(std::ptrdiff_t block) {
    const auto index = static_cast<std::size_t>(block);
    return All ? index : index & (RingBlocks - 1);
  }
  std::uint64_t ends_[Count];
};

inline constexpr std::ptrdiff_t EndNotKept = -2;

// The end of the last record that ends before byte `offset`; -1 when none
// does, EndNotKept when it lies before the blocks kept from `oldest` on.
template <bool All>
std::ptrdiff_t PreviousEnd(const KeptEnds<All>& ends, std::ptrdiff_t offset,
                           std::ptrdiff_t oldest) {
  std::ptrdiff_t block = offset / BlockSize;
  std::uint64_t bits = ends.At(block) & ((std::uint64_t{1} << (offset % BlockSize)) - 1);
  while (bits == 0) {
    if (block == 0) return -1;
    if (block == oldest) return EndNotKept;
    bits = ends.At(--block);
  }
  return block * BlockSize + 63 - __builtin_clzll(bits);
}

}  // namespace block_detail

// Bit i set when the byte at p + i (i < 64) equals `value`; 0 at once when
// none does, which is the common answer.
PIRO_WIDE inline std::uint64_t EqualBytes(const std::uint8_t* p, std::uint8_t value) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  const __m256i low = _mm256_cmpeq_epi8(block_detail::Load(p), v);
  const __m256i high = _mm256_cmpeq_epi8(block_detail::Load(p + 32), v);
  const __m256i either = _mm256_or_si256(low, high);
  if (_mm256_testz_si256(either, either)) return 0;
  return block_detail::Bits(low, high);
}

// 32 bytes made ready for tests against byte sets.
struct WideBytes {
  __m256i bytes;
  __m256i flipped;  // top bit flipped: the index into the table of the upper half
  __m256i highBit;  // the bit of each byte's high nibble
};

PIRO_WIDE inline WideBytes ReadyBytes(const std::uint8_t* p) {
  const __m256i bytes = block_detail::Load(p);
  const __m256i bitOfNibble =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return {bytes, _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80))),
          _mm256_shuffle_epi8(bitOfNibble,
                              _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(15)))};
}

// A byte set's tables, loaded once for a whole scan.
struct WideSet {
  __m256i below;
  __m256i above;

  PIRO_WIDE explicit WideSet(const ByteSet& set)
      : below(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(set.lowNibbles[0])))),
        above(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(set.lowNibbles[1])))) {}

  // All ones for each byte not in the set. A shuffle index with its top bit
  // set gives 0: each low-nibble table answers only for its own half.
  PIRO_WIDE __m256i Outside(const WideBytes& b) const {
    const __m256i low =
        _mm256_or_si256(_mm256_shuffle_epi8(below, b.bytes), _mm256_shuffle_epi8(above, b.flipped));
    return _mm256_cmpeq_epi8(_mm256_and_si256(low, b.highBit), _mm256_setzero_si256());
  }
};

// The 64 bits of two halves' byte masks.
PIRO_WIDE inline std::uint64_t MaskBits(__m256i low, __m256i high) {
  return block_detail::Bits(low, high);
}

namespace block_detail {

// What it takes to hand on the records of a block, kept apart from the
// loop over the blocks: few blocks need it.
template <typename Search>
class Walker {
 public:
  using Ends = KeptEnds<Search::SumsWhenWalking && !Search::TracksZip>;

  Walker(const DatabaseView& database, ChunkEntryHandler handler, const Ends& ends)
      : begin_(database.checkedStream),
        total_(database.totalDataSize),
        chunks_(database, handler),
        ends_(ends) {}

  // Hands on every record with a byte in `block` that was not handed on
  // yet. `zipBefore` is the sum of the deltas of the records starting
  // before the block. False when the search stopped the scan.
  [[gnu::noinline]] bool Walk(Search& search, std::ptrdiff_t block, std::uint32_t zipBefore) {
    const std::ptrdiff_t base = block * BlockSize;
    // The first record with a byte in the block follows the previous
    // block's last end (every block holds one: a record is shorter than one).
    std::ptrdiff_t from = block == 0 ? 0 : base - __builtin_clzll(ends_.At(block - 1));
    std::uint32_t zip = handedZip_;
    if (from > handed_) {
      // After records passed over: the ZIP from the sums, the name in
      // force by walking back over the ends kept.
      zip = zipBefore;
      if (from < base) zip -= Delta(begin_ + from);
      for (std::ptrdiff_t end = from - 1; end >= handed_;) {
        const std::ptrdiff_t before = PreviousEnd(ends_, end, Ends::Oldest(block));
        if (before == EndNotKept) {
          // Further back than the ends kept: forward from the last record
          // handed on, whose name in force is known.
          nameRecord_ = NameInForce(from);
          break;
        }
        if (end != before + 4) {
          nameRecord_ = begin_ + before + 1;
          break;
        }
        end = before;
      }
    } else {
      from = handed_;
    }
    const std::uint8_t* r = begin_ + from;
    const std::uint8_t* const stop = begin_ + std::min(base + BlockSize, total_);
    const std::uint8_t* named = nameRecord_;
    // Only a walk that may reach a chunk not entered yet enters chunks: a
    // record starting before `stop` ends within the longest record after it.
    constexpr std::ptrdiff_t MaxRecordBytes = 3 + static_cast<std::ptrdiff_t>(NameCapacity) + 1;
    const bool mayEnter = stop - begin_ + MaxRecordBytes > chunks_.Next(total_);
    while (r < stop) {
      zip += Delta(r);
      const std::size_t length = scan_detail::NameLength(r + 3);
      if (length != 0) named = r;
      if (mayEnter) chunks_.Through(r - begin_ + 3 + static_cast<std::ptrdiff_t>(length));
      if (!search(PackedRecord{zip, r, length, named})) {
        nameRecord_ = named;
        return false;
      }
      r += 4 + length;
    }
    nameRecord_ = named;
    handed_ = r - begin_;
    handedZip_ = zip;
    return true;
  }

  void Finish() { chunks_.Finish(total_); }

 private:
  // The record whose name is in force at `offset` (a record start), found
  // by reading the records from `handed_` on.
  const std::uint8_t* NameInForce(std::ptrdiff_t offset) const {
    const std::uint8_t* named = nameRecord_;
    for (const std::uint8_t* r = begin_ + handed_; r < begin_ + offset;) {
      const std::size_t length = scan_detail::NameLength(r + 3);
      if (length != 0) named = r;
      r += 4 + length;
    }
    return named;
  }

  static std::uint32_t Delta(const std::uint8_t* record) {
    return static_cast<std::uint32_t>(record[0] | record[1] << 8);
  }

  const std::uint8_t* begin_;
  std::ptrdiff_t total_;
  ChunkEntries chunks_;
  const Ends& ends_;
  // Records before `handed_` have been handed on or passed over; at
  // `handed_`, the ZIP and the name in force are `handedZip_` and `nameRecord_`.
  std::ptrdiff_t handed_ = 0;
  std::uint32_t handedZip_ = 0;
  const std::uint8_t* nameRecord_ = nullptr;
};

}  // namespace block_detail

namespace block_detail {

// The state of a block scan between its blocks.
template <typename Search>
struct ScanState {
  using Ends = typename Walker<Search>::Ends;

  PIRO_WIDE ScanState(const std::uint8_t* stream, Ends& blockEnds, Walker<Search>& walks)
      : begin(stream), ends(blockEnds), walker(walks) {}

  const std::uint8_t* begin;
  Ends& ends;
  Walker<Search>& walker;
  RecordEnds finder;
  std::uint64_t headerCarry =
      0;  // header bytes of the last block's records that spill into this one
  // The delta sums of the records starting in the blocks before `summed`.
  __m256i lowSums = _mm256_setzero_si256();
  __m256i highSums = _mm256_setzero_si256();
  std::ptrdiff_t summed = 0;
};

// One block of ScanBlocks; `inside` keeps the padding after the stream out
// of the last block. Made to be inlined, so that the state stays in
// registers.
template <bool Last, typename Search, typename Filter>
[[gnu::always_inline]] PIRO_WIDE inline bool ScanBlock(ScanState<Search>& scan, Search& search,
                                                       const Filter& filter, std::ptrdiff_t block,
                                                       std::uint64_t inside) {
  // A search that sets SumsWhenWalking brings the delta sums up to date
  // only when a block is walked, from the ends kept: a state's records lie
  // in a few runs of ZIPs, and the blocks after its last one are never
  // summed. Other searches add each block's deltas as it passes, which
  // costs a little less per block.
  constexpr bool Eager = Search::TracksZip || !Search::SumsWhenWalking;
  const std::uint8_t* const p = scan.begin + block * BlockSize;
  const __m256i zero = _mm256_setzero_si256();
  const std::uint64_t zeros =
      Bits(_mm256_cmpeq_epi8(Load(p), zero), _mm256_cmpeq_epi8(Load(p + 32), zero));
  const std::uint64_t endBefore = scan.finder.EndBefore();
  std::uint64_t blockEnds = scan.finder.Next(zeros);
  std::uint64_t starts = (blockEnds << 1) | endBefore;
  if constexpr (Last) {
    blockEnds &= inside;
    starts &= inside;
  }
  scan.ends.Keep(block, blockEnds);
  const std::uint64_t header = starts | (starts << 1) | (starts << 2) | scan.headerCarry;
  scan.headerCarry = (starts >> 62) | (starts >> 63);

  BlockView view{p, starts, ~zeros & ~header, 0};
  __m256i lowAfter = scan.lowSums;
  __m256i highAfter = scan.highSums;
  if constexpr (Eager) AddDeltas(p, starts, lowAfter, highAfter);
  if constexpr (Search::TracksZip) view.zipAfter = Total(lowAfter, highAfter);

  if (search.CarriesMatch() || filter.Wants(view, search)) [[unlikely]] {
    if constexpr (!Eager) {
      std::uint64_t carry = scan.summed == 0 ? 1 : scan.ends.At(scan.summed - 1) >> 63;
      for (; scan.summed < block; ++scan.summed) {
        const std::uint64_t passed = scan.ends.At(scan.summed);
        AddDeltas(scan.begin + scan.summed * BlockSize, (passed << 1) | carry, scan.lowSums,
                  scan.highSums);
        carry = passed >> 63;
      }
    }
    if (!scan.walker.Walk(search, block, Total(scan.lowSums, scan.highSums))) return false;
  }
  if constexpr (Eager) {
    scan.lowSums = lowAfter;
    scan.highSums = highAfter;
  }
  return true;
}

}  // namespace block_detail

// Calls search(const PackedRecord&) for the records of every block that
// search.BlockFilter().Wants(const BlockView&, const Search&) asks for, or
// that follow a name still in force that search.CarriesMatch(); returns
// false when the search stopped the scan. A block's records are those that
// have a byte in it. A search that sets TracksZip is shown each block's
// last ZIP; on SumsWhenWalking see ScanBlock.
//
// The records handed on, and the calls of the chunk-entry handler between
// them, are those of ScanCheckedStream with the unwanted records left out:
// the handler is called for chunk k before the first record handed on that
// reaches into it, and for the rest at the end.
template <typename Search>
[[gnu::noinline]] PIRO_WIDE bool ScanBlocks(const DatabaseView& database, ChunkEntryHandler handler,
                                            Search search) {
  using namespace block_detail;
  const std::ptrdiff_t total = database.totalDataSize;
  const std::ptrdiff_t lastBlock = (total - 1) / BlockSize;

  typename Walker<Search>::Ends ends;
  Walker<Search> walker(database, handler, ends);
  ScanState<Search> scan(database.checkedStream, ends, walker);
  // What the search tests blocks with, kept apart from the search so that it
  // stays in registers while the search itself changes in walks.
  const auto filter = search.BlockFilter();
  for (std::ptrdiff_t block = 0; block < lastBlock; ++block) {
    if (!ScanBlock<false>(scan, search, filter, block, 0)) return false;
  }
  // The padding after the stream is not records.
  const std::uint64_t inside = ~std::uint64_t{0} >> (BlockSize - (total - lastBlock * BlockSize));
  if (!ScanBlock<true>(scan, search, filter, lastBlock, inside)) return false;
  walker.Finish();
  return true;
}

#endif  // PIRO_BLOCK_SCAN

}  // namespace piro
