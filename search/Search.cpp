// The mode dispatch: each mode's search, over the block scan where it can
// run and the portable scan elsewhere.
#include "search/Search.h"

#include <memory>
#include <optional>

#include "search/Matchers.h"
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
  // the heap for the run: the byte texts and the automaton's rows.
  const auto texts = std::make_unique<NameTexts>(database.ExpansionTable);

  const std::string_view query = state.QueryText.View();
  switch (state.QueryMode) {
    case QueryMode::NameSearch: {
      const auto matcher = std::make_unique<NameMatcher>(query, database.ExpansionTable);
      if (!matcher->Fits()) {
        // No name of a checked stream is longer than NameCapacity characters,
        // so none holds a longer query: the chunks are entered as a scan that
        // finds nothing enters them, all at the end.
        ChunkEntries(database, handler).Finish(database.TotalDataSize);
        return Flow::Continue;
      }
      // A pipe or a file takes the matches a scan gives in bulk a batch at
      // a time, their names spelled out.
      std::optional<NameHitLines> hits;
      OutputBuffer* const sink = ResultLineSink(state);
      if (sink != nullptr && database.SpelledNames != nullptr)
        hits.emplace(state, *sink, database.SpelledNames);
      NameLines lines;
      return Scan(database, handler,
                  SearchByName(state, *texts, *matcher, lines, hits ? &*hits : nullptr));
    }
    case QueryMode::StateSearch: {
      StateLines lines;
      return Scan(database, handler, SearchByState(state, *texts, lines));
    }
    case QueryMode::ZipSearch: {
      const ZipMatcher matcher(query);
      // A pipe or a file takes the matches in bulk too, their names spelled
      // out; the set of the ZIPs they hold is worked out only if a scan
      // asks for it.
      OutputBuffer* const sink = ResultLineSink(state);
      if (sink != nullptr && database.SpelledNames != nullptr && matcher.HeldByMany()) {
        ZipHitLines hits(state, *sink, database.SpelledNames);
        const auto zips = std::make_unique_for_overwrite<ZipSet>();
        return Scan(database, handler, SearchByZip(state, *texts, matcher, &hits, zips.get()));
      }
      return Scan(database, handler, SearchByZip(state, *texts, matcher));
    }
    case QueryMode::ExportAll:
      break;
  }
  return Flow::Continue;
}

}  // namespace piro
