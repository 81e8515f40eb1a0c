// The wide way through a checked stream with the packer's tables: 64 bytes
// at a time, with AVX2. For each block the record ends are worked out all
// at once from where its zero bytes lie (RecordEnds), and the filter made
// from the search's sieve (zipdb/ScanContract.h) tells, with a few vector
// compares, whether anything in the block could concern the search. Only
// then are the block's records handed on one by one, in order, exactly as
// ScanCheckedStream hands them on; the others are passed over, the ZIP
// after each block taken from the view's table. A search whose blocks the
// tables tell (zipdb/BlockSkips.h: a ZIP, a state, a name of two
// characters or more) is handed to ScanCheckedStream instead, which reads
// only those blocks: most of the blocks let through then hold a match, and
// reading their records costs less than testing each block first. Unless
// the name pair index lets through a good share of the blocks: then the
// names are read a block at a time (zipdb/DenseNames.h).
//
// Used only when BlockScanAvailable() says so; ScanCheckedStream is the
// portable way to the same results. The vector code of the searches is
// here, in zipdb/DenseNames.h and in zipdb/WideBytes.h.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zipdb/BlockSkips.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/DenseNames.h"
#include "zipdb/HeldZipMatches.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ScanContract.h"
#include "zipdb/WideBytes.h"

namespace piro {

inline constexpr std::ptrdiff_t BlockSize = 64;

// Whether this processor and this view can take the block scan: a checked
// stream with every table the packer writes for the built database (the
// block tables, the name pair index and the spellings). Any other view is
// read by the portable scan.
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
  std::uint64_t EndBefore() const { return LastEnds >> 63; }

  // `zeros`: bit i set when byte i of the block is 0; the blocks in order.
  // Bit i of the answer is set when byte i ends a record.
  std::uint64_t Next(std::uint64_t zeros) {
    constexpr std::uint64_t Even = 0x5555555555555555ull;
    constexpr std::uint64_t Mod0 = 0x1111111111111111ull;
    constexpr std::uint64_t Mod2 = Mod0 << 2;
    constexpr std::uint64_t Mod3 = Mod0 << 3;
    const std::uint64_t first = zeros & ~((zeros << 1) | (LastZeros >> 63));
    const std::uint64_t shifted = first << 1;
    // Even bits: fill the odd ones, so that a run two apart becomes one run,
    // starting on the odd bit before its first member. Runs whose first
    // member is on a bit 0 mod 4 start on a bit 3 mod 4; the addition clears
    // exactly those. A run reaching bit 0 continues the previous block's:
    // the carry says whether its member there is an end.
    const std::uint64_t evenFilled = first | ~Even;
    const std::uint64_t evenRuns =
        evenFilled & ~(evenFilled + (Mod3 & ~shifted) + (~LastEnds >> 62 & 1));
    // Odd bits, the same with the roles of the classes moved by one. Bit 0 is
    // always a filler and always starts a run; whether the run's member at
    // bit 1 is an end depends on the previous block's last bit.
    const std::uint64_t oddFilled = first | Even;
    const std::uint64_t oddRuns = oddFilled & ~(oddFilled + ((Mod0 & ~shifted) ^ (LastEnds >> 63)));
    // The members of the runs found are ends on bits 0 mod 4 (even) and
    // 1 mod 4 (odd); those of the others on bits 2 and 3 mod 4.
    const std::uint64_t ends = first & (oddRuns ^ ((evenRuns ^ oddRuns) & Even) ^ (Mod2 | Mod3));
    LastZeros = zeros;
    LastEnds = ends;
    return ends;
  }

 private:
  // The previous block's zeros and ends; only their top bits count. Before
  // the stream, as if a record had just ended on the byte before it.
  std::uint64_t LastZeros = std::uint64_t{1} << 63;
  std::uint64_t LastEnds = std::uint64_t{1} << 63;
};

// What a block filter is shown of one block before it says whether the
// search wants the block's records.
struct BlockView {
  const std::uint8_t* Bytes;  // the block's 64 bytes; more may be read after them
  std::uint64_t NameBits;     // bit i: Bytes[i] belongs to a place name
};

