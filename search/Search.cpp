// The mode dispatch: each mode's search, over the block scan where it can
// run and the portable scan elsewhere.
#include "search/Search.h"

#include <memory>
#include <optional>

#include "search/Matchers.h"
#include "search/NameRules.h"
#include "search/Searches.h"
#include "zipdb/BlockScan.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"

namespace piro {

namespace {

// The reader of one search: the block scan where it can run, the portable
// scan otherwise. Each instantiation is one search's own loop.
template <typename Search>
Flow Scan(const DatabaseView& database, ChunkEntryHandler handler, Search search) {
#if PIRO_BLOCK_SCAN
  if (BlockScanAvailable(database))
    return ScanBlocks(database, handler, search) ? Flow::Continue : Flow::Quit;
#endif
  return ScanCheckedStream(database, handler, search) ? Flow::Continue : Flow::Quit;
}

}  // namespace

Flow RunSearch(RunState& state, ChunkEntryHandler handler) {
  const DatabaseView& database = state.Database;
  if (database.CheckedStream == nullptr || state.QueryMode == QueryMode::ExportAll)
    return Flow::Continue;
  // What the searches read through and is too large for the stack lives on
  // the heap for the run: the byte texts, the rules and the automaton's rows.
  const auto texts = std::make_unique<NameTexts>(database.ExpansionTable);

  const std::string_view query = state.QueryText.View();
  switch (state.QueryMode) {
    case QueryMode::NameSearch: {
      const auto rules = std::make_unique<NameRules>(query);
      const auto matcher = std::make_unique<NameMatcher>(*rules, database.ExpansionTable);
      // The names the packer shortened are judged by their full names too,
      // here, once: the scan takes their verdicts as it comes to them.
      const auto fulls = std::make_unique<FullNameHit[]>(database.FullNameCount);
      std::size_t fullCount = 0;
      bool unseen = false;  // a match the automaton alone would miss
      for (std::size_t i = 0; i < database.FullNameCount; ++i) {
        const FullName& full = database.FullNames[i];
        const std::uint8_t* const record = database.CheckedStream + full.Record;
        NameBuffer shown;
        FullNameHit hit{record, {}, {}};
        rules->Judge(DecodeCheckedName(*texts, record + 3, shown), full.Text, hit.AnyState,
                     hit.InState);
        if (!hit.AnyState.Matched && !hit.InState.Matched) continue;
        fulls[fullCount++] = hit;
        if (!matcher->Matches(record + 3, PackedNameLength(record + 3))) {
          matcher->LetThrough(record[3]);
          unseen = true;
        }
      }
      if (!matcher->Fits() && fullCount == 0) {
        // No name of a checked stream is longer than NameCapacity characters,
        // so none holds a longer pattern: the chunks are entered as a scan
        // that finds nothing enters them, all at the end.
        ChunkEntries(database, handler).Finish(database.TotalDataSize);
        return Flow::Continue;
      }
      // A pipe or a file takes the matches a scan gives in bulk a batch at
      // a time, their names spelled out: matches the automaton tells by
      // itself.
      std::optional<NameHitLines> hits;
      OutputBuffer* const sink = ResultLineSink(state);
      if (sink != nullptr && database.SpelledNames != nullptr && !unseen)
        hits.emplace(state, *sink, database.SpelledNames);
      NameLines lines;
      return Scan(
          database, handler,
          SearchByName(state, *texts, *rules, *matcher, lines, hits ? &*hits : nullptr, fulls.get(),
                       fullCount, database.CheckedStream + database.TotalDataSize));
    }
    case QueryMode::StateSearch: {
      StateLines lines;
      return Scan(database, handler, SearchByState(state, *texts, lines));
    }
    case QueryMode::ZipSearch: {
      const std::string_view digits = ZipQueryDigits(query);
      const ZipMatcher matcher(digits);
      return Scan(database, handler, SearchByZip(state, *texts, matcher, digits));
    }
    case QueryMode::ExportAll:
      break;
  }
  return Flow::Continue;
}

}  // namespace piro
