// The database built into the program: it decodes to the committed list after
// normalisation, its constants agree with its data, its stream is one
// contiguous array, packing the list again gives the same bytes, and its
// full names are those of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "CursorTestSupport.h"
#include "zipdb/BuiltDatabaseConstants.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/packer/Packer.h"
#include "zipdb/packer/ZipList.h"

namespace piro::testing {
namespace {

// Reads and parses the list file on the first call and keeps the result in a static, so the tests
// share one parsed copy and references into it stay valid between them. A parse error is reported
// as a failure of whichever test calls first, and what was parsed is still returned, so callers
// check the size or contents themselves.
const packer::ZipList& CommittedList() {
  static const packer::ZipList list = [] {
    // Binary mode hands the parser the file's bytes as they are, without newline translation on
    // platforms that do it.
    std::ifstream in(PIRO_ZIP_LIST, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    packer::ZipList parsed;
    const std::string error = packer::ParseZipList(text.str(), parsed);
    EXPECT_EQ(error, "") << PIRO_ZIP_LIST;
    return parsed;
  }();
  return list;
}

TEST(BuiltDatabase, DecodesToTheCommittedList) {
  const auto& records = CommittedList().Records;
  // An empty or cut-off list would make the comparison below pass with little or nothing compared.
  ASSERT_GT(records.size(), 40000u);
  const Scan scan = ScanAll(BuiltDatabase());
  ASSERT_EQ(scan.Records.size(), records.size());
  // The loop stops after ten mismatches, since one record decoded wrongly can shift everything
  // after it and flood the output.
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < records.size() && mismatches < 10; ++i) {
    const Decoded& got = scan.Records[i];
    if (got.zip != records[i].zip || got.stateIndex != records[i].stateIndex ||
        got.name != records[i].name) {
      ++mismatches;
      ADD_FAILURE() << "line " << records[i].Line << ": expected " << records[i].zip << " "
                    << int{records[i].stateIndex} << " " << records[i].name << ", decoded "
                    << got.zip << " " << got.stateIndex << " " << got.name;
    }
  }
  EXPECT_EQ(scan.EndsReported, 3);
  EXPECT_EQ(static_cast<std::size_t>(RecordCount), records.size());
}

TEST(BuiltDatabase, EntersEachChunkOnceFromTheFirstBeforeTheFirstRecord) {
  const Scan scan = ScanAll(BuiltDatabase());
  // Chunk numbers in the scan count from 1, while the view's Chunks array counts from 0.
  std::vector<int> ks;
  for (int k = 1; k <= ChunkCount; ++k) ks.push_back(k);
  EXPECT_EQ(scan.ChunkCalls, ks);
  ASSERT_FALSE(scan.RecordsAtCall.empty());
  // No record may have been delivered when the first chunk is entered.
  EXPECT_EQ(scan.RecordsAtCall.front(), 0u);
  ASSERT_FALSE(scan.Records.empty());
  EXPECT_EQ(scan.Records.front().ChunksEntered, 1);
  EXPECT_EQ(scan.Records.back().ChunksEntered, ChunkCount);
}

TEST(BuiltDatabase, ConstantsAgreeWithTheData) {
  const DatabaseView& view = BuiltDatabase();
  ASSERT_EQ(view.ChunkCount(), ChunkCount);
  EXPECT_EQ(view.ChunkSize, FullChunkSize);
  EXPECT_EQ(view.TotalDataSize, TotalDataSize);
  // Running sum of the chunk sizes, which doubles as the offset where the next chunk must start.
  std::int64_t total = 0;
  for (int k = 0; k < ChunkCount; ++k) {
    const DataChunk& chunk = view.Chunks[static_cast<std::size_t>(k)];
    EXPECT_EQ(chunk.Size, k + 1 < ChunkCount ? FullChunkSize : LastChunkSize) << "chunk " << k + 1;
    // One array: each chunk starts where the one before ends.
    EXPECT_EQ(chunk.Bytes, view.Chunks[0].Bytes + total) << "chunk " << k + 1;
    total += chunk.Size;
  }
  EXPECT_EQ(total, TotalDataSize);
  EXPECT_GT(LastChunkSize, 0);
  EXPECT_LE(LastChunkSize, FullChunkSize);
  // The goal of the packer: at most 7.5 bytes per record.
  EXPECT_LE(TotalDataSize * 2, RecordCount * 15);
}

TEST(BuiltDatabase, ExpansionTableHoldsRunsOfLettersAndBlanks) {
  const DatabaseView& view = BuiltDatabase();
  std::vector<std::string> seen;
  for (int i = 0; i < ExpansionCount; ++i) {
    const ExpansionString& entry = view.ExpansionTable[i];
    const std::string text(entry.Text, entry.Length);
    // The lower bound also catches an empty entry, which the search for other characters below
    // would let through.
    EXPECT_GE(entry.Length, 2) << "code " << FirstExpansionCode + i;
    EXPECT_LE(entry.Length, 7) << "code " << FirstExpansionCode + i;
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ "), std::string::npos) << text;
    seen.push_back(text);
  }
  // Sorting puts equal strings side by side, so adjacent_find sees two codes that stand for the
  // same text.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(BuiltDatabase, PackingTheListAgainGivesTheSameBytes) {
  const packer::PackedDatabase again = packer::Pack(CommittedList().Records);
  const DatabaseView& view = BuiltDatabase();
  // The sizes must match first: std::equal takes its length from the new stream alone and would
  // read on in the view's data. Reading it all through the first chunk's pointer relies on the
  // chunks being contiguous.
  ASSERT_EQ(again.Stream.size(), static_cast<std::size_t>(TotalDataSize));
  EXPECT_TRUE(std::equal(again.Stream.begin(), again.Stream.end(), view.Chunks[0].Bytes));
  const auto table = packer::PaddedExpansionTable(again.Expansions);
  for (int i = 0; i < ExpansionCount; ++i) {
    // Compared as text with its length, because the two tables hold different pointers.
    EXPECT_EQ(std::string(table[i].Text, table[i].Length),
              std::string(view.ExpansionTable[i].Text, view.ExpansionTable[i].Length));
  }
}

// Each record of the list whose name was shortened has its full name on
// the record that holds its name bytes, and on no other; a record that
// carries a name carries its full name (or the lack of one) too.
TEST(BuiltDatabase, FullNamesAreTheListsOnTheRecordsThatHoldTheNameBytes) {
  const DatabaseView& view = BuiltDatabase();
  ASSERT_NE(view.FullNames, nullptr);
  const std::span<const FullName> table(view.FullNames, view.FullNameCount);
  const std::uint8_t* const stream = view.CheckedStream;
  std::vector<std::pair<std::uint32_t, std::string_view>> expected;
  std::map<std::int32_t, std::uint32_t> namedRecordOfZip;
  // Start of the latest record with name bytes of its own; records without any take their name
  // from it.
  std::uint32_t named = 0;
  std::string_view fullInForce;
  std::size_t p = 0;
  for (const packer::ListRecord& record : CommittedList().Records) {
    ASSERT_LT(p, static_cast<std::size_t>(TotalDataSize));
    // The search for the closing zero starts after the three leading bytes, which may themselves
    // be zero. For a record at 100 with five name bytes, end goes from 103 to 108 and the next
    // record starts at 109; without a name, end stays 103 and the next starts at 104.
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    if (end > p + 3) {
      named = static_cast<std::uint32_t>(p);
      fullInForce = record.FullName;
      if (!fullInForce.empty()) expected.emplace_back(named, fullInForce);
    } else {
      EXPECT_EQ(record.FullName, fullInForce) << "line " << record.Line;
    }
    // Maps the ZIP to the record holding its name bytes, which may be an earlier one than its own.
    namedRecordOfZip[record.zip] = named;
    p = end + 1;
  }
  // Must hold before the loop below, which uses one index for both lists.
  ASSERT_EQ(table.size(), expected.size());
  ASSERT_GT(table.size(), 0u);
  const NameTexts texts(view.ExpansionTable);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].Text);
    EXPECT_EQ(table[i].Record, expected[i].first);
    EXPECT_EQ(table[i].Text, expected[i].second);
    // Strictly ascending offsets also rule out two full names on one record.
    if (i > 0) {
      EXPECT_LT(table[i - 1].Record, table[i].Record);
    }
    ASSERT_LT(table[i].Record + 3, static_cast<std::uint32_t>(TotalDataSize));
    ASSERT_NE(stream[table[i].Record + 3], 0);
    NameBuffer buffer;
    // An entry is there only for a shortened name, so the decoded name must differ from the full
    // one.
    EXPECT_NE(DecodeCheckedName(texts, stream + table[i].Record + 3, buffer), table[i].Text);
  }

  const std::pair<std::int32_t, std::string_view> cases[] = {
      {87901, "TRUTH OR CONSEQUENCES"},
      {82190, "YELLOWSTONE NATIONAL PARK"},
      {92688, "RANCHO SANTA MARGARITA"},
  };
  for (const auto& [zip, full] : cases) {
    SCOPED_TRACE(zip);
    // Checked first because operator[] would insert a missing ZIP with record 0.
    ASSERT_EQ(namedRecordOfZip.count(zip), 1u);
    const std::uint32_t record = namedRecordOfZip[zip];
    // Searched by record offset, since the table has no ZIPs and several can share one named
    // record.
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const FullName& name) { return name.Record == record; });
    ASSERT_NE(found, table.end());
    EXPECT_EQ(found->Text, full);
  }
}

}  // namespace
}  // namespace piro::testing
