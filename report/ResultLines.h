// The three kinds of result line: the match test of each search mode, the
// columns of its line and the part shown in high intensity.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/RunState.h"
#include "report/Matchers.h"
#include "report/ShortText.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// A 32-bit ZIP needs ten digits at the most.
ShortText<10> FormatZip5(std::int32_t zip);
ShortText<NameCapacity> PadName20(std::string_view name);
ShortText<3 + StateNameCapacity> StateColumn(int stateIndex);

// Each tests one record against the query and, on a match, writes its line.
Flow EmitNameLine(RunState& state, const ZipRecord& record);
Flow EmitStateLine(RunState& state, const ZipRecord& record);
Flow EmitZipLine(RunState& state, const ZipRecord& record);

// The same three searches over packed records (zipdb/CheckedScan.h): a cheap
// test first, and for the few records that pass it the name is decoded and
// the Emit function above takes over, so that every line is written by one
// piece of code whichever way the records were read. Each returns false when
// the run must end. They are small values that the scan keeps in registers;
// what is large (the matchers) they only point to.

// Decodes the record's name and hands it to `emit`; true when the run goes on.
// Taking the record's parts by value keeps the scan from having to build the
// record in memory for every record it passes over.
bool EmitPacked(RunState& state, std::uint32_t zip, std::uint8_t stateIndex,
                const std::uint8_t* currentName, Flow (*emit)(RunState&, const ZipRecord&));
inline bool EmitPacked(RunState& state, const PackedRecord& record,
                       Flow (*emit)(RunState&, const ZipRecord&)) {
  return EmitPacked(state, record.zip, record.start[2], record.CurrentName(), emit);
}

class PackedNameSearch {
 public:
  PackedNameSearch(RunState& state, const NameMatcher& matcher)
      : state_(&state), matcher_(&matcher) {}

  bool operator()(const PackedRecord& record) {
    // A carried name is the name last tested: its answer stands.
    const std::uint8_t* const name = record.start + 3;
    if (record.nameLength != 0) {
      last_ = matcher_->MayMatch(name, record.nameLength) ? matcher_->Final(name, record.nameLength)
                                                          : matcher_->Start();
    }
    if (last_ != accept_) [[likely]]
      return true;
    return EmitPacked(*state_, record, &EmitNameLine);
  }

 private:
  RunState* state_;
  const NameMatcher* matcher_;
  const NameMatcher::Row* accept_ = matcher_->Accept();
  const NameMatcher::Row* last_ = matcher_->Start();  // no name yet: the empty name holds no query
};

// For a query too long for the automaton: every name of its own is decoded.
class PackedLongNameSearch {
 public:
  explicit PackedLongNameSearch(RunState& state) : state_(&state) {}

  bool operator()(const PackedRecord& record) {
    if (record.nameLength != 0) {
      NameBuffer name;
      matches_ = DecodeName(state_->Database.expansionTable, record.start + 3, name)
                     .find(state_->QueryText.View()) != std::string_view::npos;
    }
    return !matches_ || EmitPacked(*state_, record, &EmitNameLine);
  }

 private:
  RunState* state_;
  bool matches_ = false;
};

class PackedStateSearch {
 public:
  explicit PackedStateSearch(RunState& state)
      : state_(&state),
        // 0, which no record has, when the query is not a code of the table.
        stateIndex_(static_cast<std::uint8_t>(StateIndexOfCode(state.QueryText.View()))) {}

  bool operator()(const PackedRecord& record) {
    if (record.start[2] != stateIndex_) [[likely]]
      return true;
    return EmitPacked(*state_, record, &EmitStateLine);
  }

 private:
  RunState* state_;
  std::uint8_t stateIndex_;
};

class PackedZipSearch {
 public:
  PackedZipSearch(RunState& state, const ZipMatcher& matcher)
      : state_(&state), matcher_(&matcher) {}

  bool operator()(const PackedRecord& record) {
    if (!matcher_->Matches(record.zip)) [[likely]]
      return true;
    return EmitPacked(*state_, record, &EmitZipLine);
  }

 private:
  RunState* state_;
  const ZipMatcher* matcher_;
};

}  // namespace piro
