// Fuzz target for the matches of a state search taken in bulk
// (ReadStateMatches): over a well-formed stream with the packer's tables,
// the reading must hand on exactly the records of the state, in order, with
// the ZIP, state index and spelled name the record cursor reads and the
// chunks it has entered by then, enter every chunk by the end, and stop
// after the batch the search says.
//
// Input: the chunk layout (see ReadChunkSizes), a byte for the state (255:
// state 0, which no record has; otherwise that of the record it picks, so
// that the state has records), one for after how many records the search
// stops (0: never), then the records (see WellFormedStream).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzDatabase.h"
#include "tests/support/AttachTables.h"
#include "zipdb/BlockTables.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/StateMatches.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t match) {
  std::fprintf(stderr, "state matches in bulk: %s at match %zu\n", what, match);
  std::abort();
}

struct Match {
  std::uint32_t Zip;
  int StateIndex;
  std::string Name;  // padded to the name column
  int ChunksEntered;
};

struct Recorder {
  static constexpr bool KeepsSkipping = true;
  std::uint8_t StateIndex;
  const char* Spellings;
  const std::vector<Match>* Expected;
  const piro::fuzz::HandlerLog* Log;
  std::size_t StopAfter;
  std::size_t* Taken;

  piro::StateByte Sieve() const { return {StateIndex}; }
  bool CarriesMatch() const { return false; }
  bool operator()(const piro::PackedRecord&) { Fail("a record handed on one by one", *Taken); }
  bool WantsWholeMatches() const { return true; }
  bool TakeWholeMatches(const piro::WholeMatch* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++*Taken) {
      const piro::WholeMatch& r = records[i];
      if (*Taken >= Expected->size()) Fail("more matches than the cursor read", *Taken);
      const Match& want = (*Expected)[*Taken];
      if (r.Zip != want.Zip) Fail("ZIP", *Taken);
      if (r.StateIndex() != want.StateIndex) Fail("state index", *Taken);
      const std::string name =
          r.Spelling == piro::WholeMatch::NoSpelling
              ? std::string(piro::NameCapacity, ' ')
              : std::string(Spellings + std::size_t{r.Spelling} * piro::NameCapacity,
                            piro::NameCapacity);
      if (name != want.Name) Fail("spelled name", *Taken);
      if (Log->OutOfOrder || Log->Calls != want.ChunksEntered)
        Fail("chunks entered before the match", *Taken);
    }
    return StopAfter == 0 || *Taken < StopAfter;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = 0;
  const std::vector<std::size_t> sizes = piro::fuzz::ReadChunkSizes(data, size, at);
  if (size - at < 2) return 0;
  const unsigned pick = data[at++];
  const std::size_t stopAfter = data[at++];
  const std::vector<std::uint8_t> stream = piro::fuzz::WellFormedStream(data + at, size - at);
  if (stream.empty()) return 0;

  // What the cursor reads, the careful way, from chunks of their own.
  const piro::fuzz::FuzzDatabase careful(sizes, stream, false);
  const piro::NameTexts texts(careful.View().ExpansionTable);
  std::vector<piro::ZipRecord> records;
  std::vector<std::string> names;
  std::vector<int> chunksBefore;
  piro::fuzz::HandlerLog cursorLog;
  piro::RecordCursor cursor(careful.View(), texts, {&piro::fuzz::LogChunkEntry, &cursorLog});
  piro::ZipRecord record;
  while (cursor.ReadRecord(record)) {
    records.push_back(record);
    std::string name(record.name);
    name.resize(piro::NameCapacity, ' ');
    names.push_back(name);
    chunksBefore.push_back(cursorLog.Calls);
  }
  if (records.empty()) return 0;
  const int state = pick == 255 ? 0 : records[pick % records.size()].stateIndex;
  std::vector<Match> expected;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].stateIndex != state) continue;
    expected.push_back({static_cast<std::uint32_t>(records[i].zip), records[i].stateIndex, names[i],
                        chunksBefore[i]});
  }

  const piro::fuzz::FuzzDatabase checked(sizes, stream, true);
  const piro::BlockTables tables = piro::WorkOutBlockTables(
      checked.View().CheckedStream, stream.size(), checked.View().ExpansionTable);
  piro::DatabaseView view = checked.View();
  AttachBlockTables(tables, view);
  if (!piro::HasStateMatches(view)) std::abort();

  piro::fuzz::HandlerLog log;
  std::size_t taken = 0;
  const Recorder search{
      static_cast<std::uint8_t>(state), view.SpelledNames, &expected, &log, stopAfter, &taken};
  const bool completed = piro::ReadStateMatches(view, {&piro::fuzz::LogChunkEntry, &log}, search);
  if (stopAfter != 0 && stopAfter <= expected.size()) {
    if (completed) Fail("the stop was not reported", taken);
    return 0;
  }
  if (!completed) Fail("a complete reading reported as stopped", taken);
  if (taken != expected.size()) Fail("fewer matches than the cursor read", taken);
  if (log.Calls != cursorLog.Calls) Fail("chunks entered by the end", taken);
  return 0;
}
