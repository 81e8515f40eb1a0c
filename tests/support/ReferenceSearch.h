// The search the product's are held to: every record read by the record
// cursor, every rule tested on the decoded record the plain way, every line
// formatted by its own writer (ReferenceLines.h). It shares nothing with
// search/ and report/'s line writers: only the record format, the state
// table and the pager that takes whole lines.
// A run with this search in the place of RunSearch shows what every search
// must show: the same lines, progress lines, pauses and keys taken.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"
#include "tests/support/ReferenceLines.h"
#include "tests/support/ReferenceQuery.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro::testing {

// The rules, the plain way: a number is a ZIP search for its text in the
// five digits, two characters a state search, anything else but "*" a
// search for the text in the names.
inline QueryMode ReferenceMode(std::string_view queryText) {
  if (reference_detail::ReadsAsInteger(queryText)) return QueryMode::ZipSearch;
  if (queryText == "*") return QueryMode::ExportAll;
  if (queryText.size() == 2) return QueryMode::StateSearch;
  return QueryMode::NameSearch;
}

// The line a record gives, with its highlight, when it matches.
inline std::optional<ReferenceLine> ReferenceLineFor(QueryMode mode, std::string_view queryText,
                                                     std::int32_t zip, int stateIndex,
                                                     std::string_view name) {
  std::size_t at = std::string_view::npos;
  switch (mode) {
    case QueryMode::ZipSearch:
      at = ZipDigitsOf(zip).View().find(queryText);
      break;
    case QueryMode::StateSearch:
      if (queryText == StateCodes[stateIndex]) at = 21;
      break;
    case QueryMode::NameSearch:
      at = name.find(queryText);
      break;
    case QueryMode::ExportAll:
      break;
  }
  if (at == std::string_view::npos) return std::nullopt;
  ReferenceLine line = mode == QueryMode::ZipSearch ? ZipLine(zip, stateIndex, name)
                                                    : PlaceLine(zip, stateIndex, name);
  line.From = at;
  line.Count = queryText.size();
  return line;
}

// The reference decides the mode from the query text itself, so that the
// driver's choice is held to it too: the closing line of a run that finds
// nothing follows the mode it leaves in the state.
inline Flow ReferenceSearch(RunState& state, ChunkEntryHandler handler) {
  const std::string_view queryText = state.QueryText.View();
  state.QueryMode = ReferenceMode(queryText);
  if (state.QueryMode == QueryMode::ExportAll) return Flow::Continue;
  const auto texts = std::make_unique<NameTexts>(state.Database.ExpansionTable);
  RecordCursor cursor(state.Database, *texts, handler);
  ZipRecord r;
  while (cursor.ReadRecord(r)) {
    const std::optional<ReferenceLine> line =
        ReferenceLineFor(state.QueryMode, queryText, r.zip, r.stateIndex, r.name);
    if (line && HandOnLine(state, *line) == Flow::Quit) return Flow::Quit;
  }
  return Flow::Continue;
}

// Records decoded once, for tests that try many queries: each then costs
// the rules alone.
struct DecodedRecord {
  std::int32_t Zip;
  int StateIndex;
  std::string Name;
};

inline std::vector<DecodedRecord> DecodeRecords(const DatabaseView& view) {
  std::vector<DecodedRecord> records;
  const auto texts = std::make_unique<NameTexts>(view.ExpansionTable);
  RecordCursor cursor(view, *texts);
  ZipRecord r;
  while (cursor.ReadRecord(r)) records.push_back({r.zip, r.stateIndex, std::string(r.name)});
  return records;
}

// What a run of the query text writes to a pipe: the result lines, or the
// closing line of a run that finds nothing.
inline std::string ReferencePipeOutput(const std::vector<DecodedRecord>& records,
                                       std::string_view queryText) {
  const QueryMode mode = ReferenceMode(queryText);
  std::string output;
  for (const DecodedRecord& r : records) {
    if (const auto line = ReferenceLineFor(mode, queryText, r.Zip, r.StateIndex, r.Name)) {
      output += line->View();
      output += '\n';
    }
  }
  if (output.empty()) {
    if (mode == QueryMode::StateSearch) {
      output = "Two letter state code (" + std::string(queryText) + ") not found\n";
    } else {
      output = std::string(queryText) + " not found\n";
    }
  }
  return output;
}

}  // namespace piro::testing
