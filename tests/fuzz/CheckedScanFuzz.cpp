// Fuzz target for the fast scans over a checked stream (zipdb/CheckedScan.h
// and, where the processor has it, zipdb/BlockScan.h).
// That scan trusts the stream, so the input is not the stream itself: it is
// turned into records that keep every promise of a checked stream, and those
// are packed. The scan must then hand on exactly what the record cursor reads
// from the same records, with the chunk-entry handler called at the same
// points, and stop where its visitor says. The stream lies in one heap block
// of exactly its size and its padding: the scan's look-ahead may not leave it.
//
// With the packer's tables, the block scan is shown the same records with a
// search whose filter wants some blocks and not others: it must hand on, in
// order and with the same values and chunk entries, every record with a
// byte in a wanted block and no record that has none (until it reads on,
// when nearly every block is wanted). So must the portable scan and the
// block scan when the same blocks are the only ones the search's skips let
// through, for a search that reads on after many blocks in a row and for
// one whose records lie in runs, which does not. And so must the block
// scan with a sieve of single bytes, which wants the blocks where a name
// byte is in its set and, reading on, hands on in bulk exactly the records
// whose name in force holds one.
//
// Input: byte 0 gives the number of chunks (1 to 8), the next bytes the
// sizes of all chunks but the last (0 to 63), then one byte says after which
// record the visitor stops (0: never), one byte which blocks the search
// wants (bit k: the blocks whose number is k modulo 8, or the bytes whose
// value is k modulo 5 for the sieve of single bytes) and by which sieve;
// the rest makes the records (see WellFormedStream).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tests/fuzz/FuzzDatabase.h"
#include "tests/support/AttachTables.h"
#include "zipdb/BlockScan.h"
#include "zipdb/BlockTables.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/SpelledRecords.h"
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
  int ChunksEntered;
};

// The expected records, the blocks wanted, and what the block scan did.
struct BlockRun {
  const std::vector<Seen>* Expected;
  const std::vector<std::size_t>* RecordStart;  // stream offset of each expected record
  const std::uint8_t* Stream;
  const piro::NameTexts* Texts;
  std::size_t Size;
  std::vector<bool> WantedBlocks;
  piro::NameSieve Bytes;  // for the sieve of single bytes
  std::size_t StopAfter;
  piro::fuzz::HandlerLog Log;
  std::size_t Handed = 0;  // records handed on
  std::size_t Next = 0;    // index of the next expected record that may come
  std::vector<bool> Seen;  // per expected record
  const char* Scan = "block scan";
  const char* Spellings = nullptr;  // the scanned view's
  // For the sieve of single bytes: whether the name in force of each
  // expected record holds a byte of the set; whether the scan took any in
  // bulk, and the records it handed on one by one before.
  std::vector<bool> Matches = {};
  bool Bulk = false;
  std::size_t OneByOne = 0;
};

[[noreturn]] void FailIn(const BlockRun& run, const char* what, std::size_t record) {
  std::fprintf(stderr, "%s differs from the cursor at record %zu: %s\n", run.Scan, record, what);
  std::abort();
}

bool Wanted(const BlockRun& run, std::size_t block) {
  return run.WantedBlocks[block];
}

bool InSet(const piro::ByteSet& set, std::uint8_t byte) {
  return (set.LowNibbles[byte >> 7][byte & 15] >> (byte >> 4 & 7) & 1) != 0;
}

// Wants the blocks the input picks.
struct PickedBlocks {
  const BlockRun* Run;

  template <typename Search>
  bool Wants(const piro::BlockView& block, const Search&) const {
    const BlockRun& r = *Run;
    return Wanted(r, static_cast<std::size_t>(block.Bytes - r.Stream) / piro::BlockSize);
  }
};

// The sieve of the search below: with `Skip`, the scans jump over the
// blocks not wanted (its skips); without, the block scan looks at every
// block with its filter.
template <bool Skip>
struct PickedSieve {
  const BlockRun* Run;
};
PickedBlocks BlockFilterFor(const PickedSieve<false>& sieve) {
  return {sieve.Run};
}

struct PickedSkips {
  static constexpr bool Skips = true;
  const BlockRun* Run;
  std::ptrdiff_t Blocks;

  template <typename Search>
  std::ptrdiff_t From(std::ptrdiff_t block, const Search&) const {
    while (block < Blocks && !Wanted(*Run, static_cast<std::size_t>(block))) ++block;
    return block;
  }
};
PickedSkips BlockSkipsFor(const PickedSieve<true>& sieve, const piro::DatabaseView& view) {
  return {sieve.Run, (view.TotalDataSize + piro::BlockSize - 1) / piro::BlockSize};
}

