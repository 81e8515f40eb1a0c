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

std::vector<std::uint8_t> Encoded(std::string_view name, const ExpansionStrings& table) {
  std::vector<std::uint8_t> bytes;
  EncodeName(name, table, bytes);
  return bytes;
}

TEST(EncodeName, TakesTheShortestParseNotTheLongestFirstMatch) {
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