// A block filter turns a sieve (zipdb/ScanContract.h) into the test of a
// block: Wants(block, search). Only a sieve whose blocks the tables cannot
// tell has one (BlockFilterFor); the others go by their skips.
template <typename F, typename S>
concept BlockFilter = requires(const F& filter, const BlockView& block, const S& search) {
  { filter.Wants(block, search) } -> std::same_as<bool>;
};

#if PIRO_BLOCK_SCAN

// Only blocks with a name byte that holds the query. A name sieve with
// pairs goes by the name pair index (SkipsBlocks), so the one shown here
// has none: a query of one character, which a byte holds alone.
struct NameSieveFilter {
  block_detail::WideSet Whole;

  template <typename Search>
  PIRO_WIDE bool Wants(const BlockView& block, const Search&) const {
    const __m256i low = Whole.Outside(block_detail::ReadyBytes(block.Bytes));
    const __m256i high = Whole.Outside(block_detail::ReadyBytes(block.Bytes + 32));
    return (~block_detail::Bits(low, high) & block.NameBits) != 0;
  }
};
PIRO_WIDE inline NameSieveFilter BlockFilterFor(const NameSieve& sieve) {
  return {block_detail::WideSet(sieve.Whole)};
}

// A search whose sieve has a block filter; the ZIP and state sieves have
// none, and their blocks always come from the tables.
template <typename S>
concept FiltersBlocks = requires(const S& search) {
  BlockFilterFor(search.Sieve());
};

namespace block_detail {

// What it takes to hand on the records of a block, kept apart from the
// loop over the blocks: few blocks need it.
template <typename Search>
class Walker {
 public:
  Walker(const DatabaseView& database, ChunkEntryHandler handler)
      : View(database),
        Begin(database.CheckedStream),
        Total(database.TotalDataSize),
        Chunks(database, handler) {}

  // Hands on every record with a byte in `block` that was not handed on
  // yet. False when the search stopped the scan.
  [[gnu::noinline]] bool Walk(Search& search, std::ptrdiff_t block) {
    const std::ptrdiff_t base = block * BlockSize;
    // The first record with a byte in the block follows the previous
    // block's last end (every block holds one: a record is shorter than one).
    std::ptrdiff_t from = block == 0 ? 0 : base - BlockSize + View.BlockLastEnds[block - 1] + 1;
    std::uint32_t zip = HandedZip;
    if (from > Handed) {
      // After records passed over: the ZIP and the name in force from the
      // tables, as the skipping scan takes them.
      zip = View.BlockZips[block - 1];
      if (from < base) zip -= Delta(Begin + from);
      const std::uint32_t named = View.BlockNames[block];
      NameRecord = named == NoNameRecord ? nullptr : Begin + named;
    } else {
      from = Handed;
    }
    const std::uint8_t* r = Begin + from;
    const std::uint8_t* const stop = Begin + std::min(base + BlockSize, Total);
    const std::uint8_t* named = NameRecord;
    // Only a walk that may reach a chunk not entered yet enters chunks: a
    // record starting before `stop` ends within the longest record after it.
    constexpr std::ptrdiff_t MaxRecordBytes = 3 + static_cast<std::ptrdiff_t>(NameCapacity) + 1;
    const bool mayEnter = stop - Begin + MaxRecordBytes > Chunks.Next(Total);
    while (r < stop) {
      zip += Delta(r);
      const std::size_t length = scan_detail::NameLength(r + 3);
      if (length != 0) named = r;
      if (mayEnter) Chunks.Through(r - Begin + 3 + static_cast<std::ptrdiff_t>(length));
      if (!search(PackedRecord{zip, r, length, named})) {
        NameRecord = named;
        return false;
      }
      r += 4 + length;
    }
    NameRecord = named;
    Handed = r - Begin;
    HandedZip = zip;
    // Dense: DenseWalks walks within the last RecentBlocks blocks, or fewer
    // (see ReadsInBulk).
    RecentWalks[WalkCount % DenseWalks] = block;
    ++WalkCount;
    Dense = WalkCount >= DenseNeeds &&
            block - RecentWalks[(WalkCount - DenseNeeds) % DenseWalks] < DenseSpan;
    return true;
  }

