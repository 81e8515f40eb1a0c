// The record ends that the block scan works out from zero bytes alone,
// against a walk from record to record, on streams built to be hard for
// it: zero delta bytes, long runs of records without a name of their own,
// and records across every block boundary. And the block scan, over
// fixtures with the packer's tables, against the portable scan: for a
// search that wants every block, one that wants one block in a few, and a
// query of one character that takes its matches in bulk.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FixtureDatabase.h"
#include "zipdb/BlockScan.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"

namespace piro::testing {
namespace {

// Bit i of word i / 64 set where a record ends, found the slow way.
std::vector<std::uint64_t> EndsByWalking(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint64_t> ends((stream.size() + 63) / 64, 0);
  std::size_t p = 0;
  while (p < stream.size()) {
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    ends[end / 64] |= std::uint64_t{1} << (end % 64);
    p = end + 1;
  }
  return ends;
}

std::vector<std::uint64_t> EndsByBlocks(std::vector<std::uint8_t> stream) {
  const std::size_t size = stream.size();
  stream.resize((size + 63) / 64 * 64, 0);
  std::vector<std::uint64_t> ends;
  RecordEnds finder;
  for (std::size_t base = 0; base < size; base += 64) {
    std::uint64_t zeros = 0;
    for (int i = 0; i < 64; ++i) zeros |= std::uint64_t{stream[base + i] == 0} << i;
    std::uint64_t found = finder.Next(zeros);
    if (size - base < 64) found &= (std::uint64_t{1} << (size - base)) - 1;
    ends.push_back(found);
  }
  return ends;
}

// Records with deltas whose bytes are often 0, names of 0 to 20 bytes,
// `emptyShare` of them without a name.
std::vector<std::uint8_t> RandomStream(std::mt19937& random, int records, double emptyShare) {
  std::vector<std::uint8_t> stream;
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 20);
  std::bernoulli_distribution empty(emptyShare);
  std::bernoulli_distribution zeroByte(0.4);
  for (int r = 0; r < records; ++r) {
    stream.push_back(zeroByte(random) ? 0 : static_cast<std::uint8_t>(byte(random)));
    stream.push_back(zeroByte(random) ? 0 : static_cast<std::uint8_t>(byte(random)));
    stream.push_back(static_cast<std::uint8_t>(1 + byte(random) % 56));
    if (!empty(random)) {
      for (int i = length(random); i > 0; --i)
        stream.push_back(static_cast<std::uint8_t>(1 + byte(random) % 255));
    }
    stream.push_back(0);
  }
  return stream;
}

TEST(RecordEnds, AgreeWithAWalkOnStreamsFullOfZeros) {
  std::mt19937 random(2026);
  for (double emptyShare : {0.0, 0.3, 0.7, 0.95, 1.0}) {
    for (int round = 0; round < 40; ++round) {
      const std::vector<std::uint8_t> stream = RandomStream(random, 1 + round * 7, emptyShare);
      ASSERT_EQ(EndsByBlocks(stream), EndsByWalking(stream)) << emptyShare << " " << round;
    }
  }
}

TEST(RecordEnds, AgreeWithAWalkOnTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  const std::vector<std::uint8_t> stream(db.CheckedStream, db.CheckedStream + db.TotalDataSize);
  EXPECT_EQ(EndsByBlocks(stream), EndsByWalking(stream));
}

// The block scan reads the tables of the built database without asking
// whether they are there: a view that lacks any of them, or is kept to the
// portable scan, takes the portable scan.
TEST(BlockScan, NotForViewsWithoutTheTablesOrKeptPortable) {
  const std::pair<const char*, void (*)(DatabaseView&)> cases[] = {
      {"kept portable", [](DatabaseView& v) { v.PortableScanOnly = true; }},
      {"no checked stream", [](DatabaseView& v) { v.CheckedStream = nullptr; }},
      {"no block ZIPs", [](DatabaseView& v) { v.BlockZips = nullptr; }},
      {"no block tables", [](DatabaseView& v) { v.BlockLastEnds = nullptr; }},
      {"no name pair index", [](DatabaseView& v) { v.NamePairBlocks = nullptr; }},
      {"no spellings", [](DatabaseView& v) { v.SpelledNames = nullptr; }},
  };
  for (const auto& [what, change] : cases) {
    DatabaseView view = BuiltDatabase();
    change(view);
    EXPECT_FALSE(BlockScanAvailable(view)) << what;
  }
}

#if PIRO_BLOCK_SCAN
// What a scan hands on, with the chunks entered before each record.
struct Handed {
  std::vector<std::uint32_t> Zips;
  std::vector<const std::uint8_t*> Names;
  std::vector<int> Chunks;
  int ChunksAtEnd = 0;
  bool Completed = false;
};

void CountChunk(void* context, int) {
  ++*static_cast<int*>(context);
}

// A sieve whose filter wants every block, and has no skips.
struct EveryBlock {};
struct EveryBlockFilter {
  template <typename Search>
  bool Wants(const BlockView&, const Search&) const {
    return true;
  }
};
EveryBlockFilter BlockFilterFor(const EveryBlock&) {
  return {};
}

// Wants every block and stops after `StopAfter` records (0: never).
struct EverySearch {
  static constexpr bool KeepsSkipping = false;
  Handed* Out;
  int* Chunks;
  std::size_t StopAfter;

