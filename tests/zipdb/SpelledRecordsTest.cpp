// The spelled reading of a checked stream must hand on what the record cursor
// decodes, record for record, with the chunk-entry handler called between the
// same records: the export writes data.txt from it. Its names come from the
// spellings and their lengths, never from the name bytes, so a wrong length
// (a name that ends in a blank, an expansion), a record end missed at a chunk
// or block edge, or a carried name taken from the wrong spelling each show
// here as a record that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CursorTestSupport.h"
#include "tests/support/AttachTables.h"
#include "tests/support/FixtureDatabase.h"
#include "zipdb/BlockTables.h"
#include "zipdb/Database.h"
#include "zipdb/SpelledRecords.h"

namespace piro::testing {
namespace {

void OnChunk(void* context, int chunk) {
  Scan& scan = *static_cast<Scan*>(context);
  scan.ChunkCalls.push_back(chunk);
  scan.RecordsAtCall.push_back(scan.Records.size());
}

// The spelled reading of `view` in the cursor's terms. Every record's
// spelling must hold blanks from the name's end to the name column's, and
// all the bytes a reader may take must be there (the sanitizer build tells).
Scan ScanSpelled(const DatabaseView& view, std::size_t stopAfter = SIZE_MAX,
                 bool* completed = nullptr) {
  Scan scan;
  const auto visit = [&](const SpelledRecord& record) {
    const std::string readable(record.Name, SpelledNameReadable);
    EXPECT_LE(record.NameLength, NameCapacity);
    EXPECT_EQ(readable.substr(0, NameCapacity).find_first_not_of(' ', record.NameLength),
              std::string::npos)
        << "record " << scan.Records.size() << ": \"" << readable << "\"";
    scan.Records.push_back({static_cast<std::int32_t>(record.Zip), record.StateIndex,
                            readable.substr(0, record.NameLength),
                            static_cast<int>(scan.ChunkCalls.size())});
    return scan.Records.size() != stopAfter;
  };
  const bool done = ScanSpelledRecords(view, {&OnChunk, &scan}, visit).Done;
  if (completed != nullptr) *completed = done;
  return scan;
}

// A fixture's view with the spellings and the tables with them, worked out
// as the packer works them out.
class Spelled {
 public:
  explicit Spelled(const FixtureDatabase& db) : SpelledView(db.View()) {
    Tables = WorkOutBlockTables(SpelledView.CheckedStream,
                                static_cast<std::size_t>(SpelledView.TotalDataSize),
                                SpelledView.ExpansionTable);
    AttachSpellings(Tables, SpelledView);
  }
  const DatabaseView& View() const { return SpelledView; }