  // For a search that takes its matches in bulk, now and with this sieve
  // (see TakesWholeMatches): the bulk reading costs less than the walks
  // already after 14 walks within 16 blocks, and the search's first blocks
  // need not be walked one by one.
  void ReadsInBulk() {
    Bulk = true;
    DenseNeeds = 14;
    DenseSpan = 16;
  }

  // Whether nearly every block of late was walked. Then the blocks cost
  // more than they save, and the rest of the stream is better read record
  // by record (WalkRest): a query that a third of the names hold would
  // take longer than the portable scan otherwise.
  bool IsDense() const { return Dense; }

  // Hands on every record not handed on yet, to the end of the stream, the
  // way ScanCheckedStream does: no block is looked at. Called right after a
  // walk, when every record up to the next block has been handed on. A
  // search that takes its matches in bulk (ReadsInBulk) is given them a
  // block at a time (ReadWholeMatches).
  PIRO_WIDE bool WalkRest(Search& search) {
    if constexpr (TakesWholeMatches<Search>) {
      if (Bulk) return ReadWholeMatches(search, WideSet(search.Sieve().Whole));
    }
    return ReadRest(search);
  }

  void Finish() { Chunks.Finish(Total); }

 private:
  // The portable scan's record loop.
  bool ReadRest(Search& search) {
    scan_detail::RecordReader<Search> reader(View, Chunks, search);
    reader.Zip = HandedZip;
    reader.NameRecord = NameRecord;
    return reader.ToEnd(Begin + Handed);
  }

  // The rest of the stream for a search that takes its matches in bulk, a
  // block at a time. One by one, each record's start waits for the end of
  // the one before, found from its name bytes, and a branch on whether it
  // matches goes either way at random. Here a block's record ends come at
  // once from the view's table of them (DatabaseView::BlockEndBits), and
  // which of its records match from a few additions over its bit masks, so
  // that the loop over its records only sums their ZIPs and gathers the
  // matches, without a branch on them:
  // - a name byte in the set carries, in ~ends + in, up to its record's end;
  // - a record without a name of its own ends 3 bytes after its start;
  // - the records with a name of their own are marks, matching or not; one
  //   that matches carries, in ~unmatched + matched, through the records
  //   that carry its name, up to the next mark that does not match.
  // Each addition's carry takes the answer on to the next block. The name
  // in force is known by its spelling's number alone: the marks counted.
  PIRO_WIDE bool ReadWholeMatches(Search& search, const WideSet& wide) {
    // Each block adds at most one record for every 4 of its bytes.
    WholeMatch matches[Batch + BlockSize / 4];
    if (Handed >= Total) {
      Chunks.Finish(Total);
      return true;
    }
    // In registers, not read through a reference for each block.
    const WideSet set = wide;
    const std::ptrdiff_t firstBlock = Handed / BlockSize;
    const std::uint64_t* endBits = View.BlockEndBits + firstBlock;
    BulkState state;
    // Before the stream, as if a record had just ended.
    state.EndsBefore = firstBlock == 0 ? std::uint64_t{1} << 63 : endBits[-1];
    state.Zip = HandedZip;
    state.Next = Begin + Handed;
    // Every record that starts before Handed starts before its block (the
    // one before it was walked, and the records with a byte in it were
    // handed on).
    state.Spelling = View.NamesBefore[firstBlock] - 1;
    state.MatchCarry = NameRecord != nullptr &&
                       NameHolds(set, NameRecord + 3, scan_detail::NameLength(NameRecord + 3));
    // The record that reaches into the block from the one before, handed on
    // already, has the name in force if it has a name of its own.
    state.InCarry = Handed % BlockSize != 0 && state.MatchCarry;
    state.Out = matches;
    const std::uint8_t* p = Begin + firstBlock * BlockSize;
    const std::uint8_t* const end = Begin + Total;
    BlockMatches first = state.Match(set, p, *endBits++);
    first.Ends &= ~std::uint64_t{0} << (Handed % BlockSize);  // the others were handed on
    if (!GatherEntering(search, state, first, p, matches)) return false;
    for (p += BlockSize; p < end; p += BlockSize) {
      // Chunks are entered for the first record that reaches into them,
      // after the records before it were handed on: in a few blocks only.
      // The blocks before are read without looking out for them.
      const std::ptrdiff_t plainEnd =
          std::max(p - Begin, std::min(Total, Chunks.Next(Total) - BlockSize + 1));
      for (const std::uint8_t* const plain = Begin + plainEnd; p < plain; p += BlockSize) {
        const BlockMatches block = state.Match(set, p, *endBits++);
        for (std::uint64_t ends = block.Ends; ends != 0; ends &= ends - 1)
          state.Gather(block, p, static_cast<unsigned>(__builtin_ctzll(ends)));
        if (state.Out >= matches + Batch && !TakeBatch(search, matches, state.Out)) return false;
      }
      if (p < end && !GatherEntering(search, state, state.Match(set, p, *endBits++), p, matches))
        return false;
    }
    if (!TakeBatch(search, matches, state.Out)) return false;
    Chunks.Finish(Total);
    return true;
  }

