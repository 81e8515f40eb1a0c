// The choice of the expansion table. Every cost here is measured, not guessed:
// the size of a name is its shortest parse under the table, the value of a
// string is what adding it saves under that parse, and the table is improved
// by exact swaps until no tried swap saves a byte.
//
// 1. Candidates: every run of 2 to 7 letters and blanks in the written names
//    that could save at least MinCandidateSaving bytes.
// 2. Greedy: add the candidate with the largest exact saving, one at a time.
//    Savings are re-measured lazily: a saving nearly always shrinks as the
//    table grows, so a freshly measured one that still leads the queue is
//    taken without measuring the rest again.
// 3. Swaps: try replacing each member by each of the SwapOutsiders
//    candidates that would save most, every swap measured exactly on the
//    names it touches; make the best one while it shrinks the stream.
// Ties are broken by the order of the strings, so the result is the same on
// every machine.
#include "zipdb/packer/ExpansionChooser.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <queue>
#include <tuple>
#include <unordered_map>

namespace piro::packer {

namespace {

constexpr std::int64_t MinCandidateSaving = 8;
constexpr std::size_t SlotsPerPosition = MaxExpansionLength - MinExpansionLength + 1;
// How many of the outsiders that would save most a swap round tries against
// every member, and a bound on the rounds.
constexpr std::size_t SwapOutsiders = 256;
constexpr int MaxSwapRounds = 400;

bool IsExpansionChar(char c) {
  return (c >= 'A' && c <= 'Z') || c == ' ';
}

class Chooser {
 public:
  explicit Chooser(const std::vector<std::string_view>& writtenNames) {
    std::map<std::string_view, std::int64_t> weights;
    for (std::string_view name : writtenNames) ++weights[name];
    for (const auto& [name, weight] : weights) {
      names_.emplace_back(name);
      weights_.push_back(weight);
      if (name.size() + 1 > cost_.size()) cost_.resize(name.size() + 1);
    }
    FindCandidates();
  }

  std::vector<std::string> Choose(std::size_t count) {
    current_.resize(names_.size());
    for (std::size_t n = 0; n < names_.size(); ++n) {
      current_[n] = static_cast<std::int32_t>(names_[n].size());
    }
    inTable_.assign(candidates_.size(), 0);
    Greedy(count);
    Swaps();
    std::vector<std::string> table;
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      if (inTable_[c]) table.push_back(candidates_[c]);
    }
    return table;  // candidates_ is ascending, so is the table
  }

 private:
  static constexpr std::int32_t None = -1;

  void FindCandidates() {
    std::unordered_map<std::string_view, std::int64_t> occurrences;
    for (std::size_t n = 0; n < names_.size(); ++n) {
      const std::string_view name = names_[n];
      for (std::size_t i = 0; i < name.size(); ++i) {
        for (std::size_t length = 1; length <= MaxExpansionLength && i + length <= name.size();
             ++length) {
          if (!IsExpansionChar(name[i + length - 1])) break;
          if (length >= MinExpansionLength) occurrences[name.substr(i, length)] += weights_[n];
        }
      }
    }
    for (const auto& [text, weight] : occurrences) {
      if (static_cast<std::int64_t>(text.size() - 1) * weight >= MinCandidateSaving) {
        candidates_.emplace_back(text);
      }
    }
    std::sort(candidates_.begin(), candidates_.end());
    std::unordered_map<std::string_view, std::int32_t> idOf;
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      idOf.emplace(candidates_[c], static_cast<std::int32_t>(c));
    }

    std::vector<std::vector<std::int32_t>> occurrencesOf(candidates_.size());
    for (std::size_t n = 0; n < names_.size(); ++n) {
      const std::string_view name = names_[n];
      slotStart_.push_back(slots_.size());
      std::vector<std::int32_t> inName;
      for (std::size_t i = 0; i < name.size(); ++i) {
        for (std::size_t length = MinExpansionLength; length <= MaxExpansionLength; ++length) {
          std::int32_t id = None;
          if (i + length <= name.size()) {
            const auto found = idOf.find(name.substr(i, length));
            if (found != idOf.end()) id = found->second;
          }
          slots_.push_back(id);
          if (id != None) inName.push_back(id);
        }
      }
      std::sort(inName.begin(), inName.end());
      inName.erase(std::unique(inName.begin(), inName.end()), inName.end());
      for (std::int32_t id : inName) occurrencesOf[id].push_back(static_cast<std::int32_t>(n));
    }
    std::vector<std::vector<std::pair<std::int32_t, std::size_t>>> slotsOf(names_.size());
    for (std::size_t c = 0; c < occurrencesOf.size(); ++c) {
      occurrenceStart_.push_back(occurrences_.size());
      for (std::int32_t n : occurrencesOf[c]) {
        slotsOf[n].emplace_back(static_cast<std::int32_t>(c), occurrences_.size());
        occurrences_.push_back(n);
      }
    }
    occurrenceStart_.push_back(occurrences_.size());
    for (const auto& slots : slotsOf) {
      nameSlotStart_.push_back(nameSlots_.size());
      nameSlots_.insert(nameSlots_.end(), slots.begin(), slots.end());
    }
    nameSlotStart_.push_back(nameSlots_.size());
  }