  EveryBlock Sieve() const { return {}; }
  bool CarriesMatch() const { return false; }
  bool operator()(const PackedRecord& record) {
    Out->Zips.push_back(record.Zip);
    Out->Names.push_back(record.CurrentName());
    Out->Chunks.push_back(*Chunks);
    return Out->Zips.size() != StopAfter;
  }
};

Handed ScanWith(const DatabaseView& view, bool blocks, std::size_t stopAfter) {
  Handed out;
  int chunks = 0;
  const ChunkEntryHandler handler{&CountChunk, &chunks};
  const EverySearch search{&out, &chunks, stopAfter};
  out.Completed =
      blocks ? ScanBlocks(view, handler, search) : ScanCheckedStream(view, handler, search);
  out.ChunksAtEnd = chunks;
  return out;
}

// Past some dozens of blocks walked one after the other, the block scan
// reads the rest of the stream record by record: that must change nothing
// of what it hands on, nor of how it ends, wherever the stream ends and
// wherever the search stops it.
TEST(BlockScan, EveryBlockWantedGivesWhatThePortableScanGives) {
  for (int count = 380; count <= 520; count += 7) {
    std::vector<FixtureRecord> records;
    for (int i = 0; i < count; ++i)
      records.push_back({1 + 3 * i, 1 + i % 56, i % 3 == 0 ? "" : std::string(1 + i % 9, 'K')});
    for (int chunk : {5, 300, 60000}) {
      const FixtureDatabase db(records, chunk);
      for (std::size_t stopAfter : {std::size_t{0}, std::size_t{200}, records.size() - 1}) {
        SCOPED_TRACE(::testing::Message()
                     << count << " records, chunks of " << chunk << ", stop " << stopAfter);
        const Handed portable = ScanWith(db.View(), false, stopAfter);
        const Handed blocks = ScanWith(db.View(), true, stopAfter);
        EXPECT_EQ(blocks.Completed, portable.Completed);
        EXPECT_EQ(blocks.Zips, portable.Zips);
        EXPECT_EQ(blocks.Names, portable.Names);
        EXPECT_EQ(blocks.Chunks, portable.Chunks);
        EXPECT_EQ(blocks.ChunksAtEnd, portable.ChunksAtEnd);
      }
    }
  }
}

// A sieve whose filter wants one block in `Period`, and has no skips; the
// search notes every record it is handed.
struct NthBlock {
  const std::uint8_t* Begin;
  std::ptrdiff_t Period;
};
struct NthBlockFilter {
  NthBlock Sieve;
  template <typename Search>
  bool Wants(const BlockView& block, const Search&) const {
    return (block.Bytes - Sieve.Begin) / BlockSize % Sieve.Period == 0;
  }
};
NthBlockFilter BlockFilterFor(const NthBlock& sieve) {
  return {sieve};
}
template <typename SieveType>
struct NotingSearch {
  static constexpr bool KeepsSkipping = false;
  SieveType SieveValue;
  std::vector<PackedRecord>* Out;

