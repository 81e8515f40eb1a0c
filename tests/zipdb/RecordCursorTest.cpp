// The cursor over valid streams made by the packer: chunk boundaries
// anywhere, the chunk-entry handler, carried-over names, Reset.
#include <gtest/gtest.h>

#include "CursorTestSupport.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/packer/Packer.h"

namespace piro::testing {
namespace {

using packer::ExpansionStrings;
using packer::PackedDatabase;

// A string's index plus 127 is its byte code, so SPRING is 127 and AKE is 132. The blanks in the
// strings count as characters: NORTH SPRINGVILLE CY packs as 131, 127, 129 and the plain bytes of
// " CY", six bytes for 20 characters.
const ExpansionStrings FixtureTable = {"SPRING", " CITY", "VILLE", "ER", "NORTH ", "AKE"};

// ZIP deltas with and without a high byte, names that use expansions, names
// of exactly 20 characters, and runs of one place.
std::vector<packer::ListRecord> Fixture() {
  // Keep the ZIPs rising by at most 65535, since the stream holds only the two-byte difference
  // from the previous one. The step from 2109 to 35004 is 32895, or 0x807F, so a decoder that read
  // the delta as signed would go backwards here.
  return ListRecords({
      {501, 36, "HOLTSVILLE"},
      {544, 36, "HOLTSVILLE"},
      {601, 43, "ADJUNTAS"},
      {1001, 23, "AGAWAM"},
      {1002, 23, "AMHERST"},
      {1003, 23, "AMHERST"},
      {1004, 23, "AMHERST"},
      {2108, 23, "NORTH SPRINGVILLE CY"},
      {2109, 23, "SALT LAKE CITY"},
      {35004, 1, "MOODY"},
      {35005, 1, "ADAMSVILLE"},
      {35006, 1, "ADGER, WEST-O'BRIEN"},
      {99950, 2, "KETCHIKAN"},
      {99999, 2, "WATERVILLE CITY LAKE"},
  });
}

TEST(RecordCursor, EveryChunkSizeDecodesAsOneContinuousStream) {
  const auto records = Fixture();
  const PackedDatabase database = packer::PackRecords(records, FixtureTable);
  const auto offsets = RecordOffsets(records, database.Expansions);
  ASSERT_EQ(offsets.back(), database.Stream.size());
  const auto total = static_cast<std::int32_t>(database.Stream.size());

  // Size 1 puts an edge between all neighbouring bytes; total + 1 gives a single chunk that is
  // never filled.
  for (std::int32_t chunkSize = 1; chunkSize <= total + 1; ++chunkSize) {
    SCOPED_TRACE("chunk size " + std::to_string(chunkSize));
    const PackedView view(database, chunkSize);
    const Scan scan = ScanAll(view.View());
    std::vector<Decoded> expected = Expected(records);
    // The first record takes bytes 0 to 9. With chunks of 5 it ends on the last byte of chunk 2,
    // so the count is 9 / 5 + 1 = 2 and chunk 3 must not be entered yet; with chunks of 4 it is 9
    // / 4 + 1 = 3. For the last record, offsets[i + 1] is the end of the stream.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The handler has run for the chunk of the record's last byte, and for
      // no later one, when the record is handed on.
      expected[i].ChunksEntered = static_cast<int>((offsets[i + 1] - 1) / chunkSize + 1);
    }
    EXPECT_EQ(scan.Records, expected);
    // The handler gets chunk numbers that start at 1, in order and once each.
    std::vector<int> ks(static_cast<std::size_t>(view.View().ChunkCount()));
    for (std::size_t k = 0; k < ks.size(); ++k) ks[k] = static_cast<int>(k + 1);
    EXPECT_EQ(scan.ChunkCalls, ks);
    ASSERT_FALSE(scan.RecordsAtCall.empty());
    EXPECT_EQ(scan.RecordsAtCall.front(), 0u);
    EXPECT_EQ(scan.EndsReported, 3);
  }
}

// One small chunk size, checked to give the layouts the format warns about.
TEST(RecordCursor, HeadersOnTheLastBytesOfAChunkAndNamesAcrossABoundary) {
  const auto records = Fixture();
  const PackedDatabase database = packer::PackRecords(records, FixtureTable);
  const auto offsets = RecordOffsets(records, database.Expansions);
  constexpr std::size_t ChunkSize = 7;

  bool headerOnLast = false, headerOnSecondToLast = false, nameAcross = false;
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
    // A header that starts on the last byte is split inside its ZIP delta, one that starts a byte
    // earlier between delta and state. MOODY starts at 76 (76 % 7 = 6) and AGAWAM at 26 (26 % 7 =
    // 5).
    const std::size_t inChunk = offsets[i] % ChunkSize;
    headerOnLast |= inChunk == ChunkSize - 1;
    headerOnSecondToLast |= inChunk == ChunkSize - 2;
    // The header is three bytes, and the name runs from there to its closing zero. A carried name
    // has no bytes and must not count: for the record at 46 both positions are 49, and without the
    // first test 49 / 7 = 7 against 48 / 7 = 6 would pass for a name across an edge.
    const std::size_t nameStart = offsets[i] + 3, zero = offsets[i + 1] - 1;
    nameAcross |= zero > nameStart && nameStart / ChunkSize != (zero - 1) / ChunkSize;
  }
  ASSERT_TRUE(headerOnLast && headerOnSecondToLast && nameAcross)
      << "the fixture no longer has the layouts this test is about";

