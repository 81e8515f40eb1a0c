// A tiny database for tests: records packed in the real stream format, split
// into chunks of a chosen size, with the tables the packer writes for the
// built one when the records are well formed, and without expansion codes so
// that every name is spelled out byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/AttachTables.h"
#include "zipdb/BlockTables.h"
#include "zipdb/Database.h"

namespace piro::testing {

struct FixtureRecord {
  int zip;
  int stateIndex;
  std::string name;  // empty: the record carries the previous record's name
};

class FixtureDatabase {
 public:
  explicit FixtureDatabase(const std::vector<FixtureRecord>& records, int chunkSize = 16) {
    int previous = 0;
    bool wellFormed = true;
    for (const FixtureRecord& r : records) {
      wellFormed = wellFormed && r.stateIndex >= 1 && r.stateIndex <= 56 && r.zip > previous &&
                   r.zip <= 99999 && r.name.size() <= 20;
      const int delta = r.zip - previous;
      // A fixture that cannot be packed is a broken test, not a test case.
      if (delta < 0 || delta > 0xFFFF) std::abort();
      previous = r.zip;
      Stream.push_back(static_cast<std::uint8_t>(delta & 0xFF));
      Stream.push_back(static_cast<std::uint8_t>((delta >> 8) & 0xFF));
      Stream.push_back(static_cast<std::uint8_t>(r.stateIndex));
      for (char c : r.name) Stream.push_back(static_cast<std::uint8_t>(c));
      Stream.push_back(0);
    }
    const std::size_t total = Stream.size();
    // The read-ahead room a checked stream promises, added before any pointer
    // into the vector is taken.
    Stream.resize(total + CheckedStreamPadding, 0);
    for (std::size_t at = 0; at < total; at += chunkSize) {
      const std::size_t size = std::min<std::size_t>(chunkSize, total - at);
      Chunks.push_back({Stream.data() + at, static_cast<std::int32_t>(size)});
    }
    for (auto& entry : Table) {
      std::memcpy(entry.Text, "ZZ", 2);
      entry.Length = 2;
    }
    BuiltView.Chunks = Chunks;
    BuiltView.ExpansionTable = Table.data();
    BuiltView.ChunkSize = chunkSize;
    BuiltView.TotalDataSize = static_cast<std::int32_t>(total);
    // The chunks lie back to back in one vector, so a well-formed fixture is
    // a checked stream like the built database.
    if (wellFormed && total > 0) BuiltView.CheckedStream = Stream.data();
    // The block tables, as the packer writes them for the built one.
    if (BuiltView.CheckedStream != nullptr) {
      Tables = WorkOutBlockTables(Stream.data(), total, Table.data());
      AttachBlockTables(Tables, BuiltView);
    }
  }
  FixtureDatabase(const FixtureDatabase&) = delete;
  FixtureDatabase& operator=(const FixtureDatabase&) = delete;

  // A well-formed fixture comes with its checked stream and the block
  // tables (DatabaseView::BlockZips and after), as the built database.
  const DatabaseView& View() const { return BuiltView; }
  // The same records, read the careful way only.
  DatabaseView UncheckedView() const {
    DatabaseView view = BuiltView;
    view.CheckedStream = nullptr;
    return view;
  }

 private:
  std::vector<std::uint8_t> Stream;
  std::vector<DataChunk> Chunks;
  BlockTables Tables;
  std::array<ExpansionString, ExpansionCount> Table{};
  DatabaseView BuiltView{};
};

// Five places in four states, one of them with two ZIPs (the second carries
// the first one's name), and a ZIP with leading zeros.
inline const FixtureDatabase& SmallPlaces() {
  static const FixtureDatabase database({
      {501, 36, "HOLTSVILLE"},
      {544, 36, ""},
      {30301, 11, "ATLANTA"},
      {65432, 29, "ST LOUIS"},  // ZIP deltas are 16 bits: no jump of 65,536 or more
      {97604, 41, "CRATER LAKE"},
  });
  return database;
}

}  // namespace piro::testing