  // The shortest parse of name n under the table, with `added` counted as a
  // member and `removed` not (either may be None).
  std::int32_t Parse(std::size_t n, std::int32_t added, std::int32_t removed) const {
    const std::size_t size = names_[n].size();
    const std::int32_t* slots = slots_.data() + slotStart_[n];
    std::int32_t* cost = cost_.data();
    cost[size] = 0;
    for (std::size_t i = size; i-- > 0;) {
      std::int32_t best = cost[i + 1] + 1;
      const std::size_t longest = std::min(MaxExpansionLength, size - i);
      for (std::size_t length = MinExpansionLength; length <= longest; ++length) {
        const std::int32_t id = slots[i * SlotsPerPosition + length - MinExpansionLength];
        if (id == None) continue;
        if ((inTable_[id] && id != removed) || id == added) {
          best = std::min(best, cost[i + length] + 1);
        }
      }
      cost[i] = best;
    }
    return cost[0];
  }

  // What adding outsider c saves with the table as it is.
  std::int64_t Gain(std::int32_t c) const {
    std::int64_t saving = 0;
    for (std::size_t k = occurrenceStart_[c]; k < occurrenceStart_[c + 1]; ++k) {
      const std::int32_t n = occurrences_[k];
      saving += weights_[n] * (current_[n] - Parse(n, c, None));
    }
    return saving;
  }

  void Update(std::int32_t id) {
    for (std::size_t k = occurrenceStart_[id]; k < occurrenceStart_[id + 1]; ++k) {
      const std::int32_t n = occurrences_[k];
      current_[n] = Parse(n, None, None);
    }
  }

