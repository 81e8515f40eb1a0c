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
// the run must end.

class PackedNameSearch {
 public:
  explicit PackedNameSearch(RunState& state)
      : state_(state), matcher_(state.QueryText.View(), state.Database.expansionTable) {}

  bool operator()(const PackedRecord& record) {
    // A carried name is the name last tested: its answer stands.
    if (record.nameLength != 0) {
      currentMatches_ =
          matcher_.Fits() ? matcher_.Matches(record.start + 3, record.nameLength)
                          : Decode(record).find(state_.QueryText.View()) != std::string_view::npos;
    }
    if (!currentMatches_) return true;
    return EmitNameLine(state_, ToZipRecord(record)) == Flow::Continue;
  }

 private:
  std::string_view Decode(const PackedRecord& record) {
    return DecodeName(state_.Database.expansionTable, record.currentName, name_);
  }
  ZipRecord ToZipRecord(const PackedRecord& record) {
    return {static_cast<std::int32_t>(record.zip), record.start[2], Decode(record)};
  }

  RunState& state_;
  NameMatcher matcher_;
  bool currentMatches_ = false;  // no name yet: the empty name holds no query
  NameBuffer name_;
};

class PackedStateSearch {
 public:
  explicit PackedStateSearch(RunState& state)
      : state_(state),
        // 0, which no record has, when the query is not a code of the table.
        stateIndex_(static_cast<std::uint8_t>(StateIndexOfCode(state.QueryText.View()))) {}

  bool operator()(const PackedRecord& record) {
    if (record.start[2] != stateIndex_) return true;
    const ZipRecord line{static_cast<std::int32_t>(record.zip), record.start[2],
                         DecodeName(state_.Database.expansionTable, record.currentName, name_)};
    return EmitStateLine(state_, line) == Flow::Continue;
  }

 private:
  RunState& state_;
  std::uint8_t stateIndex_;
  NameBuffer name_;
};

class PackedZipSearch {
 public:
  explicit PackedZipSearch(RunState& state) : state_(state), matcher_(state.QueryText.View()) {}

  bool operator()(const PackedRecord& record) {
    if (!matcher_.Matches(record.zip)) return true;
    const ZipRecord line{static_cast<std::int32_t>(record.zip), record.start[2],
                         DecodeName(state_.Database.expansionTable, record.currentName, name_)};
    return EmitZipLine(state_, line) == Flow::Continue;
  }

 private:
  RunState& state_;
  ZipMatcher matcher_;
  NameBuffer name_;
};

}  // namespace piro
