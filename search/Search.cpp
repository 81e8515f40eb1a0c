// The mode dispatch: each mode's search, over the block scan where it can
// run and the portable scan elsewhere.
#include "search/Search.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "search/Matchers.h"
#include "search/NameRules.h"
#include "search/Searches.h"
#include "search/ZipQuery.h"
#include "zipdb/BlockScan.h"
#include "zipdb/BlockSkips.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/DenseNames.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/SpelledRecords.h"
#include "zipdb/StateMatches.h"

namespace piro {

namespace {

// The reader of one search: the reading of a state's blocks in bulk where
// the search wants it and the view has its tables, the block scan where it
// can run, the portable scan otherwise. Each instantiation is one search's
// own loop.
template <typename Search>
Flow Scan(const DatabaseView& database, ChunkEntryHandler handler, Search search) {
  if constexpr (TakesStateMatches<Search>) {
    if (search.WantsWholeMatches() && HasStateMatches(database))
      return ReadStateMatches(database, handler, search) ? Flow::Continue : Flow::Quit;
  }
#if PIRO_BLOCK_SCAN
  if (BlockScanAvailable(database))
    return ScanBlocks(database, handler, search) ? Flow::Continue : Flow::Quit;
#endif
  return ScanCheckedStream(database, handler, search) ? Flow::Continue : Flow::Quit;
}

// The matches of the records of the name at `record` (its own and those
// that carry it), as a reading in bulk gives them: the ZIP and the number
// of the spelling worked out from the block tables, from the first record
// that starts in the name's block on. Returns their count; with `out`,
// stores them there.
std::size_t BulkMatchesOf(const DatabaseView& database, const std::uint8_t* record,
                          WholeMatch* out) {
  const std::uint8_t* const begin = database.CheckedStream;
  const std::uint8_t* const end = begin + database.TotalDataSize;
  const auto delta = [](const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
  };
  const std::ptrdiff_t block = (record - begin) / ZipBlockSize;
  const std::uint8_t* p = begin;
  std::uint32_t zip = 0;
  std::uint32_t spelling = 0;  // the names of their own before p
  if (block != 0) {
    // The record after the last end in the block before: it may have
    // started there, and then its ZIP and its name are counted there.
    p = begin + (block - 1) * ZipBlockSize + database.BlockLastEnds[block - 1] + 1;
    zip = database.BlockZips[block - 1];
    spelling = database.NamesBefore[block];
    if (p < begin + block * ZipBlockSize) {
      zip -= delta(p);
      if (PackedNameLength(p + 3) != 0) --spelling;
    }
  }
  for (; p < record; p += 4 + PackedNameLength(p + 3)) {
    zip += delta(p);
    if (PackedNameLength(p + 3) != 0) ++spelling;
  }
  std::size_t count = 0;
  for (p = record; p < end && (p == record || PackedNameLength(p + 3) == 0);
       p += 4 + PackedNameLength(p + 3)) {
    zip += delta(p);
    if (out != nullptr) out[count] = {zip, spelling, p};
    ++count;
  }
  return count;
}

// The chunk-entry handler of a name search that keeps lines to write them a
// batch at a time: they are written first.
struct KeptBeforeEntry {
  ChunkEntryHandler Inner;
  NameHitLines* Kept;

