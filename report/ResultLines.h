// The three kinds of result line: the match test of each search mode, the
// columns of its line and the part shown in high intensity.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/Matchers.h"
#include "run/RunState.h"
#include "zipdb/BlockScan.h"
#include "zipdb/CheckedScan.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/ShortText.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"
#include "zipdb/ZipRecord.h"

namespace piro {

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
//
// For the block scan (zipdb/BlockScan.h) each also says which blocks it
// wants to see the records of: Wants must never turn down a block holding a
// byte of a record that would match, nor CarriesMatch a block after a name
// in force that matches.

// The lines of the three searches for a packed record that the search has
// found to match, with the name decoded straight into the line; true when
// the run goes on. They write what the Emit functions above write for the
// record decoded.
// The record comes in parts, so that the scan need not build it in memory.
bool EmitPackedNameLine(RunState& state, const NameTexts& texts, std::uint32_t zip,
                        std::uint8_t stateIndex, const std::uint8_t* name);
// A state search keeps its last line from one match to the next: the
// state's columns stay, and the name changes only when a record brings
// another one.
struct StateLine {
  char chars[96];  // a result line with room after it
  std::size_t length = 0;
  std::uint8_t stateIndex = 0;  // 0: nothing kept yet
  const std::uint8_t* name = nullptr;
};
bool EmitPackedStateLine(RunState& state, const NameTexts& texts, std::uint32_t zip,
                         std::uint8_t stateIndex, const std::uint8_t* name, StateLine& kept);
bool EmitPackedZipLine(RunState& state, const NameTexts& texts, std::uint32_t zip,
                       std::uint8_t stateIndex, const std::uint8_t* name);

class PackedNameSearch {
 public:
  static constexpr bool TracksZip = false;
  static constexpr bool SumsWhenWalking = false;

  PackedNameSearch(RunState& state, const NameTexts& texts, const NameMatcher& matcher)
      : state_(&state), texts_(&texts), matcher_(&matcher) {}

  // A name that matches stays in force over the records after it that
  // carry it, whatever their blocks hold.
  bool CarriesMatch() const { return last_ == accept_; }
#if PIRO_BLOCK_SCAN
  // Only names with a byte, or a pair of bytes, that can hold the query.
  struct Filter {
    WideSet first, second, whole;
    bool pairs, wholes;

    PIRO_WIDE bool Wants(const BlockView& block, const PackedNameSearch&) const {
      return (~MaskBits(Cannot(block.bytes), Cannot(block.bytes + 32)) & block.nameBytes) != 0;
    }
    // All ones for each of the 32 bytes from `p` that can hold the query
    // neither alone nor with the byte after it.
    PIRO_WIDE __m256i Cannot(const std::uint8_t* p) const {
      const WideBytes here = ReadyBytes(p);
      __m256i cannot = _mm256_set1_epi8(-1);
      if (pairs) cannot = _mm256_or_si256(first.Outside(here), second.Outside(ReadyBytes(p + 1)));
      if (wholes) cannot = _mm256_and_si256(cannot, whole.Outside(here));
      return cannot;
    }
  };
  PIRO_WIDE Filter BlockFilter() const {
    return {WideSet(matcher_->PairFirst()), WideSet(matcher_->PairSecond()),
            WideSet(matcher_->Whole()), matcher_->HasPairs(), matcher_->HasWhole()};
  }
#endif

  // Inlined into the scans: it runs for every record they hand on.
  [[gnu::always_inline]] bool operator()(const PackedRecord& record) {
    // A carried name was last tested: its answer stands. Unless the block
    // scan passed over the record that brought it in.
    if (record.nameLength != 0) {
      named_ = record.start;
      last_ = Test(record.start + 3, record.nameLength);
    } else if (record.nameRecord != named_) [[unlikely]] {
      named_ = record.nameRecord;
      last_ = Test(named_ + 3, scan_detail::NameLength(named_ + 3));
    }
    if (last_ != accept_) [[likely]]
      return true;
    return EmitPackedNameLine(*state_, *texts_, record.zip, record.start[2], record.CurrentName());
  }

 private:
  NameMatcher::State Test(const std::uint8_t* name, std::size_t length) const {
    return matcher_->MayMatch(name, length) ? matcher_->Final(name, length) : NameMatcher::Start();
  }

