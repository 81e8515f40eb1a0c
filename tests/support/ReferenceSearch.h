// The searches the product's are held to: every record read by the record
// cursor, every rule tested on the decoded record the plain way, the lines
// written by the product's own line writers. A run with this search in the
// place of RunSearch shows what every search must show: the same lines,
// progress lines, pauses and keys taken.
#pragma once

#include <memory>
#include <string_view>

#include "report/ResultLines.h"
#include "run/RunState.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"
#include "zipdb/ZipRecord.h"

namespace piro::testing {

inline Flow ReferenceSearch(RunState& state, ChunkEntryHandler handler) {
  const auto texts = std::make_unique<NameTexts>(state.Database.ExpansionTable);
  RecordCursor cursor(state.Database, *texts, handler);
  const std::string_view query = state.QueryText.View();
  StateLines stateLines;
  ZipRecord r;
  while (cursor.ReadRecord(r)) {
    Flow flow = Flow::Continue;
    switch (state.QueryMode) {
      case QueryMode::NameSearch:
        if (r.name.find(query) != std::string_view::npos)
          flow = WriteNameLine(state, r.zip, r.stateIndex, r.name);
        break;
      case QueryMode::StateSearch:
        if (query == StateCodes[r.stateIndex])
          flow = stateLines.Write(state, r.zip, r.stateIndex, r.name);
        break;
      case QueryMode::ZipSearch:
        if (FormatZip5(r.zip).View().find(query) != std::string_view::npos)
          flow = WriteZipLine(state, r.zip, r.stateIndex, r.name);
        break;
      case QueryMode::ExportAll:
        return Flow::Continue;
    }
    if (flow == Flow::Quit) return Flow::Quit;
  }
  return Flow::Continue;
}

}  // namespace piro::testing
