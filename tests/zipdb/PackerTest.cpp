// The packer's stream: the exact record bytes, the shortest parse, the choice
// of the expansion table, and the split into chunks.
#include <gtest/gtest.h>

#include <algorithm>

#include "CursorTestSupport.h"
#include "zipdb/packer/ExpansionChooser.h"
#include "zipdb/packer/Packer.h"

namespace piro::packer {
namespace {

using testing::ListRecords;

TEST(PackRecords, WritesTheRecordFormatByteForByte) {
  ExpansionStrings table(ExpansionCount);
  table[0] = "VILLE";  // code 127
  table[5] = "HOLT";   // code 132
  const auto records = ListRecords({
      {501, 36, "HOLTSVILLE"},
      {544, 36, "HOLTSVILLE"},
      {65545, 2, "A B"},
  });
  const PackedDatabase database = PackRecords(records, table);
  const std::vector<std::uint8_t> expected = {
      0xF5, 0x01, 36, 132, 'S', 127, 0,  // delta 501 low byte first, NY, HOLT S VILLE
      43,   0,    36, 0,                 // delta 43, the same name: empty
      0xE9, 0xFD, 2,  'A', ' ', 'B', 0,  // delta 65001
  };
  EXPECT_EQ(database.Stream, expected);
  EXPECT_EQ(database.RecordCount, 3);
  EXPECT_EQ(database.NamesWritten, 2);
  EXPECT_EQ(database.Expansions.size(), static_cast<std::size_t>(ExpansionCount));
}

// A record that carries the name before it writes no bytes for it, so a
// full name goes with the record that writes its shortened form; a record
// with the same shortened name but another full name, or none, writes the
// name again, or it would carry a full name not its own.
TEST(PackRecords, ListsEachFullNameWithTheRecordThatWritesItsName) {
  const ExpansionStrings table(ExpansionCount);
  const auto records = ListRecords({
      {100, 1, "AB"},                                             // bytes 0 to 5
      {200, 1, "HOT SPGS NATL PK", "HOT SPRINGS NATIONAL PARK"},  // 6 to 25
      {300, 1, "HOT SPGS NATL PK", "HOT SPRINGS NATIONAL PARK"},  // 26 to 29, carried
      {400, 1, "HOT SPGS NATL PK", "HOT SPGS NATIONAL PARK"},     // 30 to 49
      {500, 1, "HOT SPGS NATL PK"},                               // 50 to 69
      {600, 1, "HOT SPGS NATL PK"},                               // 70 to 73, carried
  });
  const PackedDatabase database = PackRecords(records, table);
  ASSERT_EQ(database.Stream.size(), 74u);
  EXPECT_EQ(database.NamesWritten, 4);
  ASSERT_EQ(database.FullNames.size(), 2u);
  EXPECT_EQ(database.FullNames[0].Record, 6u);
  EXPECT_EQ(database.FullNames[0].Text, "HOT SPRINGS NATIONAL PARK");
  EXPECT_EQ(database.FullNames[1].Record, 30u);
  EXPECT_EQ(database.FullNames[1].Text, "HOT SPGS NATIONAL PARK");
  for (const std::size_t carried : {26, 70}) EXPECT_EQ(database.Stream[carried + 3], 0) << carried;
  // The expansions are chosen from the names written, as often as written.
  EXPECT_EQ(WrittenNames(records),
            (std::vector<std::string_view>{"AB", "HOT SPGS NATL PK", "HOT SPGS NATL PK",
                                           "HOT SPGS NATL PK"}));
}

std::vector<std::uint8_t> Encoded(std::string_view name, const ExpansionStrings& table) {
  return testing::EncodedName(name, table);
}

TEST(NameEncoding, TakesTheShortestParseNotTheLongestFirstMatch) {
  // Longest first would give ABC D E F, four bytes; the shortest is A B CDEF.
  const ExpansionStrings table = {"ABC", "CDEF"};
  EXPECT_EQ(Encoded("ABCDEF", table), (std::vector<std::uint8_t>{'A', 'B', 128}));
  EXPECT_EQ(Encoded("ABCABC", table), (std::vector<std::uint8_t>{127, 127}));
  EXPECT_EQ(Encoded("XY", table), (std::vector<std::uint8_t>{'X', 'Y'}));
  EXPECT_EQ(Encoded("AB,CDEF", table), (std::vector<std::uint8_t>{'A', 'B', ',', 128}));
}

std::vector<std::string_view> Names(const std::vector<std::string>& storage) {
  return {storage.begin(), storage.end()};
}

TEST(ChooseExpansions, GivesDistinctRunsOfLettersAndBlanksThatPay) {
  std::vector<std::string> storage;
  for (const char* name : {"GREENVILLE", "GREENWOOD", "BROOKVILLE", "OAK RIDGE", "OAKWOOD",
                           "BROOKWOOD", "GREEN RIDGE", "MAPLE RIDGE", "O'NEILL", "WILKES-BARRE"}) {
    for (int i = 0; i < 5; ++i) storage.push_back(name);
  }
  const std::vector<std::string> table = ChooseExpansions(Names(storage), 8);
  ASSERT_FALSE(table.empty());
  EXPECT_LE(table.size(), 8u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end());
  for (const std::string& entry : table) {
    EXPECT_GE(entry.size(), MinExpansionLength) << entry;
    EXPECT_LE(entry.size(), MaxExpansionLength) << entry;
    EXPECT_EQ(entry.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ "), std::string::npos) << entry;
  }

  // The table makes these names smaller than plain characters would.
  std::size_t plain = 0, packed = 0;
  for (const std::string& name : storage) {
    plain += name.size();
    packed += Encoded(name, table).size();
  }
  EXPECT_LT(packed, plain * 3 / 4);

  // The order of the names does not matter, only which and how often.
  std::vector<std::string> reversed(storage.rbegin(), storage.rend());
  EXPECT_EQ(ChooseExpansions(Names(reversed), 8), table);
}

TEST(ChooseExpansions, AddsNothingThatSavesNothing) {
  const std::vector<std::string> storage = {"AB", "CD", "EF"};
  EXPECT_TRUE(ChooseExpansions(Names(storage), 128).empty());
}

TEST(ChunkSizes, FillsEveryChunkButTheLast) {
  EXPECT_EQ(ChunkSizes(0, 10), std::vector<std::int32_t>{});
  EXPECT_EQ(ChunkSizes(7, 10), std::vector<std::int32_t>{7});
  EXPECT_EQ(ChunkSizes(10, 10), std::vector<std::int32_t>{10});
  EXPECT_EQ(ChunkSizes(25, 10), (std::vector<std::int32_t>{10, 10, 5}));
  EXPECT_EQ(ChunkSizes(351240, 60000),
            (std::vector<std::int32_t>{60000, 60000, 60000, 60000, 60000, 51240}));
}

}  // namespace
}  // namespace piro::packer
