// The portable scan of a checked stream finds each record's end a word at a
// time. Right after a name's 0 come the next header's bytes, which are often
// 0 or 1 (small ZIP deltas): a word read in the wrong byte order, or a zero
// test that trusts a flag above the first zero byte, ends the name at one of
// those instead. Every name length the format allows is checked here.
//
// With the block tables, a state or ZIP search has the blocks that cannot
// hold a match jumped over: what it is handed must be what the scan of
// every record hands on, record for record, only fewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FixtureDatabase.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/StateTable.h"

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

// One record as a scan handed it on, with the chunks entered before it.
struct Handed {
  const std::uint8_t* Start;
  std::uint32_t Zip;
  std::size_t NameLength;
  const std::uint8_t* NameRecord;
  int Chunks;
  bool operator==(const Handed&) const = default;
};

void CountChunk(void* context, int) {
  ++*static_cast<int*>(context);
}

// A state or ZIP search as the scans see it: it notes every record it is
// handed. Its next ZIP is the first of `Zips` above the last record's; it
// carries a match while the name in force is `Carried`.
template <typename SieveType>
struct NotingSearch {
  static constexpr bool KeepsSkipping = std::is_same_v<SieveType, StateByte>;
  SieveType SieveValue;
  const std::vector<std::uint32_t>* Zips;
  std::string_view Carried;
  std::vector<Handed>* Out;
  const int* Chunks;
  std::size_t StopAfter;
  std::uint32_t Next;
  const std::uint8_t* InForce = nullptr;

  SieveType Sieve() const { return SieveValue; }
  bool CarriesMatch() const {
    return InForce != nullptr && reinterpret_cast<const char*>(InForce + 3) == Carried;
  }
  std::uint32_t NextZip() const { return Next; }
  bool operator()(const PackedRecord& r) {
    Out->push_back({r.Start, r.Zip, r.NameLength, r.NameRecord, *Chunks});
    InForce = r.NameRecord;
    const auto above = std::upper_bound(Zips->begin(), Zips->end(), r.Zip);
    Next = above == Zips->end() ? 0xFFFFFFFF : *above;
    return Out->size() != StopAfter;
  }
};

struct ScanOutcome {
  std::vector<Handed> Records;
  int ChunksAtEnd;
  bool Completed;
};

template <typename SieveType>
ScanOutcome ScanNoting(const DatabaseView& view, SieveType sieve,
                       const std::vector<std::uint32_t>& zips, std::string_view carried,
                       std::size_t stopAfter) {
  ScanOutcome out{{}, 0, false};
  const NotingSearch<SieveType> search{
      sieve, &zips, carried, &out.Records, &out.ChunksAtEnd, stopAfter, zips.front()};
  out.Completed = ScanCheckedStream(view, {&CountChunk, &out.ChunksAtEnd}, search);
  return out;
}

// Every record, by a visitor that is not a search of blocks.
ScanOutcome ScanAll(const DatabaseView& view) {
  ScanOutcome out{{}, 0, false};
  out.Completed =
      ScanCheckedStream(view, {&CountChunk, &out.ChunksAtEnd}, [&](const PackedRecord& r) {
        out.Records.push_back({r.Start, r.Zip, r.NameLength, r.NameRecord, out.ChunksAtEnd});
        return true;
      });
  return out;
}

