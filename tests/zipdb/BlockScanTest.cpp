// The record ends that the block scan works out from zero bytes alone,
// against a walk from record to record, on streams built to be hard for
// it: zero delta bytes, long runs of records without a name of their own,
// and records across every block boundary. And the block scan of a search
// that wants every block, against the portable scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FixtureDatabase.h"
#include "zipdb/BlockScan.h"
#include "zipdb/BlockSkips.h"
#include "zipdb/BlockTables.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/StateTable.h"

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

// The packer's table of the ZIP after each block, against a walk.
TEST(BlockZips, AgreeWithAWalkOnTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  ASSERT_NE(db.BlockZips, nullptr);
  const std::uint8_t* const stream = db.CheckedStream;
  const auto total = static_cast<std::size_t>(db.TotalDataSize);
  std::vector<std::uint32_t> walked((total + ZipBlockSize - 1) / ZipBlockSize, 0);
  std::uint32_t zip = 0;
  std::size_t filled = 0;  // blocks before it hold their ZIP
  for (std::size_t p = 0; p < total;) {
    // The blocks up to this record's hold the ZIP before it.
    for (; filled < p / ZipBlockSize; ++filled) walked[filled] = zip;
    zip += static_cast<std::uint32_t>(stream[p] | stream[p + 1] << 8);
    p += 3;
    while (stream[p] != 0) ++p;
    ++p;
  }
  for (; filled < walked.size(); ++filled) walked[filled] = zip;
  EXPECT_EQ(std::vector<std::uint32_t>(db.BlockZips, db.BlockZips + walked.size()), walked);
}

// The packer's tables for going on at any block, against the records
// listed one by one: each block's last end; the name in force for the
// first record with a byte in each block; and each state's runs of blocks,
// ascending and apart, holding every block where a record of the state
// starts and beginning and ending on one.
TEST(BlockTables, AgreeWithTheRecordsOfTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  ASSERT_NE(db.BlockLastEnds, nullptr);
  ASSERT_NE(db.BlockNames, nullptr);
  ASSERT_NE(db.StateRunStarts, nullptr);
  ASSERT_NE(db.StateRuns, nullptr);
  struct Record {
    std::size_t Start, End;
    std::uint32_t NameBefore;
    int State;
  };
  std::vector<Record> records;
  const std::uint8_t* const stream = db.CheckedStream;
  const auto total = static_cast<std::size_t>(db.TotalDataSize);
  std::uint32_t named = NoNameRecord;
  for (std::size_t p = 0; p < total;) {
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    records.push_back({p, end, named, stream[p + 2]});
    if (end != p + 3) named = static_cast<std::uint32_t>(p);
    p = end + 1;
  }
  const std::size_t blocks = (total + ZipBlockSize - 1) / ZipBlockSize;
  std::vector<std::vector<std::size_t>> startBlocks(StateCount + 1);
  std::size_t next = 0;  // the first record ending in the block or after it
  for (std::size_t block = 0; block < blocks; ++block) {
    while (records[next].End < block * ZipBlockSize) ++next;
    if (block > 0) {
      EXPECT_EQ(db.BlockNames[block], records[next].NameBefore) << block;
    }
    std::size_t last = next;
    while (last + 1 < records.size() && records[last + 1].End < (block + 1) * ZipBlockSize) ++last;
    ASSERT_LT(records[last].End, (block + 1) * ZipBlockSize);
    EXPECT_EQ(db.BlockLastEnds[block], records[last].End % ZipBlockSize) << block;
  }
  for (const Record& r : records) {
    std::vector<std::size_t>& of = startBlocks[static_cast<std::size_t>(r.State)];
    if (of.empty() || of.back() != r.Start / ZipBlockSize) of.push_back(r.Start / ZipBlockSize);
  }
  for (int state = 0; state <= StateCount; ++state) {
    SCOPED_TRACE(state);
    const std::uint32_t* run = db.StateRuns + 2 * db.StateRunStarts[state];
    const std::uint32_t* const end = db.StateRuns + 2 * db.StateRunStarts[state + 1];
    const std::vector<std::size_t>& of = startBlocks[static_cast<std::size_t>(state)];
    std::size_t i = 0;
    for (; run != end; run += 2) {
      ASSERT_LT(i, of.size());
      EXPECT_EQ(run[0], of[i]);
      while (i < of.size() && of[i] <= run[1]) ++i;
      EXPECT_EQ(run[1], of[i - 1]);
      if (run + 2 != end) {
        EXPECT_GT(run[2], run[1] + 1);
      }
    }
    EXPECT_EQ(i, of.size());
  }
}