  // Each batch costs the search a call and the lines' set-up, some hundred
  // instructions: 512 matches (8 KB on the stack) make that little a line.
  static constexpr std::size_t Batch = 512;

  // Bit i set where byte i of a block ends a record, one with a name of
  // its own, one that matches.
  struct BlockMatches {
    std::uint64_t Ends;
    std::uint64_t Marks;
    std::uint64_t Matching;
  };

  // Where the bulk reading stands between two blocks.
  struct BulkState {
    std::uint64_t EndsBefore;  // the record ends of the block before
    std::uint32_t Zip;
    std::uint32_t Spelling;             // the number of the spelling in force
    const std::uint8_t* Next;           // the start of the next record
    WholeMatch* Out;                    // after the last match gathered
    unsigned char InCarry, MatchCarry;  // the carries of the additions, from the block before

    // The masks of the block at `p`, whose record ends are `ends`.
    [[gnu::always_inline]] PIRO_WIDE BlockMatches Match(const WideSet& set, const std::uint8_t* p,
                                                        std::uint64_t ends) {
      // The bytes `n` after an end, the last ends of the block before
      // included. Past the stream's end, a header but no end: they change
      // nothing.
      // The 3 header bytes of a record follow the end of the one before,
      // and a record without a name of its own ends on the byte after them.
      // Ends lie 4 bytes apart at least, so a product by 15 sets each end
      // and the header after it without carries; the headers after the
      // last ends of the block before are the bits its product shifts out.
      const std::uint64_t headed = ends * 15 | ((EndsBefore >> 61) * 14 >> 3);
      const std::uint64_t marks = ends & ~((ends << 4) | (EndsBefore >> 60));
      EndsBefore = ends;
      // A zero byte is a delta byte of a header or a record's end; every
      // other byte outside the headers is a name byte.
      const std::uint64_t in =
          ~Bits(set.Outside(ReadyBytes(p)), set.Outside(ReadyBytes(p + 32))) & ~headed;
      const std::uint64_t reached = AddWithCarry(~ends, in, InCarry);
      const std::uint64_t matchingMarks = reached & marks;
      const std::uint64_t otherMarks = marks & ~matchingMarks;
      const std::uint64_t filled = AddWithCarry(~otherMarks, matchingMarks, MatchCarry);
      return {ends, marks, ends & ~otherMarks & (~filled | matchingMarks)};
    }

    // The record that ends on byte `bit` of the block at `p`: its ZIP
    // summed, and gathered if it matches.
    [[gnu::always_inline]] void Gather(const BlockMatches& block, const std::uint8_t* p,
                                       unsigned bit) {
      Zip += Delta(Next);
      Spelling += static_cast<std::uint32_t>(block.Marks >> bit & 1);
      *Out = {Zip, Spelling, Next};
      Out += block.Matching >> bit & 1;
      Next = p + bit + 1;
    }
  };

