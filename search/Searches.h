// The search of each mode over the packed records a scan hands on
// (zipdb/ScanContract.h): a cheap test first, and for the few records that
// pass it the mode's line is written (report/ResultLines.h), the name
// decoded straight into it, or, for a name search to a pipe or a file,
// copied from its spelling with the lines of a batch. Each is a small
// value that the scan keeps in registers; what is large (the matchers, the
// byte texts) it only points to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "report/ResultLines.h"
#include "report/ZipHitLines.h"
#include "run/RunState.h"
#include "search/Matchers.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/ScanContract.h"
#include "zipdb/SpelledRecords.h"
#include "zipdb/StateTable.h"

namespace piro {

// The records of names that match by their full name (a name the packer
// shortened), judged before the scan: the record and its verdicts, in
// stream order.
struct FullNameHit {
  const std::uint8_t* Record;
  NameVerdict AnyState;
  NameVerdict InState;
};

// Matches that a reading in bulk cannot tell by itself (the records of a
// name that matches by its full name alone), as it gives the others, in
// stream order: written among them where they stand.
struct BulkExtras {
  const WholeMatch* Next;
  const WholeMatch* End;

  // Writes those of records before `start`; false when the run must end.
  bool WriteBefore(const std::uint8_t* start, NameHitLines& hits) {
    const WholeMatch* stop = Next;
    while (stop != End && stop->Start < start) ++stop;
    const WholeMatch* const from = Next;
    Next = stop;
    return stop == from ||
           hits.Write(from, static_cast<std::size_t>(stop - from)) == Flow::Continue;
  }
};

// A name that matches the name rules (search/NameRules.h): the automaton
// turns most names down from their packed bytes, and the rules judge the
// few it lets through, unless it decides them itself.
class SearchByName {
 public:
  static constexpr bool KeepsSkipping = false;
  static constexpr std::size_t DecodedLines = 256;

  // `hits`: where the lines of matches taken in bulk go, for a line sink
  // and a view with spellings; null otherwise. `kept`: where the others go
  // to be written a batch at a time (NameHitLines::Keep), for a line sink
  // and a view with spellings (HasSpelledRecords); null otherwise, and
  // they go to `lines`. `hits` is null or `kept`.
  // `fulls`: `fullCount` records in stream order, ending before `end`.
  // `extras`: with `hits`, the matches a reading in bulk would miss; or null.
  SearchByName(RunState& state, const NameTexts& texts, const NameRules& rules,
               const NameMatcher& matcher, NameLines& lines, NameHitLines* hits, NameHitLines* kept,
               const FullNameHit* fulls, std::size_t fullCount, const std::uint8_t* end,
               BulkExtras* extras)
      : State(&state),
        Texts(&texts),
        Rules(&rules),
        Matcher(&matcher),
        Lines(&lines),
        Hits(hits),
        Kept(kept),
        Fulls(fulls),
        FullsEnd(fulls + fullCount),
        NoFull(end),
        NextFull(fullCount != 0 ? fulls->Record : end),
        Extras(extras),
        NextExtra(extras != nullptr && extras->Next != extras->End ? extras->Next->Start : end),
        AcceptState(matcher.Accept()),
        RuleState(rules.State()),
        Decides(rules.AutomatonDecides()),
        DecidesUnparted(rules.PlainWhenUnparted() && matcher.TellsParts() &&
                        matcher.TellsHolding()),
        Spans(ResultLineSink(state) == nullptr) {}

  const NameSieve& Sieve() const { return Matcher->Sieve(); }
  // A name that matches stays in force over the records after it that
  // carry it, whatever their blocks hold.
  bool CarriesMatch() const { return InForce; }

  // Inlined into the scans: it runs for every record they hand on.
  [[gnu::always_inline]] bool operator()(const PackedRecord& record) { return Take<false>(record); }
  // The same, from the block reading of dense names (zipdb/DenseNames.h),
  // which knows the number of the spelling of the name in force, so that
  // it is not looked for in the block tables, and hands on the records of
  // names with a byte that begins a pattern, most of which match.
  [[gnu::always_inline]] bool operator()(const PackedRecord& record, std::uint32_t spelling) {
    Spelled = record.NameRecord;
    Spelling = spelling;
    return Take<true>(record);
  }

  // The matches of a query of one character, from a scan that tells them
  // by itself (TakesWholeMatches): to a pipe or a file a batch at a time.
  // Anything else takes each line as the pager needs it.
  bool WantsWholeMatches() const { return Hits != nullptr; }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    if (Kept->WriteKept() != Flow::Continue) return false;
    if (count != 0 && records[count - 1].Start > NextExtra) [[unlikely]]
      return TakeAmongExtras(records, count);
    return Hits->Write(records, count) == Flow::Continue;
  }