  RunState* state_;
  const NameTexts* texts_;
  const NameMatcher* matcher_;
  NameMatcher::State accept_ = matcher_->Accept();
  const std::uint8_t* named_ = nullptr;             // the record whose name is in force
  NameMatcher::State last_ = NameMatcher::Start();  // no name yet: the empty name holds no query
};

// For a query too long for the automaton: every name of its own is decoded.
class PackedLongNameSearch {
 public:
  static constexpr bool TracksZip = false;
  static constexpr bool SumsWhenWalking = false;

  PackedLongNameSearch(RunState& state, const NameTexts& texts) : state_(&state), texts_(&texts) {}
  bool CarriesMatch() const { return true; }
  struct Filter {
    bool Wants(const BlockView&, const PackedLongNameSearch&) const { return true; }
  };
  Filter BlockFilter() const { return {}; }

  bool operator()(const PackedRecord& record) {
    // Shown every record, as it asks for every block.
    if (record.nameLength != 0) {
      NameBuffer name;
      const std::size_t length = DecodeCheckedName(*texts_, record.start + 3, name.chars);
      matches_ = std::string_view(name.chars, length).find(state_->QueryText.View()) !=
                 std::string_view::npos;
    }
    return !matches_ ||
           EmitPackedNameLine(*state_, *texts_, record.zip, record.start[2], record.CurrentName());
  }

 private:
  RunState* state_;
  const NameTexts* texts_;
  bool matches_ = false;
};

class PackedStateSearch {
 public:
  static constexpr bool TracksZip = false;
  // A state's records lie in a few runs of ZIPs.
  static constexpr bool SumsWhenWalking = true;

  PackedStateSearch(RunState& state, const NameTexts& texts)
      : state_(&state),
        texts_(&texts),
        // 0, which no record has, when the query is not a code of the table.
        stateIndex_(static_cast<std::uint8_t>(StateIndexOfCode(state.QueryText.View()))) {}

  bool CarriesMatch() const { return false; }
#if PIRO_BLOCK_SCAN
  // A record's state index is its third byte.
  struct Filter {
    std::uint8_t stateIndex;
    PIRO_WIDE bool Wants(const BlockView& block, const PackedStateSearch&) const {
      return (EqualBytes(block.bytes + 2, stateIndex) & block.starts) != 0;
    }
  };
  Filter BlockFilter() const {
    return {stateIndex_};
  }
#endif

  bool operator()(const PackedRecord& record) {
    if (record.start[2] != stateIndex_) [[likely]]
      return true;
    return EmitPackedStateLine(*state_, *texts_, record.zip, record.start[2], record.CurrentName(),
                               line_);
  }

 private:
  RunState* state_;
  const NameTexts* texts_;
  std::uint8_t stateIndex_;
  StateLine line_;
};

class PackedZipSearch {
 public:
  static constexpr bool TracksZip = true;
  static constexpr bool SumsWhenWalking = false;

  PackedZipSearch(RunState& state, const NameTexts& texts, const ZipMatcher& matcher)
      : state_(&state), texts_(&texts), matcher_(&matcher), next_(matcher.NextFrom(0)) {}

  bool CarriesMatch() const { return false; }
  // ZIPs ascend: a block whose last ZIP is below the next one to find has none.
  struct Filter {
    bool Wants(const BlockView& block, const PackedZipSearch& search) const {
      return block.zipAfter >= search.next_;
    }
  };
  Filter BlockFilter() const { return {}; }

  bool operator()(const PackedRecord& record) {
    if (record.zip < next_) [[likely]]
      return true;
    if (record.zip != next_) {
      // The ZIP looked for is not in the database: look for the next from here.
      next_ = matcher_->NextFrom(record.zip);
      if (record.zip != next_) return true;
    }
    next_ = matcher_->NextFrom(record.zip + 1);
    return EmitPackedZipLine(*state_, *texts_, record.zip, record.start[2], record.CurrentName());
  }

 private:
  RunState* state_;
  const NameTexts* texts_;
  const ZipMatcher* matcher_;
  std::uint32_t next_;
};

}  // namespace piro
