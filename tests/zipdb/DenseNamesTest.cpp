// The block scan's reading of a dense name search (zipdb/DenseNames.h)
// against every record read in turn: the records it hands on are exactly
// those whose name in force has a byte of Begins right followed by one of
// Follows, with the ZIP, the name in force and the chunks entered before
// each that the plain scan gives them, and the number of the spelling of
// that name that the block tables give it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/FixtureDatabase.h"
#include "zipdb/BlockScan.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/Database.h"
#include "zipdb/DenseNames.h"
#include "zipdb/SpelledRecords.h"

namespace piro::testing {
namespace {

#if PIRO_BLOCK_SCAN

struct Shown {
  std::uint32_t Zip;
  const std::uint8_t* Start;
  std::size_t NameLength;
  const std::uint8_t* NameRecord;
  int ChunksBefore;
  std::uint32_t Spelling;
  bool operator==(const Shown&) const = default;
};

void CountChunk(void* context, int) {
  ++*static_cast<int*>(context);
}

// A name search whose sieve asks for the names to be read, that notes
// every record it is shown and stops after `StopAfter` of them (0: never).
struct NotingNames {
  static constexpr bool KeepsSkipping = false;
  const NameSieve* Bytes;
  std::vector<Shown>* Out;
  const int* Chunks;
  std::size_t StopAfter;

  const NameSieve& Sieve() const { return *Bytes; }
  bool CarriesMatch() const { return false; }
  bool operator()(const PackedRecord& r) { return (*this)(r, NotTold); }
  bool operator()(const PackedRecord& r, std::uint32_t spelling) {
    Out->push_back({r.Zip, r.Start, r.NameLength, r.NameRecord, *Chunks, spelling});
    return Out->size() != StopAfter;
  }
  static constexpr std::uint32_t NotTold = 0xFFFFFFFE;
};
static_assert(TakesSpellings<NotingNames>);

// The rule the reading goes by, on the packed bytes, byte by byte.
bool MayMatch(const NameSieve& sieve, const std::uint8_t* name) {
  for (; name != nullptr && *name != 0; ++name)
    if (sieve.Begins.Holds(name[0]) && sieve.Follows.Holds(name[1])) return true;
  return false;
}

// Names that hold K right before L here and there, across block edges too
// (a name of up to 20 bytes, most with K, L or both, in both orders),
// between runs of records that carry a name and runs of names without
// either letter, which the name pair index passes over.
std::vector<FixtureRecord> Records(int count, int seed) {
  std::vector<FixtureRecord> records;
  int zip = 0;
  for (int i = 0; i < count; ++i) {
    const int k = i * 7 + seed;
    zip += 1 + k % 5;
    std::string name;
    if ((i / 40) % 3 == 2) {
      name = std::string(1 + k % 9, 'M');  // a run the pair index passes over
    } else if (k % 4 != 0) {
      name = std::string(1 + k * 5 % 20, 'A');
      const std::size_t at = static_cast<std::size_t>(k) % name.size();
      if (k % 3 == 0) name[at] = 'K';
      if (k % 5 == 0 && at + 1 < name.size()) name[at + 1] = 'L';
      if (k % 7 == 0) name[0] = 'L', name[name.size() - 1] = 'K';
    }
    records.push_back({zip, 1 + k % 56, name});
  }
  return records;
}

TEST(DenseNames, ShowsTheRecordsOfTheNamesThatMayMatchAsTheyAre) {
  NameSieve sieve;
  sieve.HasPairs = true;
  sieve.NamesSieved = true;
  sieve.QueryPairCount = 1;
  sieve.QueryPairs[0] = NamePairKey('K', 'L');
  sieve.Begins.Add('K');
  sieve.Follows.Add('L');
  for (int seed = 0; seed < 12; ++seed) {
    const std::vector<FixtureRecord> records = Records(500 + seed * 13, seed);
    for (int chunk : {7, 300, 60000}) {
      const FixtureDatabase db(records, chunk);
      const DatabaseView& view = db.View();
      ASSERT_TRUE(BlockScanAvailable(view));
      // Every record in turn, and those the rule keeps.
      std::vector<Shown> expected;
      int allChunks = 0;
      ASSERT_TRUE(ScanCheckedStream(view, {&CountChunk, &allChunks}, [&](const PackedRecord& r) {
        if (MayMatch(sieve, r.CurrentName()))
          expected.push_back({r.Zip, r.Start, r.NameLength, r.NameRecord, allChunks,
                              static_cast<std::uint32_t>(SpellingNumber(view, r.NameRecord))});
        return true;
      }));
      ASSERT_FALSE(expected.empty());
      for (std::size_t stopAfter : {std::size_t{0}, expected.size() / 2}) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << ", chunks of " << chunk << ", stop " << stopAfter);
        std::vector<Shown> shown;
        int chunks = 0;
        const bool completed = ScanBlocks(view, {&CountChunk, &chunks},
                                          NotingNames{&sieve, &shown, &chunks, stopAfter});
        if (stopAfter == 0) {
          EXPECT_TRUE(completed);
          EXPECT_EQ(shown, expected);
          EXPECT_EQ(chunks, allChunks);
        } else {
          EXPECT_FALSE(completed);
          EXPECT_EQ(shown,
                    std::vector<Shown>(expected.begin(),
                                       expected.begin() + static_cast<std::ptrdiff_t>(stopAfter)));
        }
      }
    }
  }
}

#endif  // PIRO_BLOCK_SCAN

}  // namespace
}  // namespace piro::testing