 private:
  [[gnu::noinline]] bool WriteExtras(const std::uint8_t* start) {
    // The kept matches are of records before the extras': the scan never
    // sees an extra match.
    if (Kept->WriteKept() != Flow::Continue) return false;
    const bool go = Extras->WriteBefore(start, *Hits);
    NextExtra = Extras->Next != Extras->End ? Extras->Next->Start : NoFull;
    return go;
  }
  // A batch with extras among its records: each part written in its turn.
  // (No extra is one of them: the bulk reading does not see it match.)
  [[gnu::noinline]] bool TakeAmongExtras(const WholeMatch* records, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
      if (NextExtra < records[i].Start) {
        if (!WriteExtras(records[i].Start)) return false;
        continue;
      }
      const WholeMatch* const until = std::partition_point(
          records + i, records + count, [&](const WholeMatch& r) { return r.Start < NextExtra; });
      const auto j = static_cast<std::size_t>(until - records);
      if (Hits->Write(records + i, j - i) != Flow::Continue) return false;
      i = j;
    }
    return true;
  }

  // `Sieved`: the record comes from the block reading of dense names.
  template <bool Sieved>
  [[gnu::always_inline]] bool Take(const PackedRecord& record) {
    if (record.Start > NextExtra) [[unlikely]] {
      if (!WriteExtras(record.Start)) return false;
    }
    // A carried name was last tested: its answer stands. Unless the block
    // scan passed over the record that brought it in.
    if (record.NameLength != 0) {
      Bring<Sieved>(record.Start, record.NameLength);
    } else if (record.NameRecord != Named) [[unlikely]] {
      Bring<Sieved>(record.NameRecord, PackedNameLength(record.NameRecord + 3));
    }
    if (!InForce) [[likely]]
      return true;
    return WriteLine<Sieved>(record);
  }

  template <bool Sieved>
  [[gnu::always_inline]] void Bring(const std::uint8_t* named, std::size_t length) {
    Named = named;
    if constexpr (Sieved) {
      // Most of the names the block reading of dense names brings hold the
      // query as typed, parted or not: they match by the plain rule, which
      // the line finds itself (unless they have a full name too).
      if (Matcher->HoldsAsTyped(named + 3, length)) {
        InForce = true;
        Judged = false;
        if (named >= NextFull) [[unlikely]]
          Judge(length);
        return;
      }
      // It was let through for a byte that begins a pattern: the
      // automaton's quick test for one would only pass it.
      InForce = Matcher->AfterBegun(named + 3, length) == AcceptState;
    } else {
      InForce = Matcher->After(named + 3, length) == AcceptState;
    }
    Judged = false;
    // Most names are turned down: the rest of the test is apart from
    // theirs, which every record of a scan that reads them all goes through.
    if (named >= NextFull || InForce) [[unlikely]] {
      if (named >= NextFull || (!Decides && Undecided(named + 3, length))) Judge(length);
    }
  }
  // Whether a name the automaton lets through must be judged: it may match
  // otherwise than by the plain rule, whose verdict the line finds itself.
  bool Undecided(const std::uint8_t* name, std::size_t length) const {
    return !DecidesUnparted || Matcher->Parted(name, length);
  }
  // The verdicts of the name in force where the automaton does not give
  // them: a name with a full name, or one the rules must judge.
  [[gnu::noinline]] void Judge(std::size_t length) {
    while (Fulls != FullsEnd && Fulls->Record < Named) ++Fulls;
    if (Fulls != FullsEnd && Fulls->Record == Named) {
      AnyState = Fulls->AnyState;
      InState = Fulls->InState;
      ++Fulls;
      Judged = true;
      LastJudged = nullptr;
    }
    NextFull = Fulls != FullsEnd ? Fulls->Record : NoFull;
    if (Judged) {
      InStateKnown = true;
      InForce = AnyState.Matched || InState.Matched;
      return;
    }
    if (!InForce || Decides || !Undecided(Named + 3, length)) return;
    Judged = true;
    // A place of several ZIPs often has its name written again: the same
    // bytes, the same verdicts.
    if (LastJudged == nullptr || length != LastLength ||
        std::memcmp(LastJudged, Named + 3, length) != 0) {
      NameBuffer name;
      Rules->Judge(DecodeCheckedName(*Texts, Named + 3, name), {}, AnyState, nullptr, Spans);
      // The verdict for records of the query's state waits for one of them.
      InStateKnown = false;
      LastJudged = Named + 3;
      LastLength = length;
    }
    InForce = AnyState.Matched || RuleState != 0;
  }

  template <bool Sieved>
  [[gnu::always_inline]] bool WriteLine(const PackedRecord& record) {
    NameSpan span;
    span.FirstOccurrence = true;
    if (Judged) [[unlikely]] {
      const bool inState = record.StateIndex() == RuleState;
      if (inState && !InStateKnown) JudgeInState();
      const NameVerdict& verdict = inState ? InState : AnyState;
      if (!verdict.Matched) return true;
      span = verdict.Span;
    }
    if (Kept != nullptr) {
      // The block reading of dense names gives thousands of lines, which
      // touch the whole table of spellings anyway, and the number of the
      // spelling with each record: none of its lines is decoded.
      if (Sieved || DecodedLeft == 0) [[likely]] {
        // The name in force changes at most once a record; its spelling is
        // found from the block tables once for all of its lines.
        if (!Sieved && Named != Spelled) {
          Spelled = Named;
          Spelling = static_cast<std::uint32_t>(SpellingNumber(State->Database, Named));
        }
        return Kept->Keep({record.Zip, Spelling, record.Start}) == Flow::Continue;
      }
      --DecodedLeft;
    }
    return Lines->Write(*State, static_cast<std::int32_t>(record.Zip), record.StateIndex(),
                        PackedName{*Texts, record.CurrentName()}, span) == Flow::Continue;
  }
  [[gnu::noinline]] void JudgeInState() {
    NameBuffer name;
    NameVerdict any;
    Rules->Judge(DecodeCheckedName(*Texts, Named + 3, name), {}, any, &InState, Spans);
    InStateKnown = true;
  }

  RunState* State;
  const NameTexts* Texts;
  const NameRules* Rules;
  const NameMatcher* Matcher;
  NameLines* Lines;
  NameHitLines* Hits;
  NameHitLines* Kept;
  const FullNameHit* Fulls;  // the first not behind the scan yet
  const FullNameHit* FullsEnd;
  const std::uint8_t* NoFull;    // past every record
  const std::uint8_t* NextFull;  // Fulls' record, or NoFull
  BulkExtras* Extras;
  const std::uint8_t* NextExtra;  // the record of Extras' next, or NoFull
  NameMatcher::State AcceptState;
  std::uint8_t RuleState;
  bool Decides;
  // Whether the automaton decides the names without separators too
  // (NameRules::PlainWhenUnparted).
  bool DecidesUnparted;
  // Whether the lines show the highlight: a pipe or a file takes none, and
  // a verdict needs no more than some match.
  bool Spans;
  const std::uint8_t* Named = nullptr;  // the record whose name is in force
  // The record whose spelling's number Spelling is, for Kept's lines.
  const std::uint8_t* Spelled = nullptr;
  std::uint32_t Spelling = 0;
  // Lines decoded and written one by one before Kept takes the rest: the
  // spellings of a search with few lines lie scattered over the table, and
  // each 64 KB of it first touched is a page fault that costs more than
  // decoding a few dozen names.
  std::size_t DecodedLeft = DecodedLines;
  bool InForce = false;       // no name yet: the empty name matches no query
  bool Judged = false;        // the verdicts are the name's, not the automaton's plain one
  bool InStateKnown = false;  // InState is the name's too
  // The name bytes AnyState (and InState, when known) were judged for last.
  const std::uint8_t* LastJudged = nullptr;
  std::size_t LastLength = 0;
  NameVerdict AnyState;
  NameVerdict InState;
};

