// The matches of a ZIP search taken in bulk, for a pipe or a file: the set
// of ZIPs a query is held by, the scan that reads a block at a time against
// it (records, spelled names and chunk entries against the record cursor's),
// and the lines against the reference search's, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Run.h"
#include "search/Matchers.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "tests/support/TakenMatches.h"
#include "tests/support/VirtualConsole.h"
#include "zipdb/BlockScan.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ScanContract.h"
#include "zipdb/ZipFormat.h"

namespace piro::testing {
namespace {

bool Holds(std::uint32_t zip, const std::string& query) {
  return FormatZip5(static_cast<std::int32_t>(zip)).View().find(query) != std::string_view::npos;
}

TEST(ZipMatches, SetHoldsExactlyTheZipsWhoseDigitsHoldTheQuery) {
  const std::vector<std::string> queries = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                            "8", "9", "00", "10", "99", "01", "90", "55"};
  ZipSet set;
  for (const std::string& query : queries) {
    const ZipMatcher matcher(query);
    ASSERT_TRUE(matcher.HeldByMany()) << query;
    set.Words[ZipSet::WordCount - 1] = ~std::uint64_t{0};  // the bits past the last ZIP too
    matcher.Fill(set);
    std::uint32_t next = set.NextFrom(0);
    for (std::uint32_t zip = 0; zip < ZipSet::Zips; ++zip) {
      const bool held = Holds(zip, query);
      if (set.Holds(zip) != held) {
        ADD_FAILURE() << query << " at ZIP " << zip;
        break;
      }
      if (held) {
        ASSERT_EQ(next, zip) << query;
        next = set.NextFrom(zip + 1);
      }
    }
    EXPECT_EQ(next, ZipSet::Zips) << query;
    EXPECT_EQ(set.Words[ZipSet::WordCount - 1] >> (ZipSet::Zips % 64), 0u) << query;
  }
  for (const char* longer : {"000", "797", "0000", "12345", "", "123456", "1a"})
    EXPECT_FALSE(ZipMatcher(longer).HeldByMany()) << longer;
}

struct BulkRecorder {
  static constexpr bool KeepsSkipping = false;
  const ZipSet* Set;
  const char* Spellings;
  std::vector<Taken>* Out;
  const int* Chunks;
  std::size_t StopAfter;  // 0: never

  ZipFrom Sieve() const { return {}; }
  bool CarriesMatch() const { return false; }
  std::uint32_t NextZip() const { return 0; }
  bool operator()(const PackedRecord&) {
    ADD_FAILURE() << "a record handed on one by one";
    return false;
  }
  bool WantsWholeMatches() const { return true; }
  const ZipSet& MatchingZips() { return *Set; }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    return TakeDown(records, count, Spellings, *Chunks, StopAfter, *Out);
  }
};
static_assert(TakesZipMatches<BulkRecorder>);

std::vector<Taken> Expected(const DatabaseView& view, const std::string& query) {
  const NameTexts texts(view.ExpansionTable);
  int chunks = 0;
  RecordCursor cursor(view, texts, {&CountChunk, &chunks});
  std::vector<Taken> expected;
  ZipRecord r;
  while (cursor.ReadRecord(r)) {
    if (!Holds(static_cast<std::uint32_t>(r.zip), query)) continue;
    std::string name(r.name);
    name.resize(NameCapacity, ' ');
    expected.push_back({static_cast<std::uint32_t>(r.zip), r.stateIndex, name, chunks});
  }
  return expected;
}

// Both scans, and a stop after the first batch that reaches `stopAfter`.
void ExpectSameMatches(const DatabaseView& view, const std::string& query) {
  const std::vector<Taken> expected = Expected(view, query);
  ZipSet set;
  ZipMatcher(query).Fill(set);
  for (const bool blocks : {true, false}) {
    for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, expected.size() / 2}) {
      std::vector<Taken> got;
      int chunks = 0;
      const BulkRecorder search{&set, view.SpelledNames, &got, &chunks, stopAfter};
      const ChunkEntryHandler handler{&CountChunk, &chunks};
      bool completed = false;
      if (!blocks) {
        completed = ScanCheckedStream(view, handler, search);
      } else {
#if PIRO_BLOCK_SCAN
        if (!BlockScanAvailable(view)) continue;
        completed = ScanBlocks(view, handler, search);
#else
        continue;
#endif
      }
      if (stopAfter != 0 && stopAfter <= expected.size()) {
        EXPECT_FALSE(completed) << query;
        ASSERT_GE(got.size(), stopAfter) << query;
        got.resize(stopAfter);
        EXPECT_EQ(got, std::vector<Taken>(expected.begin(), expected.begin() + stopAfter))
            << query << " blocks " << blocks;
        continue;
      }
      EXPECT_TRUE(completed) << query;
      EXPECT_EQ(got, expected) << query << " blocks " << blocks;
      const NameTexts texts(view.ExpansionTable);
      int cursorChunks = 0;
      RecordCursor cursor(view, texts, {&CountChunk, &cursorChunks});
      ZipRecord r;
      while (cursor.ReadRecord(r)) {
      }
      EXPECT_EQ(chunks, cursorChunks) << query << ": chunks entered by the end";
    }
  }
}

// Records of every name length, a first one without a name, runs that
// carry a name over block boundaries, ZIPs crowded and far apart; in chunks
// from a byte to more than the stream, so that chunks begin at every point
// of a block and of a record.
std::vector<FixtureRecord> MixedRecords() {
  std::vector<FixtureRecord> records = {{3, 5, ""}, {7, 9, ""}};
  int zip = 10;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTU";
  for (int i = 0; i < 700; ++i) {
    const int length = (i * 7) % 21;
    const bool carried = i % 3 == 1;
    records.push_back({zip, 1 + i % 56, carried ? "" : letters.substr(0, length)});
    zip += i % 11 == 0 ? 97 : 1 + i % 4;
  }
  return records;
}

TEST(ZipMatches, ScansTakeTheRecordsTheCursorReads) {
  for (const int chunkSize : {1, 7, 63, 64, 65, 500, 100000}) {
    const FixtureDatabase db(MixedRecords(), chunkSize);
    SCOPED_TRACE(chunkSize);
    for (const char* query : {"0", "1", "7", "10", "00", "99", "13"})
      ExpectSameMatches(db.View(), query);
  }
  for (const char* query : {"0", "5", "10", "79"}) ExpectSameMatches(BuiltDatabase(), query);
}

TEST(ZipMatches, PipesGetTheLinesOfTheReference) {
  const FixtureDatabase fixture(MixedRecords(), 63);
  for (const DatabaseView* view : {&BuiltDatabase(), &fixture.View()}) {
    DatabaseView portable = *view;
    portable.PortableScanOnly = true;
    for (const char* query : {"0", "1", "5", "9", "00", "10", "99", "797", "000", "113", "0501"}) {
      const std::vector<const char*> arguments = {query};
      VirtualConsole reference(80, 25, false, false);
      piro::Run(arguments, reference, *view, ReferenceSearch);
      EXPECT_EQ(PlainOutput(*view, arguments), reference.Transcript()) << query;
      EXPECT_EQ(PlainOutput(portable, arguments), reference.Transcript()) << query << " portable";
    }
  }
}

}  // namespace
}  // namespace piro::testing
