// The tables the packer writes for the block scan and the scans that skip
// blocks (zipdb/BlockTables.h), against the records listed one by one: the
// ZIP after each block and the ZIPs held, each block's last record end and
// name in force, each state's runs of blocks, the name pair index, and the
// spellings.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/AttachTables.h"
#include "zipdb/BlockSkips.h"
#include "zipdb/BlockTables.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/StateTable.h"

namespace piro::testing {
namespace {

// The packer's table of the ZIP after each block, and those of the ZIPs
// held, of the ZIPs of the records with a name of their own and the counts
// before each word of them, and of where each record starts, against a
// walk.
TEST(BlockZips, AgreeWithAWalkOnTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  ASSERT_NE(db.BlockZips, nullptr);
  ASSERT_NE(db.HeldZips, nullptr);
  ASSERT_NE(db.ZipWords, nullptr);
  ASSERT_NE(db.RecordStarts, nullptr);
  const std::uint8_t* const stream = db.CheckedStream;
  const auto total = static_cast<std::size_t>(db.TotalDataSize);
  std::vector<std::uint32_t> walked((total + ZipBlockSize - 1) / ZipBlockSize, 0);
  std::vector<std::uint64_t> held(HeldZipWords, 0);
  std::vector<std::uint64_t> named(HeldZipWords, 0);
  std::vector<std::uint32_t> starts;
  std::uint32_t zip = 0;
  std::size_t filled = 0;  // blocks before it hold their ZIP
  for (std::size_t p = 0; p < total;) {
    // The blocks up to this record's hold the ZIP before it.
    for (; filled < p / ZipBlockSize; ++filled) walked[filled] = zip;
    starts.push_back(static_cast<std::uint32_t>(p));
    zip += static_cast<std::uint32_t>(stream[p] | stream[p + 1] << 8);
    ASSERT_LT(zip, 100000u);
    held[zip / 64] |= std::uint64_t{1} << (zip % 64);
    if (stream[p + 3] != 0) named[zip / 64] |= std::uint64_t{1} << (zip % 64);
    p += 3;
    while (stream[p] != 0) ++p;
    ++p;
  }
  for (; filled < walked.size(); ++filled) walked[filled] = zip;
  EXPECT_EQ(std::vector<std::uint32_t>(db.BlockZips, db.BlockZips + walked.size()), walked);
  EXPECT_EQ(std::vector<std::uint64_t>(db.HeldZips, db.HeldZips + HeldZipWords), held);
  std::uint32_t records = 0;
  std::uint32_t names = 0;
  for (std::size_t word = 0; word < HeldZipWords; ++word) {
    const ZipWord& counts = db.ZipWords[word];
    EXPECT_EQ(counts.Named, named[word]) << word;
    EXPECT_EQ(counts.RecordsBefore, records) << word;
    EXPECT_EQ(counts.NamesBefore, names) << word;
    records += static_cast<std::uint32_t>(std::popcount(held[word]));
    names += static_cast<std::uint32_t>(std::popcount(named[word]));
  }
  EXPECT_EQ(std::vector<std::uint32_t>(db.RecordStarts, db.RecordStarts + starts.size()), starts);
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

// The pairs of `text` as the index takes them, each once, as many as a
// sieve holds.
NameSieve PairSieve(std::string_view text) {
  NameSieve sieve;
  std::string kept;
  for (const char c : text) {
    if (!LeftOutOfNamePairs(c)) kept += c;
  }
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const std::uint16_t key = Pair(kept[i], kept[i + 1]);
    const auto end = sieve.QueryPairs + sieve.QueryPairCount;
    if (std::find(sieve.QueryPairs, end, key) == end &&
        sieve.QueryPairCount < NameSieve::MaxQueryPairs)
      sieve.QueryPairs[sieve.QueryPairCount++] = key;
  }
  return sieve;
}

// A stream laid out by hand: a name with an expansion code and a hyphen in
// it, one with a blank across the first block boundary and a full name, a
// match carried into later blocks by records without a name of their own,
// a name with a period. No pair holds a separator or a period: the pairs
// are those of the name without them.
TEST(NamePairs, MarkTheBlocksOfTheRecordsWhoseOwnOrFullNameHoldsThem) {
  std::vector<std::uint8_t> stream = {1, 0, 1, 'C', '-', FirstExpansionCode, 0};  // "C-AB"
  while (stream.size() < 60) stream.insert(stream.end(), {1, 0, 1, 0});
  const auto across = static_cast<std::uint32_t>(stream.size());  // blocks 0 and 1
  stream.insert(stream.end(), {1, 0, 1, 'A', 'B', ' ', 'X', 0});
  while (stream.size() < 3 * 64) stream.insert(stream.end(), {1, 0, 1, 0});
  stream.insert(stream.end(), {1, 0, 1, 'X', 'A', 'Q', 0, 1, 0, 1, 'Q', '.', 'R', 0});  // block 3
  std::vector<ExpansionString> table(ExpansionCount, ExpansionString{"", 0});
  table[0] = {"AB", 2};
  const std::size_t total = stream.size();
  stream.resize(total + CheckedStreamPadding, 0);
  const FullName fullNames[] = {{across, "AB X'YZ"}};
  const BlockTables tables = WorkOutBlockTables(stream.data(), total, table.data(), fullNames);
  DatabaseView view;
  view.TotalDataSize = static_cast<std::int32_t>(total);
  AttachBlockTables(tables, view);
  const std::map<std::uint16_t, std::vector<std::uint64_t>> expected = {
      {Pair('A', 'B'), {0b11}}, {Pair('A', 'Q'), {0b1000}}, {Pair('B', 'X'), {0b11}},
      {Pair('C', 'A'), {0b1}},  {Pair('Q', 'R'), {0b1000}}, {Pair('X', 'A'), {0b1000}},
      {Pair('X', 'Y'), {0b11}}, {Pair('Y', 'Z'), {0b11}},
  };
  EXPECT_EQ(PairBitmaps(view), expected);
}

// Every pair of every name of the built database, spelled out by the name
// decoder, and of every full name, against the packer's index; the blocks
// where a query's pairs all lie, found by NameBlockSkips, against those
// found one by one; and no full name skips the blocks of its record.
TEST(NamePairs, AgreeWithTheDecodedAndFullNamesOfTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  ASSERT_NE(db.NamePairBlocks, nullptr);
  ASSERT_NE(db.FullNames, nullptr);
  const NameTexts texts(db.ExpansionTable);
  const auto words = static_cast<std::size_t>(NamePairWords(db.TotalDataSize));
  std::map<std::uint16_t, std::vector<std::uint64_t>> expected;
  const auto expect = [&](std::string_view text, std::size_t start, std::size_t end) {
    std::string kept;
    for (const char c : text) {
      if (!LeftOutOfNamePairs(c)) kept += c;
    }
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
      std::vector<std::uint64_t>& bits = expected[Pair(kept[i], kept[i + 1])];
      bits.resize(words, 0);
      for (std::size_t block = start / 64; block <= end / 64; ++block)
        bits[block / 64] |= std::uint64_t{1} << (block % 64);
    }
  };
  const std::uint8_t* const stream = db.CheckedStream;
  const FullName* full = db.FullNames;
  const FullName* const fullEnd = full + db.FullNameCount;
  for (std::size_t p = 0; p < static_cast<std::size_t>(db.TotalDataSize);) {
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    NameBuffer buffer;
    expect(DecodeCheckedName(texts, end > p + 3 ? stream + p + 3 : nullptr, buffer), p, end);
    if (full != fullEnd && full->Record == p) expect((full++)->Text, p, end);
    p = end + 1;
  }
  EXPECT_EQ(full, fullEnd);  // every full name is on a record
  const std::map<std::uint16_t, std::vector<std::uint64_t>> index = PairBitmaps(db);
  EXPECT_EQ(index, expected);

