// Helpers of the zipdb tests: running a cursor over a whole view while
// logging the chunk-entry calls, hand-made views with guard bytes after every
// chunk, views of a packed stream in chunks of any size, and list records
// written compactly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zipdb/Database.h"
#include "zipdb/packer/Packer.h"
#include "zipdb/packer/ZipList.h"

namespace piro::testing {

struct Decoded {
  std::int32_t zip = 0;
  int stateIndex = 0;
  std::string name;
  int ChunksEntered = 0;  // handler calls made before the record was handed on
  bool operator==(const Decoded&) const = default;
};

struct Scan {
  std::vector<Decoded> Records;
  std::vector<int> ChunkCalls;             // k of each handler call, in order
  std::vector<std::size_t> RecordsAtCall;  // records handed on before each call
  int EndsReported = 0;                    // ReadRecord calls that reported the end
};

// Resets a cursor over `view` and reads until the end, then asks twice more
// (the end must stay the end).
Scan ScanAll(const DatabaseView& view);

struct Row {
  std::int32_t zip;
  int stateIndex;
  std::string name;
  std::string FullName = {};  // ListRecord::FullName
};
std::vector<packer::ListRecord> ListRecords(const std::vector<Row>& rows);

// The records a scan must give for `records`: ZIP, state, name.
std::vector<Decoded> Expected(const std::vector<packer::ListRecord>& records);

// The bytes the packer writes for `name` under `expansions`: those of a
// stream of one record, its header and its end left out.
std::vector<std::uint8_t> EncodedName(std::string_view name,
                                      const packer::ExpansionStrings& expansions);

// The offset of each record's first byte in the packed stream, and one past
// the stream's end.
std::vector<std::size_t> RecordOffsets(const std::vector<packer::ListRecord>& records,
                                       const packer::ExpansionStrings& expansions);

// A view over a hand-made stream: every chunk in a buffer of its own, followed
// by guard bytes, so that reading past a chunk shows in the decoded records.
class RawView {
 public:
  RawView(const std::vector<std::uint8_t>& stream, const std::vector<std::int32_t>& chunkSizes,
          const packer::ExpansionStrings& expansions, std::uint8_t guard);
  RawView(const RawView&) = delete;
  RawView& operator=(const RawView&) = delete;
  const DatabaseView& View() const { return BuiltView; }

 private:
  static constexpr std::size_t GuardSize = 64;
  std::vector<std::vector<std::uint8_t>> Buffers;
  std::vector<DataChunk> Chunks;
  std::array<ExpansionString, ExpansionCount> Table;
  DatabaseView BuiltView{};
};

// A view over a packed stream split into chunks of `chunkSize`, owning its
// chunk and expansion tables, to run the cursor over any chunk size. It
// points into `database.Stream`, which must outlive it.
class PackedView {
 public:
  PackedView(const packer::PackedDatabase& database, std::int32_t chunkSize);
  PackedView(const PackedView&) = delete;
  PackedView& operator=(const PackedView&) = delete;

  const DatabaseView& View() const { return BuiltView; }

 private:
  std::vector<DataChunk> Chunks;
  std::array<ExpansionString, ExpansionCount> Table;
  DatabaseView BuiltView;
};

}  // namespace piro::testing