// `Bytes`: the sieve of single bytes, not the blocks picked. `InRuns`: its
// records lie in runs of blocks, so the skipping scan never reads on.
template <bool Skip, bool InRuns, bool Bytes = false>
struct BlockSearch {
  static constexpr bool KeepsSkipping = InRuns;
  BlockRun* Run;

  decltype(auto) Sieve() const {
    if constexpr (Bytes) {
      return static_cast<const piro::NameSieve&>(Run->Bytes);
    } else {
      return PickedSieve<Skip>{Run};
    }
  }
  bool CarriesMatch() const { return false; }

  bool operator()(const piro::PackedRecord& packed) {
    See(packed);
    Run->OneByOne = Run->Next;
    return Run->Handed != Run->StopAfter;
  }

  bool WantsWholeMatches() const requires Bytes { return true; }
  bool TakeWholeMatches(const piro::WholeMatch* records, std::size_t count) requires Bytes {
    BlockRun& r = *Run;
    r.Bulk = true;
    for (std::size_t i = 0; i < count; ++i) {
      See(records[i]);
      if (!r.Matches[r.Next - 1])
        FailIn(r, "a record taken in bulk that does not match", r.Next - 1);
    }
    // A batch is taken whole.
    return r.StopAfter == 0 || r.Handed < r.StopAfter;
  }

  // A PackedRecord, or a WholeMatch (which has no name length, and a
  // spelled name).
  template <typename Record>
  void See(const Record& packed) {
    BlockRun& r = *Run;
    const auto offset = static_cast<std::size_t>(packed.Start - r.Stream);
    while (r.Next < r.Expected->size() && (*r.RecordStart)[r.Next] < offset) ++r.Next;
    if (r.Next == r.Expected->size() || (*r.RecordStart)[r.Next] != offset)
      FailIn(r, "a record that is none, or out of order", r.Next);
    const Seen& want = (*r.Expected)[r.Next];
    if (static_cast<std::int32_t>(packed.Zip) != want.zip) FailIn(r, "ZIP", r.Next);
    if (packed.StateIndex() != want.stateIndex) FailIn(r, "state index", r.Next);
    if constexpr (std::is_same_v<Record, piro::PackedRecord>) {
      if (packed.Start[3 + packed.NameLength] != 0) FailIn(r, "name length", r.Next);
      piro::NameBuffer buffer;
      if (piro::DecodeCheckedName(*r.Texts, packed.CurrentName(), buffer) != want.name)
        FailIn(r, "name", r.Next);
    } else {
      // The spelling: the name padded with blanks to the name column.
      std::string padded = want.name;
      padded.resize(piro::NameCapacity, ' ');
      if (r.Spellings == nullptr ||
          std::string_view(r.Spellings + std::size_t{packed.Spelling} * piro::NameCapacity,
                           piro::NameCapacity) != padded)
        FailIn(r, "spelled name", r.Next);
    }
    if (r.Log.OutOfOrder || r.Log.Calls != want.ChunksEntered)
      FailIn(r, "chunks entered before the record", r.Next);
    r.Seen[r.Next] = true;
    ++r.Next;
    ++r.Handed;
  }
};

