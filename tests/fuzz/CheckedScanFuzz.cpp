// Fuzz target for the fast scan over a checked stream (zipdb/CheckedScan.h).
// That scan trusts the stream, so the input is not the stream itself: it is
// turned into records that keep every promise of a checked stream, and those
// are packed. The scan must then hand on exactly what the record cursor reads
// from the same records, with the chunk-entry handler called at the same
// points, and stop where its visitor says. The stream lies in one heap block
// of exactly its size and its padding: the scan's look-ahead may not leave it.
//
// Input: byte 0 gives the number of chunks (1 to 8), the next bytes the
// sizes of all chunks but the last (0 to 63), then one byte says after which
// record the visitor stops (0: never); the rest makes the records (see
// WellFormedStream).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzDatabase.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/StateTable.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t record) {
  std::fprintf(stderr, "checked scan differs from the cursor at record %zu: %s\n", record, what);
  std::abort();
}

struct Seen {
  std::int32_t zip;
  std::uint8_t stateIndex;
  std::string name;
  int chunksEntered;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = 0;
  const std::vector<std::size_t> sizes = piro::fuzz::ReadChunkSizes(data, size, at);
  if (at >= size) return 0;
  const std::size_t stopAfter = data[at++];
  const std::vector<std::uint8_t> stream = piro::fuzz::WellFormedStream(data + at, size - at);
  if (stream.empty()) return 0;

  // What the cursor reads, the careful way, from chunks of their own.
  const piro::fuzz::FuzzDatabase careful(sizes, stream, false);
  std::vector<Seen> expected;
  piro::fuzz::HandlerLog cursorLog;
  piro::RecordCursor cursor(careful.View(), {&piro::fuzz::LogChunkEntry, &cursorLog});
  piro::ZipRecord record;
  while (cursor.ReadRecord(record)) {
    expected.push_back({record.zip, record.stateIndex, std::string(record.name), cursorLog.calls});
  }
  const int cursorCallsAtEnd = cursorLog.calls;

  const piro::fuzz::FuzzDatabase checked(sizes, stream, true);
  const piro::DatabaseView& view = checked.View();
  piro::fuzz::HandlerLog scanLog;
  std::size_t n = 0;
  const bool completed = piro::ScanCheckedStream(
      view, {&piro::fuzz::LogChunkEntry, &scanLog}, [&](const piro::PackedRecord& packed) {
        if (n == expected.size()) Fail("more records than the cursor read", n);
        const Seen& want = expected[n];
        if (packed.start < view.checkedStream ||
            packed.start + 4 + packed.nameLength > view.checkedStream + stream.size()) {
          Fail("record outside the stream", n);
        }
        if (packed.start[3 + packed.nameLength] != 0) Fail("name length misses the 0", n);
        if (static_cast<std::int32_t>(packed.zip) != want.zip) Fail("ZIP", n);
        if (packed.start[2] != want.stateIndex) Fail("state index", n);
        piro::NameBuffer buffer;
        if (piro::DecodeName(view.expansionTable, packed.CurrentName(), buffer) != want.name) {
          Fail("name", n);
        }
        if (scanLog.outOfOrder) Fail("handler not called with 1, 2, ... in order", n);
        if (scanLog.calls != want.chunksEntered) Fail("chunks entered before the record", n);
        ++n;
        return n != stopAfter;
      });

  if (stopAfter != 0 && stopAfter <= expected.size()) {
    if (completed) Fail("the visitor's stop was not reported", n);
    if (n != stopAfter) Fail("records handed on after the visitor stopped", n);
  } else {
    if (!completed) Fail("a complete scan reported as stopped", n);
    if (n != expected.size()) Fail("fewer records than the cursor read", n);
    if (scanLog.calls != cursorCallsAtEnd) Fail("chunks entered by the end", n);
  }
  return 0;
}