// The name pair index of a view, read back as the blocks of each pair.
std::map<std::uint16_t, std::vector<std::uint64_t>> PairBitmaps(const DatabaseView& db) {
  const auto words = static_cast<std::size_t>(NamePairWords(db.TotalDataSize));
  std::map<std::uint16_t, std::vector<std::uint64_t>> bitmaps;
  for (std::int32_t k = 0; k < db.NamePairCount; ++k) {
    if (k > 0) {
      EXPECT_LT(db.NamePairs[k - 1], db.NamePairs[k]);
    }
    const std::uint64_t* const from = db.NamePairBlocks + static_cast<std::size_t>(k) * words;
    bitmaps[db.NamePairs[k]].assign(from, from + words);
  }
  return bitmaps;
}

std::uint16_t Pair(char first, char second) {
  return NamePairKey(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
}

// A stream laid out by hand: a name with an expansion code in it, one
// across the first block boundary, a match carried into later blocks by
// records without a name of their own, a name of one character (no pair).
TEST(NamePairs, MarkTheBlocksOfTheRecordsWhoseOwnNameHoldsThem) {
  std::vector<std::uint8_t> stream = {1, 0, 1, 'C', FirstExpansionCode, 0};  // "CAB", block 0
  while (stream.size() < 60) stream.insert(stream.end(), {1, 0, 1, 0});
  stream.insert(stream.end(), {1, 0, 1, 'A', 'B', 'X', 0});  // bytes 60 to 66: blocks 0 and 1
  while (stream.size() < 3 * 64) stream.insert(stream.end(), {1, 0, 1, 0});
  stream.insert(stream.end(), {1, 0, 1, 'X', 'A', 'Q', 0, 1, 0, 1, 'Q', 0});  // block 3
  std::vector<ExpansionString> table(ExpansionCount, ExpansionString{"", 0});
  table[0] = {"AB", 2};
  const std::size_t total = stream.size();
  stream.resize(total + CheckedStreamPadding, 0);
  const BlockTables tables = WorkOutBlockTables(stream.data(), total, table.data());
  DatabaseView view;
  view.TotalDataSize = static_cast<std::int32_t>(total);
  tables.Attach(view);
  const std::map<std::uint16_t, std::vector<std::uint64_t>> expected = {
      {Pair('A', 'B'), {0b11}}, {Pair('A', 'Q'), {0b1000}}, {Pair('B', 'X'), {0b11}},
      {Pair('C', 'A'), {0b1}},  {Pair('X', 'A'), {0b1000}},
  };
  EXPECT_EQ(PairBitmaps(view), expected);
}

// Every pair of every name of the built database, spelled out by the name
// decoder, against the packer's index; and the blocks where a query's
// pairs all lie, found by NameBlockSkips, against those found one by one.
TEST(NamePairs, AgreeWithTheDecodedNamesOfTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  ASSERT_NE(db.NamePairBlocks, nullptr);
  const NameTexts texts(db.ExpansionTable);
  const auto words = static_cast<std::size_t>(NamePairWords(db.TotalDataSize));
  std::map<std::uint16_t, std::vector<std::uint64_t>> expected;
  const std::uint8_t* const stream = db.CheckedStream;
  for (std::size_t p = 0; p < static_cast<std::size_t>(db.TotalDataSize);) {
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    NameBuffer buffer;
    const std::string_view name =
        DecodeCheckedName(texts, end > p + 3 ? stream + p + 3 : nullptr, buffer);
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
      std::vector<std::uint64_t>& bits = expected[Pair(name[i], name[i + 1])];
      bits.resize(words, 0);
      for (std::size_t block = p / 64; block <= end / 64; ++block)
        bits[block / 64] |= std::uint64_t{1} << (block % 64);
    }
    p = end + 1;
  }
  const std::map<std::uint16_t, std::vector<std::uint64_t>> index = PairBitmaps(db);
  EXPECT_EQ(index, expected);

  const std::ptrdiff_t blocks = (db.TotalDataSize + 63) / 64;
  for (const std::string_view query :
       {"CRATE", "SAN JUAN CAPISTRANO", "TRUTH OR CONSEQUENCE", "QXQXQ", "SAN", "AAA", "S"}) {
    SCOPED_TRACE(query);
    NameBytes sieve;
    for (std::size_t i = 0; i + 1 < query.size(); ++i)
      sieve.QueryPairs[sieve.QueryPairCount++] = Pair(query[i], query[i + 1]);
    const auto set = [&](std::ptrdiff_t block) {
      for (std::size_t i = 0; i < sieve.QueryPairCount; ++i) {
        const auto bits = index.find(sieve.QueryPairs[i]);
        if (bits == index.end()) return false;
        if ((bits->second[static_cast<std::size_t>(block / 64)] >> (block % 64) & 1) == 0)
          return false;
      }
      return true;
    };
    NameBlockSkips skips = BlockSkipsFor(sieve, db);
    std::ptrdiff_t expectedNext = blocks;
    // Backwards, so that each block's answer is the one after it unless it
    // is set itself; asked forwards, as the scan asks, from every block.
    std::vector<std::ptrdiff_t> next(static_cast<std::size_t>(blocks));
    for (std::ptrdiff_t block = blocks - 1; block >= 0; --block) {
      if (set(block)) expectedNext = block;
      next[static_cast<std::size_t>(block)] = expectedNext;
    }
    for (std::ptrdiff_t block = 0; block < blocks; ++block)
      ASSERT_EQ(skips.From(block, 0), next[static_cast<std::size_t>(block)]) << block;
  }
}

