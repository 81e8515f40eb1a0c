// Helpers of the zipdb tests.
#include "CursorTestSupport.h"

#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"

namespace piro::testing {

namespace {

// What the chunk handler gets through its untyped context pointer. ScanAll keeps both this and the
// Scan it points to on its stack while the cursor runs.
struct Log {
  Scan* ScanResult;
};

void OnChunk(void* context, int chunk) {
  Scan& scan = *static_cast<Log*>(context)->ScanResult;
  scan.ChunkCalls.push_back(chunk);
  // The record being read when a chunk is entered has not been added yet, so this counts only the
  // records before it.
  scan.RecordsAtCall.push_back(scan.Records.size());
}

}  // namespace

Scan ScanAll(const DatabaseView& view) {
  Scan scan;
  Log log{&scan};
  const NameTexts texts(view.ExpansionTable);
  RecordCursor cursor(view, texts, {&OnChunk, &log});
  cursor.Reset();
  ZipRecord record;
  // A runaway cursor must not hang the test: no view here holds more records
  // than bytes.
  for (std::int32_t guard = 0; guard <= view.TotalDataSize; ++guard) {
    if (!cursor.ReadRecord(record)) break;
    // The name is copied because `record` is reused by the next read. The chunk count is taken
    // after the read, so it includes chunks entered while reading this very record.
    scan.Records.push_back({record.zip, record.stateIndex, std::string(record.name),
                            static_cast<int>(scan.ChunkCalls.size())});
  }
  // The read that broke the loop is not counted, so a cursor that stays at its end gives 3.
  for (int i = 0; i < 3; ++i) scan.EndsReported += !cursor.ReadRecord(record);
  return scan;
}

std::vector<packer::ListRecord> ListRecords(const std::vector<Row>& rows) {
  std::vector<packer::ListRecord> records;
  int line = 0;
  for (const Row& row : rows) {
    records.push_back(
        {row.zip, static_cast<std::uint8_t>(row.stateIndex), row.name, ++line, row.FullName});
  }
  return records;
}

std::vector<Decoded> Expected(const std::vector<packer::ListRecord>& records) {
  std::vector<Decoded> expected;
  for (const packer::ListRecord& record : records) {
    // The list does not tell how the stream is chunked, so ChunksEntered is 0 and has to be
    // compared separately.
    expected.push_back({record.zip, record.stateIndex, record.name, 0});
  }
  return expected;
}

std::vector<std::uint8_t> EncodedName(std::string_view name,
                                      const packer::ExpansionStrings& expansions) {
  packer::ListRecord record;
  record.zip = 1;
  record.stateIndex = 1;
  record.name = std::string(name);
  const std::vector<std::uint8_t> stream = packer::PackRecords({record}, expansions).Stream;
  // Drops the two ZIP bytes and the state byte in front and the closing 0. If no expansion
  // applies, "OK" packs to 1 0 1 O K 0 and leaves O K; an empty name leaves nothing.
  return {stream.begin() + 3, stream.end() - 1};
}

std::vector<std::size_t> RecordOffsets(const std::vector<packer::ListRecord>& records,
                                       const packer::ExpansionStrings& expansions) {
  std::vector<std::size_t> offsets{0};
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<std::uint8_t> name;
    // The first record has none before it to carry a name from. A carried name adds no bytes: an
    // unexpanded "OK" followed by a record carrying it gives offsets 0, 6, 10.
    if (i == 0 || !packer::CarriesName(records[i], records[i - 1]))
      name = EncodedName(records[i].name, expansions);
    offsets.push_back(offsets.back() + 3 + name.size() + 1);
  }
  return offsets;
}

RawView::RawView(const std::vector<std::uint8_t>& stream,
                 const std::vector<std::int32_t>& chunkSizes,
                 const packer::ExpansionStrings& expansions, std::uint8_t guard)
    : Table(packer::PaddedExpansionTable(expansions)) {
  std::size_t offset = 0;
  std::int32_t total = 0;
  for (std::int32_t size : chunkSizes) {
    // The sizes must not add up to more than the stream holds, as nothing checks the range copied
    // here.
    std::vector<std::uint8_t> buffer(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                                     stream.begin() + static_cast<std::ptrdiff_t>(offset + size));
    buffer.resize(buffer.size() + GuardSize, guard);
    Buffers.push_back(std::move(buffer));
    offset += static_cast<std::size_t>(size);
    total += size;
  }
  for (std::size_t i = 0; i < chunkSizes.size(); ++i) {
    // The size leaves the guard bytes out, so a cursor that keeps to its chunk does not see them.
    Chunks.push_back({Buffers[i].data(), chunkSizes[i]});
  }
  BuiltView = {Chunks, Table.data(), chunkSizes.empty() ? 0 : chunkSizes.front(), total};
}

PackedView::PackedView(const packer::PackedDatabase& database, std::int32_t chunkSize)
    : Table(packer::PaddedExpansionTable(database.Expansions)) {
  const auto total = static_cast<std::int32_t>(database.Stream.size());
  std::int32_t offset = 0;
  for (std::int32_t size : packer::ChunkSizes(total, chunkSize)) {
    Chunks.push_back({database.Stream.data() + offset, size});
    offset += size;
  }
  // Set last, since the view refers to the storage of Chunks, which moves as the vector grows.
  BuiltView = {Chunks, Table.data(), chunkSize, total};
}

}  // namespace piro::testing
