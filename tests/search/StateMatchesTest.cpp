// The matches of a state search taken in bulk, for a pipe or a file: the
// reading of a state's blocks (records, spelled names and chunk entries
// against the record cursor's, and a stop where the search says), and the
// lines against the reference search's, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Run.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "tests/support/TakenMatches.h"
#include "tests/support/VirtualConsole.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ScanContract.h"
#include "zipdb/StateMatches.h"
#include "zipdb/StateTable.h"

namespace piro::testing {
namespace {

struct BulkRecorder {
  static constexpr bool KeepsSkipping = true;
  std::uint8_t StateIndex;
  const char* Spellings;
  std::vector<Taken>* Out;
  const int* Chunks;
  std::size_t StopAfter;  // 0: never

  StateByte Sieve() const { return {StateIndex}; }
  bool CarriesMatch() const { return false; }
  bool operator()(const PackedRecord&) {
    ADD_FAILURE() << "a record handed on one by one";
    return false;
  }
  bool WantsWholeMatches() const { return true; }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    return TakeDown(records, count, Spellings, *Chunks, StopAfter, *Out);
  }
};
static_assert(TakesStateMatches<BulkRecorder>);

std::vector<Taken> Expected(const DatabaseView& view, int stateIndex, int& chunksAtEnd) {
  const NameTexts texts(view.ExpansionTable);
  int chunks = 0;
  RecordCursor cursor(view, texts, {&CountChunk, &chunks});
  std::vector<Taken> expected;
  ZipRecord r;
  while (cursor.ReadRecord(r)) {
    if (r.stateIndex != stateIndex) continue;
    std::string name(r.name);
    name.resize(NameCapacity, ' ');
    expected.push_back({static_cast<std::uint32_t>(r.zip), r.stateIndex, name, chunks});
  }
  chunksAtEnd = chunks;
  return expected;
}

// The whole reading, and a stop after the first batch that reaches one
// match and half of them.
void ExpectSameMatches(const DatabaseView& view, int stateIndex) {
  ASSERT_TRUE(HasStateMatches(view));
  int chunksAtEnd = 0;
  const std::vector<Taken> expected = Expected(view, stateIndex, chunksAtEnd);
  for (const std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, expected.size() / 2}) {
    std::vector<Taken> got;
    int chunks = 0;
    const BulkRecorder search{static_cast<std::uint8_t>(stateIndex), view.SpelledNames, &got,
                              &chunks, stopAfter};
    const bool completed = ReadStateMatches(view, {&CountChunk, &chunks}, search);
    if (stopAfter != 0 && stopAfter <= expected.size()) {
      EXPECT_FALSE(completed) << stateIndex;
      ASSERT_GE(got.size(), stopAfter) << stateIndex;
      got.resize(stopAfter);
      EXPECT_EQ(got, std::vector<Taken>(expected.begin(), expected.begin() + stopAfter))
          << stateIndex << " stopped after " << stopAfter;
      continue;
    }
    EXPECT_TRUE(completed) << stateIndex;
    EXPECT_EQ(got, expected) << stateIndex;
    EXPECT_EQ(chunks, chunksAtEnd) << stateIndex << ": chunks entered by the end";
  }
}

// Records of every name length, the first two without a name, states in
// runs of every length (one record to several blocks) that meet inside
// blocks, a state coming back after others, runs that carry a name over
// block boundaries; in chunks from a byte to more than the stream, so that
// chunks begin at every point of a block and of a record.
std::vector<FixtureRecord> MixedRecords() {
  std::vector<FixtureRecord> records = {{3, 5, ""}, {7, 5, ""}};
  int zip = 10;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTU";
  int state = 5;
  for (int i = 0; i < 700; ++i) {
    const int length = (i * 7) % 21;
    const bool carried = i % 3 == 1;
    if (i % 37 == 0 || i % 101 == 3) state = 1 + (state * 13 + i) % 56;
    records.push_back({zip, state, carried ? "" : letters.substr(0, length)});
    zip += i % 11 == 0 ? 97 : 1 + i % 4;
  }
  return records;
}

TEST(StateMatches, TheReadingTakesTheRecordsTheCursorReads) {
  for (const int chunkSize : {1, 7, 63, 64, 65, 500, 100000}) {
    const FixtureDatabase db(MixedRecords(), chunkSize);
    SCOPED_TRACE(chunkSize);
    // Every state, 0 (no record's) too.
    for (int stateIndex = 0; stateIndex <= StateCount; ++stateIndex)
      ExpectSameMatches(db.View(), stateIndex);
  }
  for (const char* code : {"CA", "GA", "PW", "AK", "MA"})
    ExpectSameMatches(BuiltDatabase(), StateIndexOfCode(code));
}

TEST(StateMatches, PipesGetTheLinesOfTheReference) {
  const FixtureDatabase fixture(MixedRecords(), 63);
  for (const DatabaseView* view : {&BuiltDatabase(), &fixture.View()}) {
    DatabaseView portable = *view;
    portable.PortableScanOnly = true;
    // Without the spellings, the records come one by one.
    DatabaseView plain = *view;
    plain.SpelledNames = nullptr;
    plain.NamesBefore = nullptr;
    plain.BlockEndBits = nullptr;
    plain.SpelledLengths = nullptr;
    for (const char* query : {"CA", "GA", "PW", "MA", "IL", "ZZ", "CO", "ca", "AE"}) {
      const std::vector<const char*> arguments = {query};
      VirtualConsole reference(80, 25, false, false);
      piro::Run(arguments, reference, *view, ReferenceSearch);
      EXPECT_EQ(PlainOutput(*view, arguments), reference.Transcript()) << query;
      EXPECT_EQ(PlainOutput(portable, arguments), reference.Transcript()) << query << " portable";
      EXPECT_EQ(PlainOutput(plain, arguments), reference.Transcript()) << query << " one by one";
    }
  }
}

}  // namespace
}  // namespace piro::testing