class SearchByState {
 public:
  // A state's records lie in a few runs of blocks: reading on record by
  // record after a long run would read every block after it.
  static constexpr bool KeepsSkipping = true;

  // `hits`: where the lines of matches taken in bulk go, for a line sink
  // and a view with spellings; null otherwise.
  SearchByState(RunState& state, const NameTexts& texts, StateLines& lines,
                NameHitLines* hits = nullptr)
      : State(&state),
        Texts(&texts),
        Lines(&lines),
        Hits(hits),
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

  // The matches from a reading that tells them by itself
  // (TakesStateMatches): to a pipe or a file a batch at a time, in the
  // columns of name lines, which state lines share.
  bool WantsWholeMatches() const { return Hits != nullptr; }
  bool TakeWholeMatches(const WholeMatch* records, std::size_t count) {
    return Hits->WriteOfState(records, count, StateIndex) == Flow::Continue;
  }

 private:
  RunState* State;
  const NameTexts* Texts;
  StateLines* Lines;
  NameHitLines* Hits;
  std::uint8_t StateIndex;
};

class SearchByZip {
 public:
  static constexpr bool KeepsSkipping = false;

  // `digits`: what the lines highlight (ZipQueryDigits). `hits` and
  // `zips`: where the lines of matches taken in bulk go, for a line sink
  // and a view with spellings, and room for the set of the ZIPs that
  // match; both null otherwise.
  SearchByZip(RunState& state, const NameTexts& texts, const ZipMatcher& matcher,
              std::string_view digits, ZipHitLines* hits = nullptr, ZipSet* zips = nullptr)
      : State(&state),
        Texts(&texts),
        Matcher(&matcher),
        Digits(digits),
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
                        PackedName{*Texts, record.CurrentName()}, Digits) == Flow::Continue;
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
  std::string_view Digits;
  ZipHitLines* Hits;
  ZipSet* Zips;
  std::uint32_t Next;
};

}  // namespace piro
