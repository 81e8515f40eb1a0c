// Fuzz target for the matches of a ZIP search taken in bulk
// (ScanCheckedStream with a search that TakesZipMatches, through the block
// scan too where the processor has it): over a well-formed stream with the
// packer's tables, the scan must hand on exactly the records whose ZIP's
// five digits hold the query, in order, with the ZIP, state index and
// spelled name the record cursor reads and the chunks it has entered by
// then, and stop after the batch the search says. The set of ZIPs is the
// real one (ZipMatcher::Fill), checked against the digits on the way.
//
// Input: the chunk layout (see ReadChunkSizes), a byte for the query (1 or
// 2 digits from its value), one for after how many records the search
// stops (0: never), then the records (see WellFormedStream).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/Matchers.h"
#include "tests/fuzz/FuzzDatabase.h"
#include "zipdb/BlockScan.h"
#include "zipdb/BlockTables.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ZipFormat.h"

namespace {

[[noreturn]] void Fail(const char* scan, const char* what, std::size_t match) {
  std::fprintf(stderr, "%s, ZIP matches in bulk: %s at match %zu\n", scan, what, match);
  std::abort();
}

struct Match {
  std::uint32_t Zip;
  int StateIndex;
  std::string Name;  // padded to the name column
  int ChunksEntered;
};

struct Recorder {
  static constexpr bool SumsWhenWalking = false;
  const piro::ZipSet* Set;
  const char* Spellings;
  const std::vector<Match>* Expected;
  const piro::fuzz::HandlerLog* Log;
  const char* Scan;
  std::size_t StopAfter;
  std::size_t* Taken;

  piro::ZipFrom Sieve() const { return {}; }
  bool CarriesMatch() const { return false; }
  std::uint32_t NextZip() const { return 0; }
  bool operator()(const piro::PackedRecord&) {
    Fail(Scan, "a record handed on one by one", *Taken);
  }
  bool WantsWholeMatches() const { return true; }
  const piro::ZipSet& MatchingZips() { return *Set; }
  bool TakeWholeMatches(const piro::WholeMatch* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++*Taken) {
      const piro::WholeMatch& r = records[i];
      if (*Taken >= Expected->size()) Fail(Scan, "more matches than the cursor read", *Taken);
      const Match& want = (*Expected)[*Taken];
      if (r.Zip != want.Zip) Fail(Scan, "ZIP", *Taken);
      if (r.StateIndex() != want.StateIndex) Fail(Scan, "state index", *Taken);
      const std::string name =
          r.Spelling == piro::WholeMatch::NoSpelling
              ? std::string(piro::NameCapacity, ' ')
              : std::string(Spellings + std::size_t{r.Spelling} * piro::NameCapacity,
                            piro::NameCapacity);
      if (name != want.Name) Fail(Scan, "spelled name", *Taken);
      if (Log->OutOfOrder || Log->Calls != want.ChunksEntered)
        Fail(Scan, "chunks entered before the match", *Taken);
    }
    return StopAfter == 0 || *Taken < StopAfter;
  }
};

void Check(const piro::DatabaseView& view, const piro::ZipSet& set,
           const std::vector<Match>& expected, std::size_t stopAfter, int callsAtEnd, bool blocks) {
  piro::fuzz::HandlerLog log;
  std::size_t taken = 0;
  const char* const scan = blocks ? "block scan" : "portable scan";
  const Recorder search{&set, view.SpelledNames, &expected, &log, scan, stopAfter, &taken};
  const piro::ChunkEntryHandler handler{&piro::fuzz::LogChunkEntry, &log};
  bool completed = false;
#if PIRO_BLOCK_SCAN
  if (blocks) completed = piro::ScanBlocks(view, handler, search);
#endif
  if (!blocks) completed = piro::ScanCheckedStream(view, handler, search);
  if (stopAfter != 0 && stopAfter <= expected.size()) {
    if (completed) Fail(scan, "the stop was not reported", taken);
    return;
  }
  if (!completed) Fail(scan, "a complete scan reported as stopped", taken);
  if (taken != expected.size()) Fail(scan, "fewer matches than the cursor read", taken);
  if (log.Calls != callsAtEnd) Fail(scan, "chunks entered by the end", taken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = 0;
  const std::vector<std::size_t> sizes = piro::fuzz::ReadChunkSizes(data, size, at);
  if (size - at < 2) return 0;
  // 1 or 2 digits, leading zeros included.
  const unsigned pick = data[at++];
  const unsigned digits = 1 + pick % 2;
  std::string query = std::to_string(pick / 2 % 100);
  query.insert(0, 2 - query.size(), '0');
  query = query.substr(2 - digits);
  const std::size_t stopAfter = data[at++];
  const std::vector<std::uint8_t> stream = piro::fuzz::WellFormedStream(data + at, size - at);
  if (stream.empty()) return 0;

  const piro::ZipMatcher matcher(query);
  if (!matcher.HeldByMany()) std::abort();
  piro::ZipSet set;
  matcher.Fill(set);

  // What the cursor reads, the careful way, from chunks of their own.
  const piro::fuzz::FuzzDatabase careful(sizes, stream, false);
  const piro::NameTexts texts(careful.View().ExpansionTable);
  piro::fuzz::HandlerLog cursorLog;
  piro::RecordCursor cursor(careful.View(), texts, {&piro::fuzz::LogChunkEntry, &cursorLog});
  std::vector<Match> expected;
  piro::ZipRecord record;
  while (cursor.ReadRecord(record)) {
    const auto zip = static_cast<std::uint32_t>(record.zip);
    const bool held = piro::FormatZip5(record.zip).View().find(query) != std::string_view::npos;
    if (set.Holds(zip) != held) std::abort();
    if (!held) continue;
    std::string name(record.name);
    name.resize(piro::NameCapacity, ' ');
    expected.push_back({zip, record.stateIndex, name, cursorLog.Calls});
  }

  const piro::fuzz::FuzzDatabase checked(sizes, stream, true);
  const piro::BlockTables tables = piro::WorkOutBlockTables(
      checked.View().CheckedStream, stream.size(), checked.View().ExpansionTable);
  piro::DatabaseView view = checked.View();
  tables.Attach(view);
#if PIRO_BLOCK_SCAN
  if (piro::BlockScanAvailable(view)) Check(view, set, expected, stopAfter, cursorLog.Calls, true);
#endif
  Check(view, set, expected, stopAfter, cursorLog.Calls, false);
  return 0;
}
