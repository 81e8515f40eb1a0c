// The run driver: start-up, the scan over the whole database, the closing
// line and the one place where every run ends.
#include "driver/Run.h"

#include <algorithm>

#include "driver/Query.h"
#include "run/RunState.h"
#include "export/Export.h"
#include "report/Pager.h"
#include "report/ResultLines.h"
#include "zipdb/BlockScan.h"
#include "zipdb/RecordCursor.h"

namespace piro {

void ShowUsage(Console& con) {
  static constexpr std::string_view Lines[] = {
      "PIRO v1.1: US ZIP code and place name lookup",
      "Usage: piro [text]",
      "  eg,  piro crater lake  (to find post code)",
      "  or,  piro crate        (partial text)",
      "  or,  piro 79783        (post code, or partial, to find place)",
      "  or,  piro ga           (state code to list all of GEORGIA)",
      "  or,  piro '*'          (to send all to data.txt)",
  };
  for (std::string_view line : Lines) {
    con.ConWrite(line);
    con.ConWriteLine();
  }
}

namespace {

// Every way out of a run ends here: the console gets back the attribute it
// had when the search began, and everything written is made visible.
int Quit(RunState& state) {
  if (state.SavedAttribute) state.Con.RestoreAttribute(*state.SavedAttribute);
  state.Con.Flush();
  return 0;
}

void OnChunkEntry(void* context, int chunk) {
  RunState& state = *static_cast<RunState*>(context);
  DrainKeys(state);
  ShowProgress(state, chunk);
}

// The loop is instantiated once per mode so that the per-record action is a
// direct call, not a decision taken again for every record.
template <typename Action>
Flow ScanWith(RecordCursor& cursor, Action action) {
  ZipRecord record;
  while (cursor.ReadRecord(record)) {
    if (action(record) == Flow::Quit) return Flow::Quit;
  }
  return Flow::Continue;
}

template <typename Search>
Flow ScanPacked(RunState& state, const ChunkEntryHandler& handler, Search search) {
#if PIRO_BLOCK_SCAN
  if (BlockScanAvailable(state.Database))
    return ScanBlocks(state.Database, handler, search) ? Flow::Continue : Flow::Quit;
#endif
  return ScanCheckedStream(state.Database, handler, search) ? Flow::Continue : Flow::Quit;
}

Flow RunScan(RunState& state, ExportFile& exportFile) {
  const ChunkEntryHandler handler{&OnChunkEntry, &state};
  // A checked stream lets the searches pass over the records that cannot
  // match without decoding them; the export needs every name anyway.
  if (state.Database.checkedStream != nullptr && state.QueryMode != QueryMode::ExportAll) {
    const NameTexts texts(state.Database.expansionTable);
    switch (state.QueryMode) {
      case QueryMode::NameSearch: {
        const NameMatcher matcher(state.QueryText.View(), state.Database.expansionTable);
        if (!matcher.Fits()) return ScanPacked(state, handler, PackedLongNameSearch(state, texts));
        return ScanPacked(state, handler, PackedNameSearch(state, texts, matcher));
      }
      case QueryMode::StateSearch:
        return ScanPacked(state, handler, PackedStateSearch(state, texts));
      case QueryMode::ZipSearch: {
        const ZipMatcher matcher(state.QueryText.View());
        return ScanPacked(state, handler, PackedZipSearch(state, texts, matcher));
      }
      case QueryMode::ExportAll:
        break;
    }
  }

  RecordCursor cursor(state.Database, handler);
  cursor.Reset();
  switch (state.QueryMode) {
    case QueryMode::ExportAll:
      return ScanWith(cursor,
                      [&](const ZipRecord& r) { return ExportRecord(state, exportFile, r); });
    case QueryMode::NameSearch:
      return ScanWith(cursor, [&](const ZipRecord& r) { return EmitNameLine(state, r); });
    case QueryMode::StateSearch:
      return ScanWith(cursor, [&](const ZipRecord& r) { return EmitStateLine(state, r); });
    case QueryMode::ZipSearch:
      return ScanWith(cursor, [&](const ZipRecord& r) { return EmitZipLine(state, r); });
  }
  return Flow::Continue;
}

}  // namespace

int Run(std::span<const char* const> arguments, Console& con, const DatabaseView& database) {
  RunState state(con, database);
  state.QueryText = BuildQuery(arguments);
  if (state.QueryText.length == 0) {
    // Words are never empty, so an empty query means there were no words.
    ShowUsage(con);
    return Quit(state);
  }

  state.SavedAttribute = con.SaveAttribute();
  con.SetDim();
  // The page size is an 8-bit count: a taller terminal still pages at 255.
  state.PageRows = static_cast<std::uint8_t>(std::clamp(con.ScreenRows(), 1, 255));
  // The empty first line sets the results apart from the shell prompt on a
  // screen; in a pipe or a file it would only be an empty first record.
  if (con.HasScreen()) con.ConWriteLine();
  state.PageLineCount = 0;
  state.QueryMode = ClassifyQuery(state.QueryText.View());

  ExportFile exportFile;
  if (state.QueryMode == QueryMode::ExportAll && OpenExport(state, exportFile) == Flow::Quit) {
    return Quit(state);
  }
  if (RunScan(state, exportFile) == Flow::Quit) return Quit(state);

  con.ClearLineTail();
  if (state.QueryMode == QueryMode::ExportAll) {
    FinishExport(state, exportFile);
  } else if (!state.FoundAny) {
    if (state.QueryMode == QueryMode::StateSearch) {
      con.ConWrite("Two letter state code (");
      con.ConWrite(state.QueryText.View());
      con.ConWrite(") not found");
    } else {
      con.ConWrite(state.QueryText.View());
      con.ConWrite(" not found");
    }
    con.ConWriteLine();
  }
  return Quit(state);
}

}  // namespace piro