  const std::ptrdiff_t blocks = (db.TotalDataSize + 63) / 64;
  const auto allSet = [&](const std::uint16_t* pairs, std::size_t count, std::ptrdiff_t block) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto bits = index.find(pairs[i]);
      if (bits == index.end()) return false;
      if ((bits->second[static_cast<std::size_t>(block / 64)] >> (block % 64) & 1) == 0)
        return false;
    }
    return true;
  };
  // A sieve of the shared pairs of each text, and, for the texts after a
  // '|', of alternatives: each text's first pairs, QXQ's held by no name.
  for (const std::string_view query :
       {"CRATE", "SAN JUAN CAPISTRANO", "TRUTH OR CONSEQUENCES", "QXQXQ", "SAN", "AAA", "S",
        "WINSTON SALEM", "O'FALLON", "ST. LOUIS", "|AFB|AIRFORCEBASE", "|MOUNT|MT|MTN",
        "|QXQ|CRATE", "|QXQ|QXQX", "|ZZ|SALEM|SAN JUAN|WEST|ELK"}) {
    SCOPED_TRACE(query);
    NameSieve sieve;
    if (query[0] != '|') {
      sieve = PairSieve(query);
    } else {
      for (std::size_t from = 1; from < query.size();) {
        const std::size_t to = std::min(query.find('|', from), query.size());
        const NameSieve own = PairSieve(query.substr(from, to - from));
        NameSieve::Alternative& alternative = sieve.Alternatives[sieve.AlternativeCount++];
        alternative.PairCount = static_cast<std::uint8_t>(
            std::min<std::size_t>(own.QueryPairCount, NameSieve::AlternativePairs));
        std::copy_n(own.QueryPairs, alternative.PairCount, alternative.Pairs);
        from = to + 1;
      }
    }
    const auto set = [&](std::ptrdiff_t block) {
      if (sieve.AlternativeCount == 0) return allSet(sieve.QueryPairs, sieve.QueryPairCount, block);
      for (std::size_t a = 0; a < sieve.AlternativeCount; ++a)
        if (allSet(sieve.Alternatives[a].Pairs, sieve.Alternatives[a].PairCount, block))
          return true;
      return false;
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
    for (std::ptrdiff_t block = 0; block < blocks; ++block) {
      ASSERT_EQ(skips.From(block, 0), next[static_cast<std::size_t>(block)]) << block;
      ASSERT_EQ(skips.Sets(block), set(block)) << block;
    }
  }

  for (const FullName& name : std::span(db.FullNames, db.FullNameCount)) {
    SCOPED_TRACE(name.Text);
    const std::ptrdiff_t block = name.Record / 64;
    NameBlockSkips skips = BlockSkipsFor(PairSieve(name.Text), db);
    EXPECT_EQ(skips.From(block, 0), block);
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
  AttachBlockTables(tables, view);
  // A spelling for each name, and the padding after the last.
  EXPECT_EQ(ExpectSpellingsAgree(view) * NameCapacity + SpelledNamePadding,
            tables.SpelledNames.size());
  ExpectSpellingsAgree(BuiltDatabase());
}

}  // namespace
}  // namespace piro::testing