// `view`: with the block tables. `blocks`: the block scan, else the
// portable scan.
template <bool Skip, bool InRuns, bool Bytes = false>
void CheckBlockScan(const piro::DatabaseView& view, BlockRun& run, int cursorCallsAtEnd,
                    bool blocks) {
  run.Seen.assign(run.Expected->size(), false);
  run.Log = {};
  run.Handed = 0;
  run.Bulk = false;
  run.OneByOne = 0;
  run.Next = 0;
  run.Scan = blocks ? (Skip ? "block scan, skipping" : "block scan") : "portable scan, skipping";
  run.Spellings = view.SpelledNames;
  const piro::ChunkEntryHandler handler{&piro::fuzz::LogChunkEntry, &run.Log};
  const BlockSearch<Skip, InRuns, Bytes> search{&run};
  bool completed = false;
#if PIRO_BLOCK_SCAN
  if (blocks) completed = piro::ScanBlocks(view, handler, search);
#endif
  if (!blocks) completed = piro::ScanCheckedStream(view, handler, search);
  if (run.StopAfter != 0 && run.Handed >= run.StopAfter) {
    if (completed) FailIn(run, "the stop was not reported", run.Handed);
    return;
  }
  if (!completed) FailIn(run, "a complete scan reported as stopped", run.Handed);
  if (run.Log.Calls != cursorCallsAtEnd) FailIn(run, "chunks entered by the end", run.Handed);
  // Every record with a byte in a wanted block, and no other; except that
  // once nearly every block was wanted, the scan may read on record by
  // record: from its first record of an unwanted block on, it hands on all;
  // or in bulk, after the last record it handed on one by one: the records
  // that match.
  // (Reading on in bulk, the scan hands on nothing when nothing matches.)
  bool bulk = run.Bulk;
  if constexpr (Bytes) {
    bulk = true;
    for (std::size_t i = run.OneByOne; i < run.Expected->size(); ++i)
      bulk = bulk && (run.Bulk || !run.Matches[i]);
  }
  bool readsOn = false;
  for (std::size_t i = 0; i < run.Expected->size(); ++i) {
    if (bulk && i >= run.OneByOne) {
      if (run.Seen[i] != run.Matches[i]) FailIn(run, "the records taken in bulk", i);
      continue;
    }
    const std::size_t first = (*run.RecordStart)[i];
    const std::size_t last =
        i + 1 < run.Expected->size() ? (*run.RecordStart)[i + 1] - 1 : run.Size - 1;
    bool inWanted = false;
    for (std::size_t b = first / piro::BlockSize; b <= last / piro::BlockSize; ++b)
      inWanted = inWanted || Wanted(run, b);
    readsOn = readsOn || (run.Seen[i] && !inWanted);
    if ((inWanted || readsOn) != run.Seen[i]) FailIn(run, "records of the wanted blocks", i);
  }
}