// Each name of its own, spelled out in the view's table, against the name
// decoder padded to the name column; the count of those names that start
// before each block; and the bits of each block's record ends.
// Returns the number of names.
std::size_t ExpectSpellingsAgree(const DatabaseView& view) {
  EXPECT_NE(view.SpelledNames, nullptr);
  EXPECT_NE(view.NamesBefore, nullptr);
  EXPECT_NE(view.BlockEndBits, nullptr);
  if (view.SpelledNames == nullptr || view.NamesBefore == nullptr || view.BlockEndBits == nullptr)
    return 0;
  const NameTexts texts(view.ExpansionTable);
  const std::uint8_t* const stream = view.CheckedStream;
  std::uint32_t names = 0;
  std::size_t counted = 0;  // blocks whose count was checked
  std::vector<std::uint64_t> endBits((static_cast<std::size_t>(view.TotalDataSize) + 63) / 64);
  for (std::size_t p = 0; p < static_cast<std::size_t>(view.TotalDataSize);) {
    for (; counted <= p / 64; ++counted) EXPECT_EQ(view.NamesBefore[counted], names) << counted;
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    endBits[end / 64] |= std::uint64_t{1} << (end % 64);
    if (end > p + 3) {
      SCOPED_TRACE(::testing::Message() << "record at " << p);
      char line[64];
      const std::size_t length = PadCheckedName(texts, stream + p + 3, line);
      EXPECT_EQ(
          std::string_view(view.SpelledNames + std::size_t{names} * NameCapacity, NameCapacity),
          std::string_view(line, NameCapacity));
      EXPECT_LE(length, NameCapacity);
      ++names;
    }
    p = end + 1;
  }
  EXPECT_EQ(std::vector<std::uint64_t>(view.BlockEndBits, view.BlockEndBits + endBits.size()),
            endBits);
  return names;
}