  void Greedy(std::size_t count) {
    // (saving, -id, table size when measured): the largest saving first, then
    // the lowest id.
    using Entry = std::tuple<std::int64_t, std::int32_t, std::size_t>;
    std::priority_queue<Entry> queue;
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
      const std::int64_t gain = Gain(static_cast<std::int32_t>(c));
      if (gain > 0) queue.emplace(gain, -static_cast<std::int32_t>(c), 0);
    }
    std::size_t size = 0;
    while (size < count && !queue.empty()) {
      auto [gain, negativeId, measuredAt] = queue.top();
      queue.pop();
      const std::int32_t c = -negativeId;
      if (measuredAt != size) {
        gain = Gain(c);
        if (gain > 0) queue.emplace(gain, negativeId, size);
        continue;
      }
      inTable_[c] = 1;
      Update(c);
      ++size;
    }
  }

  // What candidate x is worth in name n with the table as it is: for a member
  // what removing it costs there, for an outsider what adding it saves.
  std::int64_t Part(std::int32_t x, std::int32_t n) const {
    return inTable_[x] ? weights_[n] * (Parse(n, None, x) - current_[n])
                       : weights_[n] * (current_[n] - Parse(n, x, None));
  }

  void MeasureAll() {
    parts_.assign(occurrences_.size(), 0);
    value_.assign(candidates_.size(), 0);
    for (std::size_t id = 0; id < candidates_.size(); ++id) {
      const auto x = static_cast<std::int32_t>(id);
      for (std::size_t k = occurrenceStart_[x]; k < occurrenceStart_[x + 1]; ++k) {
        parts_[k] = Part(x, occurrences_[k]);
        value_[x] += parts_[k];
      }
    }
  }

  // Replaces member t by outsider c. Only the names that hold one of them
  // change, so only the parts of the candidates in those names are measured
  // again.
  void MakeSwap(std::int32_t t, std::int32_t c) {
    inTable_[t] = 0;
    inTable_[c] = 1;
    std::vector<std::int32_t> touched;
    std::set_union(occurrences_.begin() + occurrenceStart_[t],
                   occurrences_.begin() + occurrenceStart_[t + 1],
                   occurrences_.begin() + occurrenceStart_[c],
                   occurrences_.begin() + occurrenceStart_[c + 1], std::back_inserter(touched));
    for (std::int32_t n : touched) current_[n] = Parse(n, None, None);
    for (std::int32_t n : touched) {
      for (std::size_t s = nameSlotStart_[n]; s < nameSlotStart_[n + 1]; ++s) {
        const auto [x, k] = nameSlots_[s];
        const std::int64_t part = Part(x, n);
        value_[x] += part - parts_[k];
        parts_[k] = part;
      }
    }
  }

  // One round of swaps: finds the swap of a member t for an outsider c that
  // shrinks the stream most, among all members and the SwapOutsiders that
  // would save most, and makes it. False when none of them shrinks it.
  //
  // A swap changes only the names that hold t or c. Those holding one of them
  // change by its measured part; only those holding both need a new parse:
  //   delta = Loss(t) - Gain(c) + sum over the names with both of
  //           (new cost - current cost) - part of t + part of c.
  // The delta is never below -Gain(c) (removing t cannot make a name
  // cheaper), which bounds the search.
  bool SwapRound() {
    std::vector<std::pair<std::int64_t, std::int32_t>> members, outsiders;
    for (std::size_t id = 0; id < candidates_.size(); ++id) {
      const auto x = static_cast<std::int32_t>(id);
      if (inTable_[x]) {
        members.emplace_back(value_[x], x);
      } else if (value_[x] > 0) {
        outsiders.emplace_back(-value_[x], x);
      }
    }
    std::sort(members.begin(), members.end());
    const std::size_t strongest = std::min(SwapOutsiders, outsiders.size());
    std::partial_sort(outsiders.begin(), outsiders.begin() + strongest, outsiders.end());

    std::int64_t bestDelta = 0;
    std::int32_t bestMember = None, bestOutsider = None;
    const auto consider = [&](std::int64_t delta, std::int32_t t, std::int32_t c) {
      if (delta < bestDelta) {
        bestDelta = delta;
        bestMember = t;
        bestOutsider = c;
      }
    };
    for (std::size_t j = 0; j < strongest; ++j) {
      const std::int64_t gain = -outsiders[j].first;
      const std::int32_t c = outsiders[j].second;
      if (-gain >= bestDelta) break;  // no later outsider can do better
      // The correction of each member that shares a name with c.
      for (std::size_t k = occurrenceStart_[c]; k < occurrenceStart_[c + 1]; ++k) {
        const std::int32_t n = occurrences_[k];
        for (std::size_t s = nameSlotStart_[n]; s < nameSlotStart_[n + 1]; ++s) {
          const auto [t, kt] = nameSlots_[s];
          if (!inTable_[t]) continue;
          if (!corrected_[t]) {
            corrected_[t] = 1;
            correctedMembers_.push_back(t);
          }
          correction_[t] += weights_[n] * (Parse(n, c, t) - current_[n]) - parts_[kt] + parts_[k];
        }
      }
      // The weakest member that shares no name with c, then those that do.
      for (const auto& [loss, t] : members) {
        if (corrected_[t]) continue;
        consider(loss - gain, t, c);
        break;
      }
      for (std::int32_t t : correctedMembers_) {
        consider(value_[t] - gain + correction_[t], t, c);
        corrected_[t] = 0;
        correction_[t] = 0;
      }
      correctedMembers_.clear();
    }
    if (bestMember == None) return false;
    MakeSwap(bestMember, bestOutsider);
    return true;
  }

  void Swaps() {
    MeasureAll();
    correction_.assign(candidates_.size(), 0);
    corrected_.assign(candidates_.size(), 0);
    for (int round = 0; round < MaxSwapRounds && SwapRound(); ++round) {
    }
  }

  std::vector<std::string> names_;  // distinct written names, ascending
  std::vector<std::int64_t> weights_;
  std::vector<std::string> candidates_;  // ascending; the index is the id
  // For name n and each position i and length, the id of the candidate there
  // or None: slots_[slotStart_[n] + i * SlotsPerPosition + length - 2].
  std::vector<std::int32_t> slots_;
  std::vector<std::size_t> slotStart_;
  // The names that hold candidate c, ascending:
  // occurrences_[occurrenceStart_[c] .. occurrenceStart_[c + 1]).
  std::vector<std::int32_t> occurrences_;
  std::vector<std::size_t> occurrenceStart_;
  // The candidates in name n and the position of n in their occurrence lists:
  // nameSlots_[nameSlotStart_[n] .. nameSlotStart_[n + 1]).
  std::vector<std::pair<std::int32_t, std::size_t>> nameSlots_;
  std::vector<std::size_t> nameSlotStart_;
  // For the swaps: each occurrence's part (see Part) and the sum of each
  // candidate's parts.
  std::vector<std::int64_t> parts_;
  std::vector<std::int64_t> value_;
  // For one outsider c in a swap round: the correction of each member that
  // shares a name with c (see SwapRound).
  std::vector<std::int64_t> correction_;
  std::vector<std::uint8_t> corrected_;
  std::vector<std::int32_t> correctedMembers_;
  std::vector<std::uint8_t> inTable_;
  std::vector<std::int32_t> current_;  // cost of each name under the table
  mutable std::vector<std::int32_t> cost_ = std::vector<std::int32_t>(1);  // Parse's workspace
};

}  // namespace

std::vector<std::string> ChooseExpansions(const std::vector<std::string_view>& writtenNames,
                                          std::size_t count) {
  Chooser chooser(writtenNames);
  return chooser.Choose(count);
}

}  // namespace piro::packer