  SieveType Sieve() const { return SieveValue; }
  bool CarriesMatch() const { return false; }
  bool operator()(const PackedRecord& record) {
    Out->push_back(record);
    return true;
  }
};

// After blocks passed over, a walk takes the ZIP and the name in force of
// its first record from the tables: each record handed on must be the
// portable scan's, wherever records and long runs of records that carry a
// name cross the block edges; exactly the records with a byte in a wanted
// block are handed on, and every chunk is entered by the end.
TEST(BlockScan, BlocksPassedOverLeaveTheRecordsWalkedAsThePortableScanGives) {
  std::vector<FixtureRecord> records;
  for (int i = 0; i < 1500; ++i)
    records.push_back({1 + 5 * i, 1 + i % 56, i % 5 == 0 ? std::string(1 + i % 17, 'N') : ""});
  for (int chunk : {5, 60000}) {
    const FixtureDatabase db(records, chunk);
    const DatabaseView& view = db.View();
    std::vector<PackedRecord> all;
    int allChunks = 0;
    ASSERT_TRUE(
        ScanCheckedStream(view, {&CountChunk, &allChunks}, NotingSearch<EveryBlock>{{}, &all}));
    for (std::ptrdiff_t period : {2, 3, 7, 40}) {
      SCOPED_TRACE(::testing::Message() << "chunks of " << chunk << ", one block in " << period);
      std::vector<PackedRecord> walked;
      int chunks = 0;
      const NotingSearch<NthBlock> search{{view.CheckedStream, period}, &walked};
      ASSERT_TRUE(ScanBlocks(view, {&CountChunk, &chunks}, search));
      EXPECT_EQ(chunks, allChunks);
      std::vector<PackedRecord> expected;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const std::ptrdiff_t first = (all[i].Start - view.CheckedStream) / BlockSize;
        const std::ptrdiff_t last =
            (all[i].Start + 3 + all[i].NameLength - view.CheckedStream) / BlockSize;
        bool wanted = false;
        for (std::ptrdiff_t b = first; b <= last; ++b) wanted = wanted || b % period == 0;
        if (wanted) expected.push_back(all[i]);
      }
      ASSERT_EQ(walked.size(), expected.size());
      for (std::size_t i = 0; i < walked.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(walked[i].Start, expected[i].Start);
        EXPECT_EQ(walked[i].Zip, expected[i].Zip);
        EXPECT_EQ(walked[i].NameLength, expected[i].NameLength);
        EXPECT_EQ(walked[i].NameRecord, expected[i].NameRecord);
      }
    }
  }
}

// One record as a scan hands it on, and whether it came in bulk. A match
// taken in bulk tells its name in force by the number of its spelling
// alone, which for the others is counted from the name records.
struct SeenRecord {
  std::uint32_t Zip;
  const std::uint8_t* Start;
  std::uint32_t Spelling;
  const std::uint8_t* Name;  // null when taken in bulk
  int ChunksBefore;
  bool Bulk;
  bool operator==(const SeenRecord& other) const {
    return Zip == other.Zip && Start == other.Start && Spelling == other.Spelling &&
           ChunksBefore == other.ChunksBefore;
  }
};

// The numbers of the spellings: the records with a name of their own, in
// stream order.
std::map<const std::uint8_t*, std::uint32_t> SpellingNumbers(const DatabaseView& view) {
  std::map<const std::uint8_t*, std::uint32_t> numbers;
  const std::uint8_t* const stream = view.CheckedStream;
  for (std::ptrdiff_t p = 0; p < view.TotalDataSize;) {
    std::ptrdiff_t end = p + 3;
    while (stream[end] != 0) ++end;
    if (end > p + 3) numbers.emplace(stream + p, static_cast<std::uint32_t>(numbers.size()));
    p = end + 1;
  }
  return numbers;
}

// A query of one byte of a set: takes its matches in bulk once the block
// scan reads on, and stops once it has `StopAfter` records (0: never).
struct BulkSearch {
  static constexpr bool KeepsSkipping = false;
  const NameSieve* Bytes;
  const std::map<const std::uint8_t*, std::uint32_t>* Spellings;
  std::vector<SeenRecord>* Out;
  int* Chunks;
  std::size_t StopAfter;

  const NameSieve& Sieve() const { return *Bytes; }
  bool CarriesMatch() const { return false; }
  bool operator()(const PackedRecord& record) {
    const auto spelling = Spellings->find(record.NameRecord);
    Out->push_back({record.Zip, record.Start,
                    spelling == Spellings->end() ? ~std::uint32_t{0} : spelling->second,
                    record.CurrentName(), *Chunks, false});
    return Out->size() != StopAfter;
  }
  bool WantsWholeMatches() const { return true; }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      Out->push_back(
          {records[i].Zip, records[i].Start, records[i].Spelling, nullptr, *Chunks, true});
    return Out->size() < StopAfter || StopAfter == 0;
  }
};