  // A block's records gathered as in ReadWholeMatches, each chunk entered before the first
  // record that reaches into it, once the matches before it are handed on.
  [[gnu::always_inline]] PIRO_WIDE bool GatherEntering(Search& search, BulkState& state,
                                                       const BlockMatches& block,
                                                       const std::uint8_t* p, WholeMatch* matches) {
    const std::uint8_t* enterAt = Begin + Chunks.Next(Total);
    for (std::uint64_t ends = block.Ends; ends != 0; ends &= ends - 1) {
      const auto bit = static_cast<unsigned>(__builtin_ctzll(ends));
      if (p + bit >= enterAt) {
        if (!TakeBatch(search, matches, state.Out)) return false;
        Chunks.Through(p + bit - Begin);
        enterAt = Begin + Chunks.Next(Total);
      }
      state.Gather(block, p, bit);
    }
    return state.Out < matches + Batch || TakeBatch(search, matches, state.Out);
  }

  // Hands on the matches gathered before `out`, if any, and empties the batch.
  static bool TakeBatch(Search& search, const WholeMatch* matches, WholeMatch*& out) {
    const auto count = static_cast<std::size_t>(out - matches);
    out -= count;
    return count == 0 || search.TakeWholeMatches(matches, count);
  }

  static std::uint32_t Delta(const std::uint8_t* record) {
    return static_cast<std::uint32_t>(record[0] | record[1] << 8);
  }

  const DatabaseView& View;
  const std::uint8_t* Begin;
  std::ptrdiff_t Total;
  ChunkEntries Chunks;
  // Records before `Handed` have been handed on or passed over; at
  // `Handed`, the ZIP and the name in force are `HandedZip` and `NameRecord`.
  std::ptrdiff_t Handed = 0;
  std::uint32_t HandedZip = 0;
  const std::uint8_t* NameRecord = nullptr;
  static constexpr std::uint64_t DenseWalks = 56;
  static constexpr std::ptrdiff_t RecentBlocks = 64;
  std::uint64_t DenseNeeds = DenseWalks;  // at most DenseWalks
  std::ptrdiff_t DenseSpan = RecentBlocks;
  std::uint64_t WalkCount = 0;
  std::ptrdiff_t RecentWalks[DenseWalks];  // the blocks of the last walks, by WalkCount
  bool Dense = false;
  bool Bulk = false;  // the rest is read by ReadWholeMatches
};

// The state of a block scan between its blocks.
template <typename Search>
struct ScanState {
  PIRO_WIDE ScanState(const DatabaseView& database, Walker<Search>& walks)
      : Begin(database.CheckedStream), Walks(walks) {}