// Records of many name lengths, so that records reach across most block
// boundaries; AK at the start, at the end, in a run and alone, and on the
// first record starting in blocks whose first byte belongs to a record
// started in the block before; and a name, on a match, carried over some
// hundred records that are none.
TEST(CheckedScan, JumpsOverBlocksWithoutChangingARecordHandedOn) {
  const int ak = StateIndexOfCode("AK");
  const int ga = StateIndexOfCode("GA");
  std::vector<FixtureRecord> records;
  std::vector<std::size_t> starts;  // stream offset of each record
  std::size_t offset = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    if (i % 9 == 0) name = std::string(1 + i % 11, static_cast<char>('A' + i % 26));
    if (i == 1200) name = "CARRIED";
    if (i > 1200 && i < 1330) name.clear();
    records.push_back({1 + 7 * i, ga, name});
    starts.push_back(offset);
    offset += 4 + name.size();
  }
  // AK on the first record starting in a block whose first byte belongs to
  // the record before, in some blocks far apart.
  std::vector<int> afterStraddler;
  for (int i = 400; i < 3000 && afterStraddler.size() < 6; ++i) {
    const bool straddled = starts[i - 1] / 64 < starts[i] / 64 && starts[i] % 64 != 0;
    if (straddled && (afterStraddler.empty() || i > afterStraddler.back() + 300)) {
      afterStraddler.push_back(i);
      records[static_cast<std::size_t>(i)].stateIndex = ak;
    }
  }
  ASSERT_EQ(afterStraddler.size(), 6u);
  for (int i : {0, 1, 1200, 1700, 2999}) records[static_cast<std::size_t>(i)].stateIndex = ak;
  for (int i = 2200; i < 2260; ++i) records[static_cast<std::size_t>(i)].stateIndex = ak;

  // ZIPs of the first and last records, of the ones after straddlers, one
  // that lies between two records, and one above all of them.
  std::vector<std::uint32_t> zips = {1, 1 + 7 * 1200, 1 + 7 * 1500 + 3, 1 + 7 * 2999, 99999};
  for (int i : afterStraddler) zips.push_back(static_cast<std::uint32_t>(1 + 7 * i));
  std::sort(zips.begin(), zips.end());

  struct Case {
    bool State;
    std::string_view Carried;
    std::size_t StopAfter;  // 0: never
  };
  const Case cases[] = {
      {true, "", 0}, {false, "", 0}, {true, "CARRIED", 0}, {false, "CARRIED", 0},
      {true, "", 3}, {false, "", 4}, {true, "", 20},
  };
  for (int chunk : {7, 333, 60000}) {
    const FixtureDatabase db(records, chunk);
    const DatabaseView view = db.View();
    const ScanOutcome all = ScanAll(view);
    ASSERT_TRUE(all.Completed);
    ASSERT_EQ(all.Records.size(), records.size());
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "chunks of " << chunk << (c.State ? ", AK" : ", ZIPs")
                                        << ", carried " << c.Carried << ", stop " << c.StopAfter);
      const ScanOutcome jumping = c.State
                                      ? ScanNoting(view, StateByte{static_cast<std::uint8_t>(ak)},
                                                   zips, c.Carried, c.StopAfter)
                                      : ScanNoting(view, ZipFrom{}, zips, c.Carried, c.StopAfter);
      // The same records as the scan of every record, in order, each with
      // the same values and chunks entered before it.
      std::size_t at = 0;
      for (const Handed& r : jumping.Records) {
        while (at < all.Records.size() && all.Records[at].Start != r.Start) ++at;
        ASSERT_LT(at, all.Records.size()) << "a record that is none, or out of order";
        EXPECT_EQ(r, all.Records[at]) << "record " << at;
      }
      ASSERT_FALSE(jumping.Records.empty());
      if (c.StopAfter != 0) {
        EXPECT_FALSE(jumping.Completed);
        EXPECT_EQ(jumping.Records.size(), c.StopAfter);
        continue;
      }
      EXPECT_TRUE(jumping.Completed);
      EXPECT_EQ(jumping.ChunksAtEnd, all.ChunksAtEnd);
      // Every record with a byte in a block where a match starts, every
      // record carrying `Carried`; for the state alone, exactly the records
      // with a byte in a block of its runs.
      std::vector<bool> handed(records.size(), false);
      for (std::size_t i = 0, j = 0; j < jumping.Records.size(); ++i)
        if (all.Records[i].Start == jumping.Records[j].Start) handed[i] = true, ++j;
      const auto isMatch = [&](std::size_t i) {
        return c.State ? records[i].stateIndex == ak
                       : std::binary_search(zips.begin(), zips.end(), all.Records[i].Zip);
      };
      const auto firstBlock = [&](std::size_t i) { return starts[i] / 64; };
      const auto lastBlock = [&](std::size_t i) {
        return (starts[i] + 3 + records[i].name.size()) / 64;
      };
      std::vector<bool> matchBlock(offset / 64 + 1, false);
      for (std::size_t i = 0; i < records.size(); ++i)
        if (isMatch(i)) matchBlock[firstBlock(i)] = true;
      std::vector<bool> stateBlock(offset / 64 + 1, false);
      for (std::uint32_t k = view.StateRunStarts[ak]; k < view.StateRunStarts[ak + 1]; ++k)
        for (std::uint32_t b = view.StateRuns[2 * k]; b <= view.StateRuns[2 * k + 1]; ++b)
          stateBlock[b] = true;
      for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint8_t* const named = all.Records[i].NameRecord;
        const bool carries = !c.Carried.empty() && named != nullptr &&
                             reinterpret_cast<const char*>(named + 3) == c.Carried;
        if (matchBlock[firstBlock(i)] || matchBlock[lastBlock(i)] || carries) {
          EXPECT_TRUE(handed[i]) << "record " << i;
        }
        if (c.State && c.Carried.empty()) {
          EXPECT_EQ(handed[i], stateBlock[firstBlock(i)] || stateBlock[lastBlock(i)])
              << "record " << i;
        }
      }
      EXPECT_LT(jumping.Records.size(), all.Records.size() / 4);
    }
  }
}

}  // namespace
}  // namespace piro::testing