// Names of 1 to 19 characters (a checked stream's are at most
// NameCapacity) at every offset modulo 4 and 64, expansions among them, and
// records without a name between; then the built database.
TEST(Spellings, AgreeWithTheNameDecoder) {
  std::vector<std::uint8_t> stream;
  for (std::size_t i = 0; stream.size() < 40 * 64; ++i) {
    stream.insert(stream.end(), {1, 0, 1});
    for (std::size_t j = 0; j < 1 + i % 11; ++j)
      stream.push_back(j % 5 == 4 ? static_cast<std::uint8_t>(FirstExpansionCode + i % 2)
                                  : static_cast<std::uint8_t>('A' + (i + j) % 26));
    stream.push_back(0);
    for (std::size_t k = 0; k < i % 3; ++k) stream.insert(stream.end(), {1, 0, 2, 0});
  }
  std::vector<ExpansionString> table(ExpansionCount, ExpansionString{"", 0});
  table[0] = {"SAINT", 5};
  table[1] = {"VILLE", 5};
  const std::size_t total = stream.size();
  stream.resize(total + CheckedStreamPadding, 0);
  const BlockTables tables = WorkOutBlockTables(stream.data(), total, table.data());
  DatabaseView view;
  view.ExpansionTable = table.data();
  view.CheckedStream = stream.data();
  view.TotalDataSize = static_cast<std::int32_t>(total);
  tables.Attach(view);
  // A spelling for each name, and the padding after the last.
  EXPECT_EQ(ExpectSpellingsAgree(view) * NameCapacity + SpelledNamePadding,
            tables.SpelledNames.size());
  ExpectSpellingsAgree(BuiltDatabase());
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
  static constexpr bool SumsWhenWalking = false;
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
  static constexpr bool SumsWhenWalking = false;
  const NameBytes* Bytes;
  const std::map<const std::uint8_t*, std::uint32_t>* Spellings;
  std::vector<SeenRecord>* Out;
  int* Chunks;
  std::size_t StopAfter;

  const NameBytes& Sieve() const { return *Bytes; }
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
// only name bytes may count for.
TEST(BlockScan, MatchesTakenInBulkAreThoseOfThePortableScan) {
  NameBytes bytes;
  bytes.Whole.Add('K');
  for (int state = 1; state <= 56; ++state) bytes.Whole.Add(static_cast<std::uint8_t>(state));
  bytes.HasWhole = true;
  for (int count = 380; count <= 700; count += 7) {
    std::vector<FixtureRecord> records;
    int zip = 0;
    for (int i = 0; i < count; ++i) {
      // Streams of their own, for the reading on to start at other places.
      const int k = i + count;
      zip += k % 4 == 0 ? 'K' : 1 + k % 7;
      // Most names hold a K, the last one too: the scan wants every block
      // before it reads on.
      const bool last = i == count - 1;
      std::string name = k % 3 == 0 && !last ? "" : std::string(1 + k * 5 % 11, 'L');
      if ((k % 4 != 0 || last) && !name.empty())
        name[static_cast<std::size_t>(k) % name.size()] = 'K';
      records.push_back({zip, 1 + k % 56, name});
    }
    for (int chunk : {5, 300, 60000}) {
      const FixtureDatabase db(records, chunk);
      const DatabaseView& view = db.View();
      const auto spellings = SpellingNumbers(view);
      for (std::size_t stopAfter : {std::size_t{0}, records.size() - 40}) {
        SCOPED_TRACE(::testing::Message()
                     << count << " records, chunks of " << chunk << ", stop " << stopAfter);
        const auto scan = [&](bool blocks, std::size_t stop, int& chunksAtEnd) {
          std::vector<SeenRecord> seen;
          int chunks = 0;
          const BulkSearch search{&bytes, &spellings, &seen, &chunks, stop};
          const ChunkEntryHandler handler{&CountChunk, &chunks};
          const bool completed =
              blocks ? ScanBlocks(view, handler, search) : ScanCheckedStream(view, handler, search);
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
#endif

}  // namespace
}  // namespace piro::testing
