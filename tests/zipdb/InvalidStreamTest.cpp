// The cursor over streams that are not a valid database: it never reads past
// a chunk (every chunk is followed by guard bytes that would show in the
// records) and never writes past a capacity, and does what RecordCursor.cpp
// says: overlong names are cut at NameCapacity, a stream that ends inside a
// record or a bad state index ends the scan.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "CursorTestSupport.h"
#include "zipdb/ZipRecord.h"

namespace piro::testing {
namespace {

struct Case {
  const char* What;
  std::vector<std::uint8_t> Stream;
  std::vector<std::int32_t> ChunkSizes;  // empty: one chunk of the whole stream
  std::uint8_t Guard;                    // the byte behind every chunk
  std::vector<Decoded> Records;          // ChunksEntered not checked
};

std::vector<std::uint8_t> Bytes(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

std::vector<std::uint8_t> Repeat(std::uint8_t byte, std::size_t count) {
  return std::vector<std::uint8_t>(count, byte);
}

const std::vector<std::uint8_t> Good = {1, 0, 5, 'O', 'K', 0};  // ZIP +1, CA, "OK"
const std::string Twenty = "ABCDEFGABCDEFGABCDEF";

std::vector<Case> Cases() {
  return {
      {"three 7-character expansions: the name keeps 20 (fast loop)",
       Bytes({{2, 0, 1, 127, 127, 127, 0}, Good}),
       {},
       'Q',
       {{2, 1, Twenty}, {3, 5, "OK"}}},
      {"three 7-character expansions: the name keeps 20 (checked loop)",
       Bytes({{2, 0, 1, 127, 127, 127, 0}, Good}),
       {3, 3, 3, 4},
       'Q',
       {{2, 1, Twenty}, {3, 5, "OK"}}},
      {"30 plain bytes, fast loop: 20 kept, the rest read past",
       Bytes({{2, 0, 1}, Repeat('A', 30), {0}, Good}),
       {},
       'Q',
       {{2, 1, std::string(20, 'A')}, {3, 5, "OK"}}},
      {"30 plain bytes with the 0 on the last byte of the chunk",
       Bytes({{2, 0, 1}, Repeat('A', 30), {0}, Good}),
       {34, 6},
       'Q',
       {{2, 1, std::string(20, 'A')}, {3, 5, "OK"}}},
      {"the stream ends inside a 30-byte name: fast loop, then checked loop",
       Bytes({Good, {2, 0, 1}, Repeat('A', 30)}),
       {},
       0,
       {{1, 5, "OK"}}},
      {"an unterminated name that a small last chunk cuts",
       Bytes({Good, {2, 0, 1, 'A', 'B'}}),
       {6, 2, 3},
       0,
       {{1, 5, "OK"}}},
      {"the stream ends after one header byte", Bytes({Good, {2}}), {}, 0, {{1, 5, "OK"}}},
      {"the stream ends after two header bytes", Bytes({Good, {2, 0}}), {7, 1}, 0, {{1, 5, "OK"}}},
      {"the stream ends after the state index", Bytes({Good, {2, 0, 1}}), {}, 0, {{1, 5, "OK"}}},
      {"the stream ends inside a name, checked loop",
       Bytes({Good, {2, 0, 1}, Repeat('B', 10)}),
       {},
       0,
       {{1, 5, "OK"}}},
      {"state index 0 ends the scan",
       Bytes({Good, {2, 0, 0, 'X', 0}, Good}),
       {},
       'Q',
       {{1, 5, "OK"}}},
      {"state index 57 ends the scan",
       Bytes({Good, {2, 0, 57, 'X', 0}, Good}),
       {},
       'Q',
       {{1, 5, "OK"}}},
      // Records with 24 bytes or more after them in the chunk are read
      // inline (RecordCursor::ReadRecord); a bad one is left to the
      // careful read, which must end the same way.
      {"state index 0 with room after it ends the scan",
       Bytes({Good, {2, 0, 0, 'X', 0}, Good, Good, Good, Good, Good}),
       {},
       'Q',
       {{1, 5, "OK"}}},
      {"state index 57 with room after it ends the scan",
       Bytes({Good, {2, 0, 57, 'X', 0}, Good, Good, Good, Good, Good}),
       {},
       'Q',
       {{1, 5, "OK"}}},
      {"three 7-character expansions with room after them: the name keeps 20",
       Bytes({{2, 0, 1, 127, 127, 127, 0}, Good, Good, Good, Good}),
       {},
       'Q',
       {{2, 1, Twenty}, {3, 5, "OK"}, {4, 5, "OK"}, {5, 5, "OK"}, {6, 5, "OK"}}},
      {"21 plain bytes with room after them: 20 kept",
       Bytes({{2, 0, 1}, Repeat('A', 21), {0}, Good, Good, Good, Good}),
       {},
       'Q',
       {{2, 1, std::string(20, 'A')}, {3, 5, "OK"}, {4, 5, "OK"}, {5, 5, "OK"}, {6, 5, "OK"}}},
      {"state index 56 is the last valid one",
       Bytes({{2, 0, 56, 'X', 0}, Good}),
       {},
       'Q',
       {{2, 56, "X"}, {3, 5, "OK"}}},
      {"a first record without a name has the empty name",
       Bytes({{9, 0, 1, 0}, Good}),
       {},
       'Q',
       {{9, 1, ""}, {10, 5, "OK"}}},
      {"a chunk of size 0 is passed over",
       Bytes({Good, Good}),
       {5, 0, 7},
       'Q',
       {{1, 5, "OK"}, {2, 5, "OK"}}},
  };
}

TEST(RecordCursorOnABadStream, NeverReadsPastAChunkAndEndsAsDocumented) {
  packer::ExpansionStrings table(ExpansionCount);
  table[0] = "ABCDEFG";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.What);
    std::vector<std::int32_t> sizes = c.ChunkSizes;
    if (sizes.empty()) sizes = {static_cast<std::int32_t>(c.Stream.size())};
    const RawView view(c.Stream, sizes, table, c.Guard);
    const Scan scan = ScanAll(view.View());
    ASSERT_EQ(scan.Records.size(), c.Records.size());
    for (std::size_t i = 0; i < c.Records.size(); ++i) {
      EXPECT_EQ(scan.Records[i].zip, c.Records[i].zip) << "record " << i;
      EXPECT_EQ(scan.Records[i].stateIndex, c.Records[i].stateIndex) << "record " << i;
      EXPECT_EQ(scan.Records[i].name, c.Records[i].name) << "record " << i;
    }
    EXPECT_EQ(scan.EndsReported, 3) << "the end must stay the end";
  }
}

// An entry longer than the text of a padded entry can hold, or of length 0,
// in a hand-made table: the name still stays within its capacity and the
// cursor within the chunk.
TEST(RecordCursorOnABadStream, ABadExpansionLengthKeepsTheNameInItsCapacity) {
  std::array<ExpansionString, ExpansionCount> table{};
  std::memcpy(table[0].Text, "LONGTEXT", 8);
  table[0].Length = 200;
  table[1].Length = 0;
  const std::vector<std::uint8_t> stream =
      Bytes({{2, 0, 1, 127, 0}, {3, 0, 1}, Repeat(128, 25), {0}, Good});
  std::vector<std::uint8_t> buffer = stream;
  buffer.resize(stream.size() + 64, 'Q');
  const DataChunk chunk{buffer.data(), static_cast<std::int32_t>(stream.size())};
  const DatabaseView view{{&chunk, 1}, table.data(), chunk.Size, chunk.Size};
  const Scan scan = ScanAll(view);
  ASSERT_EQ(scan.Records.size(), 3u);
  EXPECT_EQ(scan.Records[0].name.size(), NameCapacity);
  EXPECT_EQ(scan.Records[0].name.substr(0, 8), "LONGTEXT");
  EXPECT_EQ(scan.Records[1].name, "");
  EXPECT_EQ(scan.Records[1].zip, 5);
  EXPECT_EQ(scan.Records[2].name, "OK");
}

}  // namespace
}  // namespace piro::testing