// The portable scan hands a search without skips every record: it is held
// to the blocks only by skips. `tabled`: the checked view with the block
// tables.
template <bool Skip, bool InRuns, bool Bytes = false>
void CheckBlockScans(const piro::DatabaseView& tabled, BlockRun& run, int cursorCallsAtEnd) {
#if PIRO_BLOCK_SCAN
  if (piro::BlockScanAvailable(tabled))
    CheckBlockScan<Skip, InRuns, Bytes>(tabled, run, cursorCallsAtEnd, true);
#endif
  if constexpr (Skip) CheckBlockScan<Skip, InRuns>(tabled, run, cursorCallsAtEnd, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = 0;
  const std::vector<std::size_t> sizes = piro::fuzz::ReadChunkSizes(data, size, at);
  if (at >= size) return 0;
  const std::size_t stopAfter = data[at++];
  if (at >= size) return 0;
  const std::uint8_t blockChoice = data[at++];
  const std::vector<std::uint8_t> stream = piro::fuzz::WellFormedStream(data + at, size - at);
  if (stream.empty()) return 0;

  // What the cursor reads, the careful way, from chunks of their own.
  const piro::fuzz::FuzzDatabase careful(sizes, stream, false);
  std::vector<Seen> expected;
  piro::fuzz::HandlerLog cursorLog;
  const piro::NameTexts texts(careful.View().ExpansionTable);
  piro::RecordCursor cursor(careful.View(), texts, {&piro::fuzz::LogChunkEntry, &cursorLog});
  piro::ZipRecord record;
  while (cursor.ReadRecord(record)) {
    expected.push_back({record.zip, record.stateIndex, std::string(record.name), cursorLog.Calls});
  }
  const int cursorCallsAtEnd = cursorLog.Calls;

  const piro::fuzz::FuzzDatabase checked(sizes, stream, true);
  const piro::DatabaseView& view = checked.View();
  piro::fuzz::HandlerLog scanLog;
  std::size_t n = 0;
  const bool completed = piro::ScanCheckedStream(
      view, {&piro::fuzz::LogChunkEntry, &scanLog}, [&](const piro::PackedRecord& packed) {
        if (n == expected.size()) Fail("more records than the cursor read", n);
        const Seen& want = expected[n];
        if (packed.Start < view.CheckedStream ||
            packed.Start + 4 + packed.NameLength > view.CheckedStream + stream.size()) {
          Fail("record outside the stream", n);
        }
        if (packed.Start[3 + packed.NameLength] != 0) Fail("name length misses the 0", n);
        if (static_cast<std::int32_t>(packed.Zip) != want.zip) Fail("ZIP", n);
        if (packed.StateIndex() != want.stateIndex) Fail("state index", n);
        piro::NameBuffer buffer;
        if (piro::DecodeCheckedName(texts, packed.CurrentName(), buffer) != want.name)
          Fail("name", n);
        if (scanLog.OutOfOrder) Fail("handler not called with 1, 2, ... in order", n);
        if (scanLog.Calls != want.ChunksEntered) Fail("chunks entered before the record", n);
        ++n;
        return n != stopAfter;
      });

  if (stopAfter != 0 && stopAfter <= expected.size()) {
    if (completed) Fail("the visitor's stop was not reported", n);
    if (n != stopAfter) Fail("records handed on after the visitor stopped", n);
  } else {
    if (!completed) Fail("a complete scan reported as stopped", n);
    if (n != expected.size()) Fail("fewer records than the cursor read", n);
    if (scanLog.Calls != cursorCallsAtEnd) Fail("chunks entered by the end", n);
  }

  std::vector<std::size_t> recordStart;
  for (std::size_t p = 0; p < stream.size();) {
    recordStart.push_back(p);
    std::size_t end = p + 3;
    while (stream[end] != 0) ++end;
    p = end + 1;
  }
  // The low bits pick the blocks, or the bytes of the set; a few more, the
  // sieve.
  const int mode = (blockChoice >> 5) % 4;
  BlockRun run{&expected,
               &recordStart,
               view.CheckedStream,
               &texts,
               stream.size(),
               {},
               {},
               stopAfter,
               {},
               0,
               0,
               {}};
  const std::size_t blocks = (stream.size() + piro::BlockSize - 1) / piro::BlockSize;
  if (mode == 3) {
    for (int byte = 1; byte < 256; ++byte) {
      if ((blockChoice >> (byte % 5)) & 1) run.Bytes.Whole.Add(static_cast<std::uint8_t>(byte));
    }
    const std::uint8_t* named = nullptr;
    for (const std::size_t start : recordStart) {
      if (stream[start + 3] != 0) named = stream.data() + start + 3;
      bool in = false;
      for (const std::uint8_t* p = named; p != nullptr && *p != 0; ++p)
        in = in || InSet(run.Bytes.Whole, *p);
      run.Matches.push_back(in);
    }
    run.WantedBlocks.assign(blocks, false);
    for (const std::size_t start : recordStart) {
      for (std::size_t p = start + 3; stream[p] != 0; ++p) {
        if (InSet(run.Bytes.Whole, stream[p])) run.WantedBlocks[p / piro::BlockSize] = true;
      }
    }
  } else {
    for (std::size_t b = 0; b < blocks; ++b)
      run.WantedBlocks.push_back((blockChoice >> (b % 8)) & 1);
  }
  const piro::BlockTables tables =
      piro::WorkOutBlockTables(view.CheckedStream, stream.size(), view.ExpansionTable);
  piro::DatabaseView tabled = view;
  AttachBlockTables(tables, tabled);

  // The spelled reading of the export (zipdb/SpelledRecords.h) must hand on
  // every record as the cursor decodes it, the name taken from its spelling.
  if (piro::HasSpelledRecords(tabled)) {
    piro::fuzz::HandlerLog spelledLog;
    std::size_t k = 0;
    const bool spelledDone = piro::ScanSpelledRecords(
        tabled, {&piro::fuzz::LogChunkEntry, &spelledLog}, [&](const piro::SpelledRecord& r) {
          if (k == expected.size()) Fail("spelled: more records than the cursor read", k);
          const Seen& want = expected[k];
          if (static_cast<std::int32_t>(r.Zip) != want.zip) Fail("spelled: ZIP", k);
          if (r.StateIndex != want.stateIndex) Fail("spelled: state index", k);
          // All the bytes a reader may take, the blanks after the name too.
          const std::string readable(r.Name, piro::SpelledNameReadable);
          if (r.NameLength > piro::NameCapacity || readable.substr(0, r.NameLength) != want.name ||
              readable.find_first_not_of(' ', r.NameLength) < piro::NameCapacity)
            Fail("spelled: name", k);
          if (spelledLog.OutOfOrder || spelledLog.Calls != want.ChunksEntered)
            Fail("spelled: chunks entered before the record", k);
          ++k;
          return k != stopAfter;
        }).Done;
    if (stopAfter != 0 && stopAfter <= expected.size()) {
      if (spelledDone || k != stopAfter) Fail("spelled: the visitor's stop", k);
    } else if (!spelledDone || k != expected.size() || spelledLog.Calls != cursorCallsAtEnd) {
      Fail("spelled: the records or chunks by the end", k);
    }
  }
  switch (mode) {
    case 0:
      CheckBlockScans<false, false>(tabled, run, cursorCallsAtEnd);
      break;
    case 1:
      CheckBlockScans<true, true>(tabled, run, cursorCallsAtEnd);
      break;
    case 2:
      CheckBlockScans<true, false>(tabled, run, cursorCallsAtEnd);
      break;
    default:
      CheckBlockScans<false, false, true>(tabled, run, cursorCallsAtEnd);
      break;
  }
  return 0;
}
