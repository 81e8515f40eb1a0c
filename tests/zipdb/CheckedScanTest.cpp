// The portable scan of a checked stream finds each record's end a word at a
// time. Right after a name's 0 come the next header's bytes, which are often
// 0 or 1 (small ZIP deltas): a word read in the wrong byte order, or a zero
// test that trusts a flag above the first zero byte, ends the name at one of
// those instead. Every name length the format allows is checked here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/FixtureDatabase.h"
#include "zipdb/CheckedScan.h"

namespace piro::testing {
namespace {

TEST(CheckedScan, FindsEveryRecordWhateverFollowsItsEnd) {
  // Deltas whose low or high byte is 0 or 1 put those bytes next to the 0
  // that ends the name before them.
  constexpr int Deltas[] = {1, 256, 3, 257, 2};
  std::vector<FixtureRecord> records;
  int zip = 0;
  for (std::size_t length = 1; length <= NameCapacity; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + (length + i) % 26);
    // The name, then a record that carries it.
    for (const std::string& own : {name, std::string()}) {
      zip += Deltas[records.size() % std::size(Deltas)];
      records.push_back({zip, 1 + static_cast<int>(records.size() % 56), own});
    }
  }
  for (int chunk : {7, 60000}) {
    SCOPED_TRACE(chunk);
    const FixtureDatabase db(records, chunk);
    ASSERT_NE(db.View().CheckedStream, nullptr);

    std::size_t seen = 0;
    std::string inForce;
    const bool finished = ScanCheckedStream(db.View(), {}, [&](const PackedRecord& record) {
      if (seen == records.size()) {
        ADD_FAILURE() << "a record past the last one, ZIP " << record.Zip;
        return false;
      }
      const FixtureRecord& expected = records[seen++];
      if (!expected.name.empty()) inForce = expected.name;
      const auto* name = reinterpret_cast<const char*>(record.CurrentName());
      const bool same = record.Zip == static_cast<std::uint32_t>(expected.zip) &&
                        record.StateIndex() == expected.stateIndex &&
                        record.NameLength == expected.name.size() && name != nullptr &&
                        std::string(name) == inForce;
      EXPECT_TRUE(same) << "record " << seen - 1 << ": ZIP " << record.Zip << " (" << expected.zip
                        << "), name bytes " << record.NameLength << " (" << expected.name.size()
                        << ")";
      // After the first wrong end every later record is wrong too.
      return same;
    });
    EXPECT_TRUE(finished);
    EXPECT_EQ(seen, records.size());
  }
}

}  // namespace
}  // namespace piro::testing
