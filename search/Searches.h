// The search of each mode over the packed records a scan hands on
// (zipdb/ScanContract.h): a cheap test first, and for the few records that
// pass it the mode's line is written (report/ResultLines.h), the name
// decoded straight into it. Each is a small value that the scan keeps in
// registers; what is large (the matchers, the byte texts) it only points to.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/ResultLines.h"
#include "report/ZipHitLines.h"
#include "run/RunState.h"
#include "search/Matchers.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/ScanContract.h"
#include "zipdb/StateTable.h"

namespace piro {

// A name that holds a query of at most NameMatcher::MaxQuery characters.
class SearchByName {
 public:
  static constexpr bool SumsWhenWalking = false;

  // `hits`: where the lines of matches taken in bulk go, for a line sink
  // and a view with spellings; null otherwise. `lines`: where the others go.
  SearchByName(RunState& state, const NameTexts& texts, const NameMatcher& matcher,
               NameLines& lines, NameHitLines* hits)
      : State(&state),
        Texts(&texts),
        Matcher(&matcher),
        Lines(&lines),
        Hits(hits),
        AcceptState(matcher.Accept()) {}

  const NameBytes& Sieve() const { return Matcher->Sieve(); }
  // A name that matches stays in force over the records after it that
  // carry it, whatever their blocks hold.
  bool CarriesMatch() const { return Last == AcceptState; }

  // Inlined into the scans: it runs for every record they hand on.
  [[gnu::always_inline]] bool operator()(const PackedRecord& record) {
    // A carried name was last tested: its answer stands. Unless the block
    // scan passed over the record that brought it in.
    if (record.NameLength != 0) {
      Named = record.Start;
      Last = Matcher->After(record.Start + 3, record.NameLength);
    } else if (record.NameRecord != Named) [[unlikely]] {
      Named = record.NameRecord;
      Last = Matcher->After(Named + 3, PackedNameLength(Named + 3));
    }
    if (Last != AcceptState) [[likely]]
      return true;
    return WriteLine(record);
  }

  // The matches of a query of one character, from a scan that tells them
  // by itself (TakesWholeMatches): to a pipe or a file a batch at a time.
  // Anything else takes each line as the pager needs it.
  bool WantsWholeMatches() const { return Hits != nullptr; }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    return Hits->Write(records, count) == Flow::Continue;
  }

 private:
  [[gnu::always_inline]] bool WriteLine(const PackedRecord& record) {
    return Lines->Write(*State, static_cast<std::int32_t>(record.Zip), record.StateIndex(),
                        PackedName{*Texts, record.CurrentName()}) == Flow::Continue;
  }

  RunState* State;
  const NameTexts* Texts;
  const NameMatcher* Matcher;
  NameLines* Lines;
  NameHitLines* Hits;
  NameMatcher::State AcceptState;
  const std::uint8_t* Named = nullptr;             // the record whose name is in force
  NameMatcher::State Last = NameMatcher::Start();  // no name yet: the empty name holds no query
};

class SearchByState {
 public:
  // A state's records lie in a few runs of ZIPs.
  static constexpr bool SumsWhenWalking = true;

  SearchByState(RunState& state, const NameTexts& texts, StateLines& lines)
      : State(&state),
        Texts(&texts),
        Lines(&lines),
        // 0, which no record has, when the query is not a code of the table.
        StateIndex(static_cast<std::uint8_t>(StateIndexOfCode(state.QueryText.View()))) {}

  StateByte Sieve() const { return {StateIndex}; }
  bool CarriesMatch() const { return false; }

  bool operator()(const PackedRecord& record) {
    if (record.StateIndex() != StateIndex) [[likely]]
      return true;
    return Lines->Write(*State, static_cast<std::int32_t>(record.Zip), StateIndex,
                        PackedName{*Texts, record.CurrentName()}) == Flow::Continue;
  }

 private:
  RunState* State;
  const NameTexts* Texts;
  StateLines* Lines;
  std::uint8_t StateIndex;
};

class SearchByZip {
 public:
  static constexpr bool SumsWhenWalking = false;

  // `hits` and `zips`: where the lines of matches taken in bulk go, for a
  // line sink and a view with spellings, and room for the set of the ZIPs
  // that match; both null otherwise.
  SearchByZip(RunState& state, const NameTexts& texts, const ZipMatcher& matcher,
              ZipHitLines* hits = nullptr, ZipSet* zips = nullptr)
      : State(&state),
        Texts(&texts),
        Matcher(&matcher),
        Hits(hits),
        Zips(zips),
        Next(matcher.NextFrom(0)) {}

  ZipFrom Sieve() const { return {}; }
  bool CarriesMatch() const { return false; }
  std::uint32_t NextZip() const { return Next; }

  bool operator()(const PackedRecord& record) {
    if (record.Zip < Next) [[likely]]
      return true;
    if (record.Zip != Next) {
      // The ZIP looked for is not in the database: look for the next from here.
      Next = Matcher->NextFrom(record.Zip);
      if (record.Zip != Next) return true;
    }
    Next = Matcher->NextFrom(record.Zip + 1);
    return WriteZipLine(*State, static_cast<std::int32_t>(record.Zip), record.StateIndex(),
                        PackedName{*Texts, record.CurrentName()}) == Flow::Continue;
  }

  // The matches from a scan that tells them by itself (TakesZipMatches):
  // to a pipe or a file a batch at a time. A terminal takes each line as
  // the pager needs it.
  bool WantsWholeMatches() const { return Hits != nullptr; }
  const ZipSet& MatchingZips() {
    Matcher->Fill(*Zips);
    return *Zips;
  }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    return Hits->Write(records, count) == Flow::Continue;
  }

 private:
  RunState* State;
  const NameTexts* Texts;
  const ZipMatcher* Matcher;
  ZipHitLines* Hits;
  ZipSet* Zips;
  std::uint32_t Next;
};

}  // namespace piro
