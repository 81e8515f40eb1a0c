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
      Names.emplace_back(name);
      Weights.push_back(weight);
      if (name.size() + 1 > Cost.size()) Cost.resize(name.size() + 1);
    }
    FindCandidates();
  }

  std::vector<std::string> Choose(std::size_t count) {
    Current.resize(Names.size());
    for (std::size_t n = 0; n < Names.size(); ++n) {
      Current[n] = static_cast<std::int32_t>(Names[n].size());
    }
    InTable.assign(Candidates.size(), 0);
    Greedy(count);
    Swaps();
    std::vector<std::string> table;
    for (std::size_t c = 0; c < Candidates.size(); ++c) {
      if (InTable[c]) table.push_back(Candidates[c]);
    }
    return table;  // Candidates is ascending, so is the table
  }

 private:
  static constexpr std::int32_t None = -1;

  void FindCandidates() {
    std::unordered_map<std::string_view, std::int64_t> occurrences;
    for (std::size_t n = 0; n < Names.size(); ++n) {
      const std::string_view name = Names[n];
      for (std::size_t i = 0; i < name.size(); ++i) {
        for (std::size_t length = 1; length <= MaxExpansionLength && i + length <= name.size();
             ++length) {
          if (!IsExpansionChar(name[i + length - 1])) break;
          if (length >= MinExpansionLength) occurrences[name.substr(i, length)] += Weights[n];
        }
      }
    }
    for (const auto& [text, weight] : occurrences) {
      if (static_cast<std::int64_t>(text.size() - 1) * weight >= MinCandidateSaving) {
        Candidates.emplace_back(text);
      }
    }
    std::sort(Candidates.begin(), Candidates.end());
    std::unordered_map<std::string_view, std::int32_t> idOf;
    for (std::size_t c = 0; c < Candidates.size(); ++c) {
      idOf.emplace(Candidates[c], static_cast<std::int32_t>(c));
    }

    std::vector<std::vector<std::int32_t>> occurrencesOf(Candidates.size());
    for (std::size_t n = 0; n < Names.size(); ++n) {
      const std::string_view name = Names[n];
      SlotStart.push_back(Slots.size());
      std::vector<std::int32_t> inName;
      for (std::size_t i = 0; i < name.size(); ++i) {
        for (std::size_t length = MinExpansionLength; length <= MaxExpansionLength; ++length) {
          std::int32_t id = None;
          if (i + length <= name.size()) {
            const auto found = idOf.find(name.substr(i, length));
            if (found != idOf.end()) id = found->second;
          }
          Slots.push_back(id);
          if (id != None) inName.push_back(id);
        }
      }
      std::sort(inName.begin(), inName.end());
      inName.erase(std::unique(inName.begin(), inName.end()), inName.end());
      for (std::int32_t id : inName) occurrencesOf[id].push_back(static_cast<std::int32_t>(n));
    }
    std::vector<std::vector<std::pair<std::int32_t, std::size_t>>> slotsOf(Names.size());
    for (std::size_t c = 0; c < occurrencesOf.size(); ++c) {
      OccurrenceStart.push_back(Occurrences.size());
      for (std::int32_t n : occurrencesOf[c]) {
        slotsOf[n].emplace_back(static_cast<std::int32_t>(c), Occurrences.size());
        Occurrences.push_back(n);
      }
    }
    OccurrenceStart.push_back(Occurrences.size());
    for (const auto& slots : slotsOf) {
      NameSlotStart.push_back(NameSlots.size());
      NameSlots.insert(NameSlots.end(), slots.begin(), slots.end());
    }
    NameSlotStart.push_back(NameSlots.size());
  }

  // The shortest parse of name n under the table, with `added` counted as a
  // member and `removed` not (either may be None).
  std::int32_t Parse(std::size_t n, std::int32_t added, std::int32_t removed) const {
    const std::size_t size = Names[n].size();
    const std::int32_t* slots = Slots.data() + SlotStart[n];
    std::int32_t* cost = Cost.data();
    cost[size] = 0;
    for (std::size_t i = size; i-- > 0;) {
      std::int32_t best = cost[i + 1] + 1;
      const std::size_t longest = std::min(MaxExpansionLength, size - i);
      for (std::size_t length = MinExpansionLength; length <= longest; ++length) {
        const std::int32_t id = slots[i * SlotsPerPosition + length - MinExpansionLength];
        if (id == None) continue;
        if ((InTable[id] && id != removed) || id == added) {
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
    for (std::size_t k = OccurrenceStart[c]; k < OccurrenceStart[c + 1]; ++k) {
      const std::int32_t n = Occurrences[k];
      saving += Weights[n] * (Current[n] - Parse(n, c, None));
    }
    return saving;
  }

  void Update(std::int32_t id) {
    for (std::size_t k = OccurrenceStart[id]; k < OccurrenceStart[id + 1]; ++k) {
      const std::int32_t n = Occurrences[k];
      Current[n] = Parse(n, None, None);
    }
  }

  void Greedy(std::size_t count) {
    // (saving, -id, table size when measured): the largest saving first, then
    // the lowest id.
    using Entry = std::tuple<std::int64_t, std::int32_t, std::size_t>;
    std::priority_queue<Entry> queue;
    for (std::size_t c = 0; c < Candidates.size(); ++c) {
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
      InTable[c] = 1;
      Update(c);
      ++size;
    }
  }

  // What candidate x is worth in name n with the table as it is: for a member
  // what removing it costs there, for an outsider what adding it saves.
  std::int64_t Part(std::int32_t x, std::int32_t n) const {
    return InTable[x] ? Weights[n] * (Parse(n, None, x) - Current[n])
                      : Weights[n] * (Current[n] - Parse(n, x, None));
  }

  void MeasureAll() {
    Parts.assign(Occurrences.size(), 0);
    Value.assign(Candidates.size(), 0);
    for (std::size_t id = 0; id < Candidates.size(); ++id) {
      const auto x = static_cast<std::int32_t>(id);
      for (std::size_t k = OccurrenceStart[x]; k < OccurrenceStart[x + 1]; ++k) {
        Parts[k] = Part(x, Occurrences[k]);
        Value[x] += Parts[k];
      }
    }
  }

  // Replaces member t by outsider c. Only the names that hold one of them
  // change, so only the parts of the candidates in those names are measured
  // again.
  void MakeSwap(std::int32_t t, std::int32_t c) {
    InTable[t] = 0;
    InTable[c] = 1;
    std::vector<std::int32_t> touched;
    std::set_union(Occurrences.begin() + OccurrenceStart[t],
                   Occurrences.begin() + OccurrenceStart[t + 1],
                   Occurrences.begin() + OccurrenceStart[c],
                   Occurrences.begin() + OccurrenceStart[c + 1], std::back_inserter(touched));
    for (std::int32_t n : touched) Current[n] = Parse(n, None, None);
    for (std::int32_t n : touched) {
      for (std::size_t s = NameSlotStart[n]; s < NameSlotStart[n + 1]; ++s) {
        const auto [x, k] = NameSlots[s];
        const std::int64_t part = Part(x, n);
        Value[x] += part - Parts[k];
        Parts[k] = part;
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
    for (std::size_t id = 0; id < Candidates.size(); ++id) {
      const auto x = static_cast<std::int32_t>(id);
      if (InTable[x]) {
        members.emplace_back(Value[x], x);
      } else if (Value[x] > 0) {
        outsiders.emplace_back(-Value[x], x);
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
      for (std::size_t k = OccurrenceStart[c]; k < OccurrenceStart[c + 1]; ++k) {
        const std::int32_t n = Occurrences[k];
        for (std::size_t s = NameSlotStart[n]; s < NameSlotStart[n + 1]; ++s) {
          const auto [t, kt] = NameSlots[s];
          if (!InTable[t]) continue;
          if (!Corrected[t]) {
            Corrected[t] = 1;
            CorrectedMembers.push_back(t);
          }
          Correction[t] += Weights[n] * (Parse(n, c, t) - Current[n]) - Parts[kt] + Parts[k];
        }
      }
      // The weakest member that shares no name with c, then those that do.
      for (const auto& [loss, t] : members) {
        if (Corrected[t]) continue;
        consider(loss - gain, t, c);
        break;
      }
      for (std::int32_t t : CorrectedMembers) {
        consider(Value[t] - gain + Correction[t], t, c);
        Corrected[t] = 0;
        Correction[t] = 0;
      }
      CorrectedMembers.clear();
    }
    if (bestMember == None) return false;
    MakeSwap(bestMember, bestOutsider);
    return true;
  }

  void Swaps() {
    MeasureAll();
    Correction.assign(Candidates.size(), 0);
    Corrected.assign(Candidates.size(), 0);
    for (int round = 0; round < MaxSwapRounds && SwapRound(); ++round) {
    }
  }

  std::vector<std::string> Names;  // distinct written names, ascending
  std::vector<std::int64_t> Weights;
  std::vector<std::string> Candidates;  // ascending; the index is the id
  // For name n and each position i and length, the id of the candidate there
  // or None: Slots[SlotStart[n] + i * SlotsPerPosition + length - 2].
  std::vector<std::int32_t> Slots;
  std::vector<std::size_t> SlotStart;
  // The names that hold candidate c, ascending:
  // Occurrences[OccurrenceStart[c] .. OccurrenceStart[c + 1]).
  std::vector<std::int32_t> Occurrences;
  std::vector<std::size_t> OccurrenceStart;
  // The candidates in name n and the position of n in their occurrence lists:
  // NameSlots[NameSlotStart[n] .. NameSlotStart[n + 1]).
  std::vector<std::pair<std::int32_t, std::size_t>> NameSlots;
  std::vector<std::size_t> NameSlotStart;
  // For the swaps: each occurrence's part (see Part) and the sum of each
  // candidate's parts.
  std::vector<std::int64_t> Parts;
  std::vector<std::int64_t> Value;
  // For one outsider c in a swap round: the correction of each member that
  // shares a name with c (see SwapRound).
  std::vector<std::int64_t> Correction;
  std::vector<std::uint8_t> Corrected;
  std::vector<std::int32_t> CorrectedMembers;
  std::vector<std::uint8_t> InTable;
  std::vector<std::int32_t> Current;  // cost of each name under the table
  mutable std::vector<std::int32_t> Cost = std::vector<std::int32_t>(1);  // Parse's workspace
};

}  // namespace

std::vector<std::string> ChooseExpansions(const std::vector<std::string_view>& writtenNames,
                                          std::size_t count) {
  Chooser chooser(writtenNames);
  return chooser.Choose(count);
}

}  // namespace piro::packer
