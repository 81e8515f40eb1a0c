// The search the product's are held to: every record read by the record
// cursor, every rule tested on the decoded record the plain way (the query
// in ReferenceQuery.h, the names in ReferenceNames.h, the full names from
// the committed list in ReferenceFullNames.h), every line formatted by its
// own writer (ReferenceLines.h). It shares nothing with search/ and with
// report/'s line writers: only the record format, the state and
// abbreviation tables and the pager that takes whole lines.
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
#include "tests/support/ReferenceFullNames.h"
#include "tests/support/ReferenceLines.h"
#include "tests/support/ReferenceNames.h"
#include "tests/support/ReferenceQuery.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro::testing {

inline ReferenceQuery ReadReferenceQuery(std::string_view queryText) {
  return ReadReferenceQuery(queryText, LongestName());
}

// Where the query lies in the shown name of a record: the shown name's own
// match, or only where it has none, the full name's, as much of it as the
// shown name shows (maybe nothing). None when the record does not match.
// `mask`: the name's CharacterMask.
inline std::optional<NameSpan> NameMatchOf(const ReferenceQuery& query, std::int32_t zip,
                                           int stateIndex, std::string_view name,
                                           std::uint64_t mask) {
  const bool inState = query.State == stateIndex;
  // Most names lack a character that every way of matching needs: they are
  // passed over before the rules are tried, which saves most of the time a
  // test of thousands of queries takes.
  if (MayHold(query.Whole, mask) || (inState && MayHold(query.Place, mask))) {
    if (const auto shown = ShownMatch(query, NameForm(name), inState)) return shown;
  }
  const std::optional<FullName> full = FullName::Of(zip, stateIndex, name);
  if (!full) return std::nullopt;
  const std::optional<NameSpan> match = ShownMatch(query, NameForm(full->Text()), inState);
  if (!match) return std::nullopt;
  return full->Shown(*match).value_or(NameSpan{});
}

// The line a record gives, with its highlight, when it matches.
inline std::optional<ReferenceLine> ReferenceLineFor(const ReferenceQuery& query,
                                                     std::string_view queryText, std::int32_t zip,
                                                     int stateIndex, std::string_view name,
                                                     std::uint64_t nameMask) {
  std::optional<NameSpan> match;
  switch (query.Mode) {
    case QueryMode::ZipSearch:
      if (const std::size_t at = ZipDigitsOf(zip).View().find(query.Digits);
          at != std::string_view::npos)
        match = NameSpan{at, at + query.Digits.size()};
      break;
    case QueryMode::StateSearch:
      if (queryText == StateCodes[stateIndex]) match = NameSpan{21, 23};
      break;
    case QueryMode::NameSearch:
      match = NameMatchOf(query, zip, stateIndex, name, nameMask);
      break;
    case QueryMode::ExportAll:
      break;
  }
  if (!match) return std::nullopt;
  ReferenceLine line = query.Mode == QueryMode::ZipSearch ? ZipLine(zip, stateIndex, name)
                                                          : PlaceLine(zip, stateIndex, name);
  line.From = match->Begin;
  line.Count = match->End - match->Begin;
  return line;
}

// The reference decides the mode from the query text itself, so that the
// driver's choice is held to it too: the closing line of a run that finds
// nothing follows the mode it leaves in the state.
inline Flow ReferenceSearch(RunState& state, ChunkEntryHandler handler) {
  const std::string_view queryText = state.QueryText.View();
  const ReferenceQuery query = ReadReferenceQuery(queryText);
  state.QueryMode = query.Mode;
  if (query.Mode == QueryMode::ExportAll) return Flow::Continue;
  const auto texts = std::make_unique<NameTexts>(state.Database.ExpansionTable);
  RecordCursor cursor(state.Database, *texts, handler);
  ZipRecord r;
  while (cursor.ReadRecord(r)) {
    const std::optional<ReferenceLine> line =
        ReferenceLineFor(query, queryText, r.zip, r.stateIndex, r.name, CharacterMask(r.name));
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
  std::uint64_t NameMask;
};

inline std::vector<DecodedRecord> DecodeRecords(const DatabaseView& view) {
  std::vector<DecodedRecord> records;
  const auto texts = std::make_unique<NameTexts>(view.ExpansionTable);
  RecordCursor cursor(view, *texts);
  ZipRecord r;
  while (cursor.ReadRecord(r))
    records.push_back({r.zip, r.stateIndex, std::string(r.name), CharacterMask(r.name)});
  return records;
}

// What a run of the query text finds, and the closing line it writes
// when it finds nothing.
struct ReferenceResult {
  std::vector<ReferenceLine> Lines;
  std::string Closing;
};

inline ReferenceResult ReferenceResultOf(const std::vector<DecodedRecord>& records,
                                         std::string_view queryText) {
  const ReferenceQuery query = ReadReferenceQuery(queryText);
  ReferenceResult result;
  for (const DecodedRecord& r : records) {
    if (const auto line =
            ReferenceLineFor(query, queryText, r.Zip, r.StateIndex, r.Name, r.NameMask))
      result.Lines.push_back(*line);
  }
  if (query.Mode == QueryMode::StateSearch) {
    result.Closing = "Two letter state code (" + std::string(queryText) + ") not found";
  } else {
    result.Closing = std::string(queryText) + " not found";
  }
  return result;
}

// What a pipe gets: the lines, or the closing line.
inline std::string PipeText(const ReferenceResult& result) {
  std::string text;
  for (const ReferenceLine& line : result.Lines) {
    text += line.View();
    text += '\n';
  }
  return result.Lines.empty() ? result.Closing + "\n" : text;
}

inline std::string ReferencePipeOutput(const std::vector<DecodedRecord>& records,
                                       std::string_view queryText) {
  return PipeText(ReferenceResultOf(records, queryText));
}

}  // namespace piro::testing