  ChunkEntryHandler Handler() { return {&Enter, this}; }
  static void Enter(void* context, int chunk) {
    const KeptBeforeEntry& entry = *static_cast<KeptBeforeEntry*>(context);
    // A lost sink stops the run at the next batch.
    [[maybe_unused]] const Flow flow = entry.Kept->WriteKept();
    if (entry.Inner.Call != nullptr) entry.Inner.Call(entry.Inner.Context, chunk);
  }
};

// Readies the automaton for a search whose names are read a block at a
// time (ReadsDenseNames). Many names are let through then, and many of
// those with separators hold a query of one word as typed: the automaton
// of it, returned, tells them without judging.
[[gnu::noinline]] std::unique_ptr<NameMatcher> SieveNames(NameMatcher& matcher,
                                                          const NameRules& rules,
                                                          const RunState& state) {
  matcher.SieveNames();
  if (!rules.PlainWhenUnparted() || !matcher.TellsParts() || !matcher.TellsHolding()) return {};
  const std::string_view query = state.QueryText.View();
  auto typed =
      std::make_unique<NameMatcher>(std::span(&query, 1), false, state.Database.ExpansionTable);
  matcher.TellHoldingAsTyped(*typed);
  return typed;
}

Flow SearchNames(RunState& state, ChunkEntryHandler handler, const NameTexts& texts) {
  const DatabaseView& database = state.Database;
  const auto rules = std::make_unique<NameRules>(state.QueryText.View());
  // Only the blocks the name pair index sets for every pair of the query
  // can hold a match, by a record's own name or its full name: where it
  // sets none no name matches, and the automaton is not worth building.
  const NameSieve pairs = PairSieveOf(*rules);
  const NameBlockSkips skips = BlockSkipsFor(pairs, database);
  if (skips.Count != 0 && NameBlockSkips(skips).From(0, pairs) >= skips.Blocks) {
    ChunkEntries(database, handler).Finish(database.TotalDataSize);
    return Flow::Continue;
  }
  const auto matcher = std::make_unique<NameMatcher>(*rules, pairs, database.ExpansionTable);
  std::unique_ptr<NameMatcher> typed;
  if (ReadsDenseNames(skips, database)) typed = SieveNames(*matcher, *rules, state);

  // The names the packer shortened are judged by their full names too,
  // here, once: the scan takes their verdicts as it comes to them.
  const std::size_t fullNames = database.FullNameCount;
  const auto fulls = std::make_unique<FullNameHit[]>(fullNames);
  const auto unseen = std::make_unique<bool[]>(fullNames);  // matches the automaton misses
  std::size_t fullCount = 0;
  bool anyUnseen = false;
  // Only those in blocks the index sets for the query (most fail the
  // first pair); Words 0: a pair no name holds.
  const bool anyHeld = skips.Count == 0 || skips.Words != 0;
  for (std::size_t i = 0; i < fullNames && anyHeld; ++i) {
    const FullName& full = database.FullNames[i];
    if (!skips.Sets(full.Record / ZipBlockSize)) continue;
    if (matcher->TurnsDown(full.Text) || (!matcher->TellsHolding() && !rules->MayMatch(full.Text)))
      continue;
    const std::uint8_t* const record = database.CheckedStream + full.Record;
    // Where the automaton decides, a name it finds has the verdict it gives.
    const bool seen = matcher->Matches(record + 3, PackedNameLength(record + 3));
    if (seen && rules->AutomatonDecides()) continue;
    NameBuffer shown;
    FullNameHit hit{record, {}, {}};
    rules->Judge(DecodeCheckedName(texts, record + 3, shown), full.Text, hit.AnyState, &hit.InState,
                 ResultLineSink(state) == nullptr);
    if (!hit.AnyState.Matched && !hit.InState.Matched) continue;
    unseen[fullCount] = !seen;
    anyUnseen = anyUnseen || unseen[fullCount];
    fulls[fullCount++] = hit;
  }
  if (!matcher->Fits() && fullCount == 0) {
    // No name of a checked stream is longer than NameCapacity characters,
    // so none holds a longer pattern: the chunks are entered as a scan
    // that finds nothing enters them, all at the end.
    ChunkEntries(database, handler).Finish(database.TotalDataSize);
    return Flow::Continue;
  }

  // A pipe or a file takes the matches a scan gives in bulk a batch at a
  // time, their names spelled out: where the automaton alone tells every
  // match but those of full names, which are then put among them.
  // The other matches go there too, a batch at a time.
  std::optional<NameHitLines> kept;
  OutputBuffer* const sink = ResultLineSink(state);
  if (sink != nullptr && HasSpelledRecords(database))
    kept.emplace(state, *sink, database.SpelledNames);
  const bool placesExtras = database.BlockZips != nullptr && database.BlockLastEnds != nullptr &&
                            database.NamesBefore != nullptr;
  NameHitLines* const hits =
      kept && rules->AutomatonDecides() && (!anyUnseen || placesExtras) ? &*kept : nullptr;
  std::unique_ptr<WholeMatch[]> extraMatches;
  std::optional<BulkExtras> extras;
  if (hits != nullptr && anyUnseen) {
    // The automaton decides the others as their verdicts would.
    std::size_t count = 0;
    for (std::size_t i = 0; i < fullCount; ++i)
      if (unseen[i]) count += BulkMatchesOf(database, fulls[i].Record, nullptr);
    extraMatches = std::make_unique<WholeMatch[]>(count);
    std::size_t at = 0;
    for (std::size_t i = 0; i < fullCount; ++i)
      if (unseen[i]) at += BulkMatchesOf(database, fulls[i].Record, extraMatches.get() + at);
    extras.emplace(BulkExtras{extraMatches.get(), extraMatches.get() + count});
    fullCount = 0;
  } else {
    // The byte filter lets their blocks through.
    for (std::size_t i = 0; i < fullCount; ++i)
      if (unseen[i]) matcher->LetThrough(fulls[i].Record[3]);
  }
  NameLines lines;
  const std::uint8_t* const end = database.CheckedStream + database.TotalDataSize;
  // The kept lines are written before each chunk's entry, where the lines
  // written one by one would stand.
  KeptBeforeEntry entry{handler, kept ? &*kept : nullptr};
  const Flow flow =
      Scan(database, kept ? entry.Handler() : handler,
           SearchByName(state, texts, *rules, *matcher, lines, hits, kept ? &*kept : nullptr,
                        fulls.get(), fullCount, end, extras ? &*extras : nullptr));
  if (flow == Flow::Quit || !kept) return flow;
  if (kept->WriteKept() != Flow::Continue) return Flow::Quit;
  if (!extras) return Flow::Continue;
  return extras->WriteBefore(end, *hits) ? Flow::Continue : Flow::Quit;
}

}  // namespace

Flow RunSearch(RunState& state, ChunkEntryHandler handler) {
  const DatabaseView& database = state.Database;
  if (database.CheckedStream == nullptr || state.QueryMode == QueryKind::ExportAll)
    return Flow::Continue;
  // What the searches read through and is too large for the stack lives on
  // the heap for the run: the byte texts, the rules and the automaton's rows.
  const auto texts = std::make_unique<NameTexts>(database.ExpansionTable);

  const std::string_view query = state.QueryText.View();
  switch (state.QueryMode) {
    case QueryKind::NameSearch:
      return SearchNames(state, handler, *texts);
    case QueryKind::StateSearch: {
      StateLines lines;
      // A pipe or a file takes the matches in bulk, their names spelled out.
      OutputBuffer* const sink = ResultLineSink(state);
      if (sink != nullptr && database.SpelledNames != nullptr) {
        NameHitLines hits(state, *sink, database.SpelledNames);
        return Scan(database, handler, SearchByState(state, *texts, lines, &hits));
      }
      return Scan(database, handler, SearchByState(state, *texts, lines));
    }
    case QueryKind::ZipSearch: {
      const std::string_view digits = ZipQueryDigits(query);
      const ZipMatcher matcher(digits);
      // A pipe or a file takes the matches in bulk too, their names spelled
      // out; the set of the ZIPs they hold is worked out only if a scan
      // asks for it.
      OutputBuffer* const sink = ResultLineSink(state);
      if (sink != nullptr && database.SpelledNames != nullptr && matcher.HeldByMany()) {
        ZipHitLines hits(state, *sink, database.SpelledNames);
        const auto zips = std::make_unique_for_overwrite<ZipSet>();
        return Scan(database, handler,
                    SearchByZip(state, *texts, matcher, digits, &hits, zips.get()));
      }
      return Scan(database, handler, SearchByZip(state, *texts, matcher, digits));
    }
    case QueryKind::ExportAll:
      break;
  }
  return Flow::Continue;
}

}  // namespace piro