  const std::uint8_t* Begin;
  Walker<Search>& Walks;
  RecordEnds Finder;
  // Header bytes of the last block's records that spill into this one.
  std::uint64_t HeaderCarry = 0;
  // The block loop stopped for the rest to be read by Walker::WalkRest.
  bool ReadsRest = false;
};

// One block of ScanBlocks. Made to be inlined, so that the state stays in
// registers. (In the last block, the padding after the stream may look like
// name bytes: at worst the block is walked for nothing.)
template <typename Search, typename Filter>
[[gnu::always_inline]] PIRO_WIDE inline bool ScanBlock(ScanState<Search>& scan, Search& search,
                                                       const Filter& filter, std::ptrdiff_t block) {
  const std::uint8_t* const p = scan.Begin + block * BlockSize;
  const __m256i zero = _mm256_setzero_si256();
  const std::uint64_t zeros =
      Bits(_mm256_cmpeq_epi8(Load(p), zero), _mm256_cmpeq_epi8(Load(p + 32), zero));
  const std::uint64_t endBefore = scan.Finder.EndBefore();
  const std::uint64_t starts = (scan.Finder.Next(zeros) << 1) | endBefore;
  const std::uint64_t header = starts | (starts << 1) | (starts << 2) | scan.HeaderCarry;
  scan.HeaderCarry = (starts >> 62) | (starts >> 63);

  if (search.CarriesMatch() || filter.Wants(BlockView{p, ~zeros & ~header}, search)) [[unlikely]] {
    if (!scan.Walks.Walk(search, block)) return false;
    if (scan.Walks.IsDense()) [[unlikely]] {
      scan.ReadsRest = true;
      return false;
    }
  }
  return true;
}

template <typename Search>
[[gnu::noinline]] PIRO_WIDE bool ScanAllBlocks(const DatabaseView& database,
                                               ChunkEntryHandler handler, Search search) {
  // What the search tests blocks with, kept apart from the search so that it
  // stays in registers while the search itself changes in walks.
  const auto filter = BlockFilterFor(search.Sieve());
  static_assert(BlockFilter<std::remove_const_t<decltype(filter)>, Search>);

  const std::ptrdiff_t total = database.TotalDataSize;
  const std::ptrdiff_t lastBlock = (total - 1) / BlockSize;

  Walker<Search> walker(database, handler);
  if constexpr (TakesWholeMatches<Search>) {
    if (search.WantsWholeMatches()) walker.ReadsInBulk();
  }
  ScanState<Search> scan(database, walker);
  for (std::ptrdiff_t block = 0; block <= lastBlock; ++block) {
    if (!ScanBlock(scan, search, filter, block)) return scan.ReadsRest && walker.WalkRest(search);
  }
  walker.Finish();
  return true;
}

// The reading of ZIP matches in bulk from the ZIPs held, with the wide
// instructions (the count of a word's bits in one).
template <typename Search>
[[gnu::noinline]] PIRO_WIDE bool ReadZipMatches(const DatabaseView& database,
                                                ChunkEntryHandler handler, Search search) {
  return scan_detail::ReadHeldZipMatches(database, handler, search);
}

}  // namespace block_detail

// Calls search(const PackedRecord&) for the records of every block that the
// filter of search.Sieve() wants, or that follow a name still in force that
// search.CarriesMatch(); returns false when the search stopped the scan. A
// block's records are those that have a byte in it. `database` must have
// the tables BlockScanAvailable asks for.
//
// After DenseWalks walks within RecentBlocks blocks (see Walker::IsDense)
// the search is handed every record from there on, or, if it takes them in
// bulk, its matches (TakesWholeMatches).
//
// A search whose sieve has no block filter, or tells where its blocks lie
// (SkipsBlocks), goes through ScanCheckedStream, which skips the blocks
// that cannot hold a match unseen.
//
// The records handed on, and the calls of the chunk-entry handler between
// them, are those of ScanCheckedStream with the unwanted records left out:
// the handler is called for chunk k before the first record handed on that
// reaches into it, and for the rest at the end.
template <BlockSearch Search>
PIRO_WIDE bool ScanBlocks(const DatabaseView& database, ChunkEntryHandler handler, Search search) {
  static_assert(BlockSize == ZipBlockSize);
  if constexpr (TakesZipMatches<Search>) {
    if (search.WantsWholeMatches()) return block_detail::ReadZipMatches(database, handler, search);
  }
  if constexpr (FiltersBlocks<Search>) {
    if (!SkipsBlocks(search, database))
      return block_detail::ScanAllBlocks(database, handler, search);
  }
  // Where the tables tell where the search's blocks lie, reading just those
  // blocks record by record costs less than testing each with a filter.
  // A name search whose sieve reads names (NameSieve::NamesSieved: the
  // pair index lets through a good share of the blocks) is shown only
  // the records of the names in force that may match (zipdb/DenseNames.h).
  if constexpr (std::same_as<SieveOf<Search>, NameSieve>) {
    if (search.Sieve().NamesSieved && SkipsBlocks(search, database) &&
        database.BlockEndBits != nullptr && database.NamesBefore != nullptr)
      return block_detail::ReadNamesInForce(database, ChunkEntries(database, handler), search,
                                            BlockSkipsFor(search.Sieve(), database));
  }
  return ScanCheckedStream(database, handler, search);
}

#endif  // PIRO_BLOCK_SCAN

}  // namespace piro