  const PackedView view(database, ChunkSize);
  const Scan scan = ScanAll(view.View());
  ASSERT_EQ(scan.Records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(scan.Records[i].zip, records[i].zip);
    EXPECT_EQ(scan.Records[i].stateIndex, records[i].stateIndex);
    EXPECT_EQ(scan.Records[i].name, records[i].name);
  }
}

TEST(RecordCursor, AnEmptyNameFieldRepeatsThePreviousName) {
  const auto records = ListRecords({
      {1001, 23, "AGAWAM"},
      {1002, 23, "AGAWAM"},
      {1003, 23, "AGAWAM"},
      {1004, 23, "AMHERST"},
      {1005, 23, "AGAWAM"},  // equal to a name two records back: written again
  });
  // With no expansions a character costs one byte, so sizes can be worked out by hand: three
  // header bytes, the name and its zero.
  const PackedDatabase database = packer::PackRecords(records, {});
  const auto offsets = RecordOffsets(records, database.Expansions);
  EXPECT_EQ(offsets[2] - offsets[1], 4u);
  EXPECT_EQ(offsets[3] - offsets[2], 4u);
  EXPECT_EQ(offsets[5] - offsets[4], 4u + 6u);
  EXPECT_EQ(database.NamesWritten, 3);

  const PackedView view(database, 5);
  const Scan scan = ScanAll(view.View());
  ASSERT_EQ(scan.Records.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(scan.Records[i].name, records[i].name);
}

TEST(RecordCursor, ByteCodesAtTheEdgesOfTheExpansionRange) {
  ExpansionStrings table(ExpansionCount);
  table.front() = "XY";      // code 127
  table.back() = "ZZZZZZZ";  // code 254
  // 127 and 254 expand; 255 and 126 stand for themselves.
  const std::vector<std::uint8_t> stream = {7, 0, 1, 127, 255, 254, 126, 'A', 0};
  // The bytes go in as they stand, without the packer: one record with delta 7, state 1 and five
  // name bytes that decode to 12 characters.
  const RawView view(stream, {static_cast<std::int32_t>(stream.size())}, table, 0);
  const Scan scan = ScanAll(view.View());
  ASSERT_EQ(scan.Records.size(), 1u);
  EXPECT_EQ(scan.Records[0].name, "XY\xFFZZZZZZZ~A");
}

TEST(RecordCursor, ResetStartsTheScanAgain) {
  const auto records = Fixture();
  const PackedDatabase database = packer::PackRecords(records, FixtureTable);
  const PackedView view(database, 9);
  std::vector<int> calls;
  const ChunkEntryHandler handler{
      [](void* context, int k) { static_cast<std::vector<int>*>(context)->push_back(k); }, &calls};
  const NameTexts texts(view.View().ExpansionTable);
  RecordCursor cursor(view.View(), texts, handler);
  ZipRecord record;
  cursor.Reset();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(cursor.ReadRecord(record));
  // Cleared before Reset, so that the call for chunk 1 counts whether Reset or the next read makes
  // it.
  calls.clear();
  cursor.Reset();
  std::vector<Decoded> again;
  // ZIPs are running sums of deltas. After eight records the sum is 2108, so a Reset that kept it
  // would give 2609 as the first ZIP, not 501.
  while (cursor.ReadRecord(record)) {
    again.push_back({record.zip, record.stateIndex, std::string(record.name), 0});
  }
  EXPECT_EQ(again, Expected(records));
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(view.View().ChunkCount()));
  EXPECT_EQ(calls.front(), 1);
}

TEST(RecordCursor, RunsWithoutAHandler) {
  const auto records = Fixture();
  const PackedDatabase database = packer::PackRecords(records, FixtureTable);
  // The 143-byte stream falls into 36 chunks, so the cursor has to pass an edge without a handler
  // many times over.
  const PackedView view(database, 4);
  const NameTexts texts(view.View().ExpansionTable);
  RecordCursor cursor(view.View(), texts);
  cursor.Reset();
  ZipRecord record;
  std::size_t count = 0;
  while (cursor.ReadRecord(record)) ++count;
  EXPECT_EQ(count, records.size());
}

}  // namespace
}  // namespace piro::testing
