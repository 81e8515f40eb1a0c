// Fuzz target for the record cursor: arbitrary streams over tiny chunk
// tables, every chunk in a heap block of exactly its own size. Each pass is
// checked against a plain decoder of the record format over the stream as
// one continuous byte sequence.
//
// Input: byte 0 gives the number of chunks (1 to 8); the next bytes give the
// sizes of all chunks but the last (0 to 63, so that headers and names meet
// the boundaries often); every remaining byte is the stream, and the last
// chunk takes whatever the others leave.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzDatabase.h"
#include "tests/support/ExpansionCodes.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace {

constexpr std::size_t MaxChunks = 8;
constexpr std::size_t MaxChunkSize = 63;

[[noreturn]] void Fail(const char* what, std::size_t record) {
  std::fprintf(stderr, "cursor invariant broken at record %zu: %s\n", record, what);
  std::abort();
}

struct Record {
  std::int32_t zip;
  std::uint8_t stateIndex;
  std::string name;
  std::size_t LastByte;  // stream offset of the record's closing 0
};

// The record format over the continuous stream, decoded with no care for
// speed. What the cursor documents for a bad stream: a name is cut at
// NameCapacity, and a stream that ends inside a record or a state index
// outside 1 to StateCount ends the scan without that record.
std::vector<Record> Decode(const std::vector<std::uint8_t>& stream) {
  std::vector<Record> records;
  const auto& table = piro::fuzz::FuzzExpansionTable();
  std::uint32_t zip = 0;
  std::string name;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    if (stream.size() - pos < 4) break;  // a header and a 0 at the least
    const std::uint32_t delta = stream[pos] | static_cast<std::uint32_t>(stream[pos + 1]) << 8;
    const std::uint8_t stateIndex = stream[pos + 2];
    if (stateIndex < 1 || stateIndex > piro::StateCount) break;
    pos += 3;
    if (stream[pos] != 0) {
      name.clear();
      while (pos < stream.size() && stream[pos] != 0) {
        const std::uint8_t byte = stream[pos++];
        if (piro::IsExpansionCode(byte)) {
          const piro::ExpansionString& entry = table[byte - piro::FirstExpansionCode];
          name.append(entry.Text, entry.Length);
        } else {
          name += static_cast<char>(byte);
        }
      }
      if (pos == stream.size()) break;
      if (name.size() > piro::NameCapacity) name.resize(piro::NameCapacity);
    }
    zip += delta;
    records.push_back({static_cast<std::int32_t>(zip), stateIndex, name, pos});
    ++pos;
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunkCount = data[0] % MaxChunks + 1;
  std::size_t at = 1;
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k + 1 < chunkCount; ++k) {
    sizes.push_back(at < size ? data[at] % (MaxChunkSize + 1) : 0);
    if (at < size) ++at;
  }
  const std::vector<std::uint8_t> stream(data + at, data + size);

  const piro::fuzz::FuzzDatabase database(sizes, stream, false);
  const piro::DatabaseView& view = database.View();
  const std::vector<Record> expected = Decode(stream);

  piro::fuzz::HandlerLog log;
  const piro::NameTexts texts(view.ExpansionTable);
  piro::RecordCursor cursor(view, texts, {&piro::fuzz::LogChunkEntry, &log});
  // Two passes: Reset must restart the ZIP sum, the name and the chunks.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0) {
      cursor.Reset();
      log = {};
    }
    piro::ZipRecord record;
    std::size_t n = 0;
    while (cursor.ReadRecord(record)) {
      if (n == expected.size()) Fail("more records than the stream holds", n);
      const Record& want = expected[n];
      if (record.name.size() > piro::NameCapacity) Fail("name longer than its capacity", n);
      if (record.stateIndex < 1 || record.stateIndex > piro::StateCount) {
        Fail("state index outside the table", n);
      }
      if (record.zip != want.zip) Fail("ZIP", n);
      if (record.stateIndex != want.stateIndex) Fail("state index", n);
      if (record.name != want.name) Fail("name", n);
      // Chunks are entered only as their bytes are needed, and before the
      // record that needs them is handed on.
      if (log.Calls != database.ChunkOf(want.LastByte)) Fail("chunks entered before the record", n);
      if (log.OutOfOrder) Fail("handler not called with 1, 2, ... in order", n);
      ++n;
    }
    if (n != expected.size()) Fail("fewer records than the stream holds", n);
    if (log.OutOfOrder) Fail("handler not called with 1, 2, ... in order", n);
    if (log.Calls > static_cast<int>(chunkCount)) Fail("handler called past the last chunk", n);
    const std::size_t consumed = expected.empty() ? 0 : expected.back().LastByte + 1;
    // A stream that ends cleanly, or inside a record, has been read to its
    // end, so every chunk has been entered.
    const bool stoppedEarly = consumed < stream.size() && stream.size() - consumed >= 3 &&
                              (stream[consumed + 2] < 1 || stream[consumed + 2] > piro::StateCount);
    if (!stoppedEarly && log.Calls != static_cast<int>(chunkCount)) {
      Fail("not every chunk entered at the end", n);
    }
    // The end stays the end until the next Reset.
    const int callsAtEnd = log.Calls;
    if (cursor.ReadRecord(record) || cursor.ReadRecord(record)) Fail("a record after the end", n);
    if (log.Calls != callsAtEnd) Fail("a chunk entered after the end", n);
  }
  return 0;
}
