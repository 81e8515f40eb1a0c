// The run driver: start-up, the scan over the whole database, the closing
// line and the one place where every run ends.
#include "driver/Run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "driver/Query.h"
#include "export/Export.h"
#include "report/Pager.h"
#include "report/Progress.h"
#include "run/RunState.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/SpelledRecords.h"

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
// had when the search began, and everything written is made visible. The
// exit status is 0 but for a run that failed: an export that did not put
// data.txt in place (`failed`, said on the console already), or output that
// could not be written, said on standard error since the output is what
// failed. A closed pipe is not a failure.
int Quit(RunState& state, bool failed = false) {
  if (state.SavedAttribute) state.Con.RestoreAttribute(*state.SavedAttribute);
  state.Con.Flush();
  if (const int error = state.Con.OutputError(); error != 0) {
    char message[160];
    const int n =
        std::snprintf(message, sizeof message, "piro: write error: %s\n", std::strerror(error));
    if (n > 0) {
      // Nothing more can be done if this fails too.
      [[maybe_unused]] const ssize_t ignored =
          ::write(STDERR_FILENO, message, std::min<std::size_t>(n, sizeof message - 1));
    }
    return 1;
  }
  return failed ? 1 : 0;
}

void OnChunkEntry(void* context, int chunk) {
  RunState& state = *static_cast<RunState*>(context);
  DrainKeys(state);
  ShowProgress(state, chunk);
}

// The export reads every record, its name spelled out where the view has
// the spellings (the built database) and decoded by the cursor otherwise;
// the searches have their own entry, which reads the database their own way.
Flow RunScan(RunState& state, ExportFile* exportFile, SearchEntry search) {
  const ChunkEntryHandler handler{&OnChunkEntry, &state};
  if (state.QueryMode != QueryKind::ExportAll) return search(state, handler);

  if (HasSpelledRecords(state.Database)) {
    ExportFile& file = *exportFile;
    // The lines stop the scan only when the file has failed, and the scan
    // ends right there: the failure is told once it has.
    auto scan = ScanSpelledRecords(state.Database, handler, ExportLines(file));
    if (!scan.Done) return FailExport(state, file);
    scan.Visit.Finish();
    return Flow::Continue;
  }
  const auto texts = std::make_unique<NameTexts>(state.Database.ExpansionTable);
  RecordCursor cursor(state.Database, *texts, handler);
  ZipRecord record;
  while (cursor.ReadRecord(record)) {
    if (ExportRecord(state, *exportFile, record) == Flow::Quit) return Flow::Quit;
  }
  return Flow::Continue;
}

}  // namespace

int Run(std::span<const char* const> arguments, Console& con, const DatabaseView& database,
        SearchEntry search) {
  RunState state(con, database);
  state.QueryText = BuildQuery(arguments);
  if (state.QueryText.Length == 0) {
    // Words are never empty, so an empty query means there were no words.
    ShowUsage(con);
    return Quit(state);
  }

  state.SavedAttribute = con.SaveAttribute();
  con.SetDim();
  state.PageRows = static_cast<std::uint8_t>(PageHeight(con));
  // The empty first line sets the results apart from the shell prompt on a
  // screen; in a pipe or a file it would only be an empty first record.
  if (con.HasScreen()) con.ConWriteLine();
  state.PageLineCount = 0;
  state.QueryMode = ClassifyQuery(state.QueryText.View());

  // The export's buffer is large: it lives on the heap, and only in an export.
  std::unique_ptr<ExportFile> exportFile;
  const auto exportFailed = [&] { return exportFile && exportFile->Failed(); };
  if (state.QueryMode == QueryKind::ExportAll) {
    exportFile = std::make_unique_for_overwrite<ExportFile>();
    if (OpenExport(state, *exportFile) == Flow::Quit) return Quit(state, exportFailed());
  }
  if (RunScan(state, exportFile.get(), search) == Flow::Quit) return Quit(state, exportFailed());

  con.ClearLineTail();
  if (state.QueryMode == QueryKind::ExportAll) {
    FinishExport(state, *exportFile);
  } else if (!state.FoundAny) {
    if (state.QueryMode == QueryKind::StateSearch) {
      con.ConWrite("Two letter state code (");
      con.ConWrite(state.QueryText.View());
      con.ConWrite(") not found");
    } else {
      con.ConWrite(state.QueryText.View());
      con.ConWrite(" not found");
    }
    con.ConWriteLine();
  }
  return Quit(state, exportFailed());
}

}  // namespace piro
