// The record ends that the block scan works out from zero bytes alone,
// against a walk from record to record, on streams built to be hard for
// it: zero delta bytes, long runs of records without a name of their own,
// and records across every block boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "zipdb/BlockScan.h"
#include "zipdb/Database.h"

namespace piro::testing {
namespace {

// Bit i of word i / 64 set where a record ends, found the slow way.
std::vector<std::uint64_t> EndsByWalking(const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint64_t> ends((stream.size() + 63) / 64, 0);
  std::size_t p = 0;
  while (p < stream.size()) {
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    ends[end / 64] |= std::uint64_t{1} << (end % 64);
    p = end + 1;
  }
  return ends;
}

std::vector<std::uint64_t> EndsByBlocks(std::vector<std::uint8_t> stream) {
  const std::size_t size = stream.size();
  stream.resize((size + 63) / 64 * 64, 0);
  std::vector<std::uint64_t> ends;
  RecordEnds finder;
  for (std::size_t base = 0; base < size; base += 64) {
    std::uint64_t zeros = 0;
    for (int i = 0; i < 64; ++i) zeros |= std::uint64_t{stream[base + i] == 0} << i;
    std::uint64_t found = finder.Next(zeros);
    if (size - base < 64) found &= (std::uint64_t{1} << (size - base)) - 1;
    ends.push_back(found);
  }
  return ends;
}

// Records with deltas whose bytes are often 0, names of 0 to 20 bytes,
// `emptyShare` of them without a name.
std::vector<std::uint8_t> RandomStream(std::mt19937& random, int records, double emptyShare) {
  std::vector<std::uint8_t> stream;
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 20);
  std::bernoulli_distribution empty(emptyShare);
  std::bernoulli_distribution zeroByte(0.4);
  for (int r = 0; r < records; ++r) {
    stream.push_back(zeroByte(random) ? 0 : static_cast<std::uint8_t>(byte(random)));
    stream.push_back(zeroByte(random) ? 0 : static_cast<std::uint8_t>(byte(random)));
    stream.push_back(static_cast<std::uint8_t>(1 + byte(random) % 56));
    if (!empty(random)) {
      for (int i = length(random); i > 0; --i)
        stream.push_back(static_cast<std::uint8_t>(1 + byte(random) % 255));
    }
    stream.push_back(0);
  }
  return stream;
}

TEST(RecordEnds, AgreeWithAWalkOnStreamsFullOfZeros) {
  std::mt19937 random(2026);
  for (double emptyShare : {0.0, 0.3, 0.7, 0.95, 1.0}) {
    for (int round = 0; round < 40; ++round) {
      const std::vector<std::uint8_t> stream = RandomStream(random, 1 + round * 7, emptyShare);
      ASSERT_EQ(EndsByBlocks(stream), EndsByWalking(stream)) << emptyShare << " " << round;
    }
  }
}

TEST(RecordEnds, AgreeWithAWalkOnTheBuiltDatabase) {
  const DatabaseView& db = BuiltDatabase();
  const std::vector<std::uint8_t> stream(db.checkedStream, db.checkedStream + db.totalDataSize);
  EXPECT_EQ(EndsByBlocks(stream), EndsByWalking(stream));
}

TEST(BlockScan, NotForViewsWithoutACheckedStreamOrKeptPortable) {
  DatabaseView view = BuiltDatabase();
  view.portableScanOnly = true;
  EXPECT_FALSE(BlockScanAvailable(view));
  view.portableScanOnly = false;
  view.checkedStream = nullptr;
  EXPECT_FALSE(BlockScanAvailable(view));
}

}  // namespace
}  // namespace piro::testing