bool HoldsByteOf(const ByteSet& set, const std::uint8_t* name) {
  for (; name != nullptr && *name != 0; ++name) {
    if ((set.LowNibbles[*name >> 7][*name & 15] >> (*name >> 4 & 7) & 1) != 0) return true;
  }
  return false;
}

// Once nearly every block is walked, a search that takes its matches in
// bulk gets, of the records from there on, exactly those whose name in
// force holds a byte of the set, with the values and the chunks entered
// before each that the portable scan gives them; wherever the reading on
// starts in a block, names cross block edges, chunks begin and the stream
// ends, and ZIP deltas and state indexes take values of the set too, which
// only name bytes may count for. The ZIP deltas are narrow (1 to 3, 'K'
// now and then) or wide, and the stream ends at the lowest ZIPs or at the
// highest one.
TEST(BlockScan, MatchesTakenInBulkAreThoseOfThePortableScan) {
  NameSieve bytes;
  bytes.Whole.Add('K');
  for (int state = 1; state <= 56; ++state) bytes.Whole.Add(static_cast<std::uint8_t>(state));
  for (const bool wide : {true, false}) {
    for (int count = 380; count <= 700; count += 7) {
      std::vector<FixtureRecord> records;
      int zip = 0;
      for (int i = 0; i < count; ++i) {
        // Streams of their own, for the reading on to start at other places.
        const int k = i + count;
        zip += k % (wide ? 4 : 32) == 0 ? 'K' : 1 + k % (wide ? 7 : 3);
        // Most names hold a K, the last one too: the scan wants every block
        // before it reads on.
        const bool last = i == count - 1;
        std::string name = k % 3 == 0 && !last ? "" : std::string(1 + k * 5 % 11, 'L');
        if ((k % 4 != 0 || last) && !name.empty())
          name[static_cast<std::size_t>(k) % name.size()] = 'K';
        records.push_back({zip, 1 + k % 56, name});
      }
      SCOPED_TRACE(wide ? "wide deltas" : "narrow deltas");
      for (const int shift : {0, 99999 - records.back().zip}) {
        for (FixtureRecord& record : records) record.zip += shift;
        // A delta fits in 16 bits: one record on the way up.
        if (shift != 0) records.insert(records.begin(), {50000, 1, "L"});
        for (int chunk : {5, 300, 60000}) {
          const FixtureDatabase db(records, chunk);
          const DatabaseView& view = db.View();
          const auto spellings = SpellingNumbers(view);
          for (std::size_t stopAfter : {std::size_t{0}, records.size() - 40}) {
            SCOPED_TRACE(::testing::Message() << count << " records from ZIP " << records[0].zip
                                              << ", chunks of " << chunk << ", stop " << stopAfter);
            const auto scan = [&](bool blocks, std::size_t stop, int& chunksAtEnd) {
              std::vector<SeenRecord> seen;
              int chunks = 0;
              const BulkSearch search{&bytes, &spellings, &seen, &chunks, stop};
              const ChunkEntryHandler handler{&CountChunk, &chunks};
              const bool completed = blocks ? ScanBlocks(view, handler, search)
                                            : ScanCheckedStream(view, handler, search);
              EXPECT_EQ(completed, seen.size() < stop || stop == 0);
              chunksAtEnd = chunks;
              return seen;
            };
            int portableChunks = 0;
            int blockChunks = 0;
            const std::vector<SeenRecord> portable = scan(false, 0, portableChunks);
            const std::vector<SeenRecord> blocks = scan(true, stopAfter, blockChunks);
            std::vector<SeenRecord> expected;
            bool bulk = false;
            for (const SeenRecord& record : portable) {
              bulk = bulk || (expected.size() < blocks.size() && blocks[expected.size()].Bulk);
              if (!bulk || HoldsByteOf(bytes.Whole, record.Name)) expected.push_back(record);
            }
            if (stopAfter == 0) {
              EXPECT_EQ(blocks, expected);
              EXPECT_EQ(blockChunks, portableChunks);
              // The longer streams are read on.
              if (count >= 600) {
                EXPECT_TRUE(bulk);
              }
            } else {
              // A batch taken in bulk is taken whole.
              ASSERT_GE(blocks.size(), std::min(stopAfter, expected.size()));
              EXPECT_EQ(blocks, std::vector<SeenRecord>(
                                    expected.begin(),
                                    expected.begin() + static_cast<std::ptrdiff_t>(blocks.size())));
            }
          }
        }
      }
    }
  }
}
#endif

}  // namespace
}  // namespace piro::testing