 private:
  BlockTables Tables;
  DatabaseView SpelledView;
};

void ExpectSameAsCursor(const DatabaseView& view) {
  ASSERT_TRUE(HasSpelledRecords(view));
  const Scan cursor = ScanAll(view);
  const Scan spelled = ScanSpelled(view);
  ASSERT_EQ(spelled.Records.size(), cursor.Records.size());
  for (std::size_t i = 0; i < cursor.Records.size(); ++i) {
    // The first record that differs tells the fault; the rest follow from it.
    ASSERT_EQ(spelled.Records[i], cursor.Records[i])
        << "record " << i << ": " << spelled.Records[i].zip << " \"" << spelled.Records[i].name
        << "\" after " << spelled.Records[i].ChunksEntered << " chunks, the cursor's "
        << cursor.Records[i].zip << " \"" << cursor.Records[i].name << "\" after "
        << cursor.Records[i].ChunksEntered;
  }
  EXPECT_EQ(spelled.ChunkCalls, cursor.ChunkCalls);
  EXPECT_EQ(spelled.RecordsAtCall, cursor.RecordsAtCall);
}

// Names of every length, some ending in blanks or all blanks (their length
// is not where the blanks start), one with expansion codes, carried names,
// and a first record with no name before it: over chunks so small that
// every record reaches over an edge somewhere.
TEST(SpelledRecords, GiveTheCursorsRecordsAndChunkEntries) {
  std::vector<FixtureRecord> records = {{3, 7, ""}, {4, 8, ""}};
  int zip = 4;
  for (std::size_t length = 1; length <= NameCapacity; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + (length + i) % 26);
    if (length % 3 == 0) name.back() = ' ';
    records.push_back({zip += 1, 1 + static_cast<int>(length), name});
    records.push_back({zip += 300, 56, ""});
  }
  // The fixture's expansion codes stand for "ZZ".
  records.push_back({zip += 1, 5, std::string("A\x80 B\xFE")});
  records.push_back({zip += 2, 5, ""});
  records.push_back({zip += 1, 6, "   "});
  records.push_back({zip += 1, 6, "X"});
  for (const int chunk : {1, 2, 3, 5, 16, 64, 60000}) {
    SCOPED_TRACE(chunk);
    const FixtureDatabase db(records, chunk);
    ExpectSameAsCursor(Spelled(db).View());
  }
}

// Every name the packer wrote, with its expansions, over the chunks as built
// and over smaller ones that put their edges elsewhere in the records.
TEST(SpelledRecords, GiveTheCursorsRecordsOfTheBuiltDatabase) {
  const DatabaseView& built = BuiltDatabase();
  ExpectSameAsCursor(built);
  for (const std::int32_t size : {777, 7}) {
    SCOPED_TRACE(size);
    std::vector<DataChunk> chunks;
    for (std::int32_t at = 0; at < built.TotalDataSize; at += size)
      chunks.push_back({built.CheckedStream + at, std::min(size, built.TotalDataSize - at)});
    DatabaseView view = built;
    view.Chunks = chunks;
    view.ChunkSize = size;
    ExpectSameAsCursor(view);
  }
}

// Stopped, the reading hands on nothing more and enters no chunk after the
// record it stopped at, not even the ones left at the end.
TEST(SpelledRecords, StopWhenTheVisitorSaysSo) {
  const DatabaseView& built = BuiltDatabase();
  const Scan cursor = ScanAll(built);
  for (const std::size_t stop : {std::size_t{1}, std::size_t{9000}, cursor.Records.size() - 1}) {
    SCOPED_TRACE(stop);
    bool completed = true;
    const Scan spelled = ScanSpelled(built, stop, &completed);
    EXPECT_FALSE(completed);
    ASSERT_EQ(spelled.Records.size(), stop);
    std::vector<int> calls;
    for (std::size_t i = 0; i < cursor.ChunkCalls.size() && cursor.RecordsAtCall[i] < stop; ++i)
      calls.push_back(cursor.ChunkCalls[i]);
    EXPECT_EQ(spelled.ChunkCalls, calls);
  }
}

// Every record with a name of its own, wherever it starts in its block
// (on the first byte, right after a record without a name, near the end),
// has its spelling's number from the tables: that of the names before it.
void ExpectSpellingNumbers(const DatabaseView& view) {
  ASSERT_TRUE(HasSpelledRecords(view));
  std::size_t named = 0;
  for (const std::uint8_t* p = view.CheckedStream; p < view.CheckedStream + view.TotalDataSize;) {
    const std::size_t length = PackedNameLength(p + 3);
    if (length != 0) {
      ASSERT_EQ(SpellingNumber(view, p), named) << "record at " << p - view.CheckedStream;
      ++named;
    }
    p += 4 + length;
  }
}

TEST(SpelledRecords, NumberEachNameFromTheTables) {
  std::vector<FixtureRecord> records = {{3, 7, "A"}};
  int zip = 3;
  // Runs of records without a name between names of every length shift
  // where the names start in their blocks.
  for (int i = 0; i < 200; ++i) {
    const std::size_t length = 1 + static_cast<std::size_t>(i) % NameCapacity;
    records.push_back({zip += 1, 1 + i % 56, std::string(length, static_cast<char>('A' + i % 26))});
    for (int k = 0; k < i % 5; ++k) records.push_back({zip += 1, 2, ""});
  }
  const FixtureDatabase db(records, 60000);
  ExpectSpellingNumbers(Spelled(db).View());
  ExpectSpellingNumbers(BuiltDatabase());
}

TEST(SpelledRecords, NeedEveryTableTheyRead) {
  const FixtureDatabase db({{501, 36, "HOLTSVILLE"}});
  const Spelled spelled(db);
  EXPECT_TRUE(HasSpelledRecords(spelled.View()));
  for (int without = 0; without < 4; ++without) {
    SCOPED_TRACE(without);
    DatabaseView view = spelled.View();
    if (without == 0) view.CheckedStream = nullptr;
    if (without == 1) view.SpelledNames = nullptr;
    if (without == 2) view.BlockEndBits = nullptr;
    if (without == 3) view.SpelledLengths = nullptr;
    EXPECT_FALSE(HasSpelledRecords(view));
  }
}

}  // namespace
}  // namespace piro::testing
