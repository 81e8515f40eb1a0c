// Queries as people type them, made from the real names of the built
// database and the full names of the committed list: separators changed,
// left out or added, periods after short words, words abbreviated or
// spelled out, a state's code or name appended (the place's own state or
// another), parts of names from a word start or from inside a word. The
// same every run: a fixed sequence of pseudo-random choices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ReferenceFullNames.h"
#include "tests/support/ReferenceQuery.h"
#include "tests/support/ReferenceSearch.h"
#include "zipdb/Abbreviations.h"
#include "zipdb/StateTable.h"

namespace piro::testing {

class QueryMaker {
 public:
  explicit QueryMaker(std::uint32_t seed) : State(seed) {}

  // Some typed forms of `name`, a place of state `stateIndex`: lower case,
  // as typed, each a query of its own.
  std::vector<std::string> From(std::string_view name, int stateIndex) {
    std::vector<std::string> queries;
    const std::vector<std::string> words = WordsOf(name);
    if (words.empty()) return queries;
    queries.push_back(Separated(words));
    queries.push_back(JoinedOrSplit(words));
    queries.push_back(Separated(Swapped(words)));
    queries.push_back(Separated(words) + StateSuffix(stateIndex));
    queries.push_back(Part(std::string(name)));
    if (Pick(3) == 0) queries.push_back(Separated(Swapped(words)) + StateSuffix(stateIndex));
    for (std::string& query : queries) query = Typed(query);
    return queries;
  }

 private:
  std::uint32_t Pick(std::uint32_t count) {
    State = State * 1664525u + 1013904223u;
    return (State >> 8) % count;
  }

  // Words joined by one separator or another, a period now and then after
  // a short word.
  std::string Separated(const std::vector<std::string>& words) {
    static constexpr std::string_view Between[] = {" ", " ", " ", "-", "'", ",", ", "};
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) text += Between[Pick(std::size(Between))];
      text += words[i];
      if (words[i].size() <= 3 && Pick(4) == 0) text += '.';
    }
    return text;
  }

  // Two words run together, or a word split in two.
  std::string JoinedOrSplit(std::vector<std::string> words) {
    if (words.size() >= 2 && Pick(2) == 0) {
      const std::size_t at = Pick(static_cast<std::uint32_t>(words.size() - 1));
      words[at] += words[at + 1];
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    } else {
      const std::size_t at = Pick(static_cast<std::uint32_t>(words.size()));
      if (words[at].size() >= 2) {
        const std::size_t split = 1 + Pick(static_cast<std::uint32_t>(words[at].size() - 1));
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words[at].substr(split));
        words[at].resize(split);
      }
    }
    return Separated(words);
  }

  // Every word or run of words that the abbreviation table pairs, as its
  // partner.
  std::vector<std::string> Swapped(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size();) {
      std::vector<std::string> partners;
      std::size_t used = 1;
      for (const Abbreviation& entry : AbbreviationTable) {
        const std::vector<std::string> phrase = WordsOf(entry.Words);
        if (words[i] == entry.ShortForm) partners.push_back(std::string(entry.Words));
        if (i + phrase.size() > words.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < phrase.size() && same; ++k) same = words[i + k] == phrase[k];
        if (same && partners.empty()) {
          partners.push_back(std::string(entry.ShortForm));
          used = phrase.size();
        }
      }
      if (partners.empty()) used = 1;
      out.push_back(partners.empty() ? words[i]
                                     : partners[Pick(static_cast<std::uint32_t>(partners.size()))]);
      i += used;
    }
    return out;
  }

  // The state's code after a blank or a comma, or a comma and its name; one
  // time in four another state's.
  std::string StateSuffix(int stateIndex) {
    const int state = Pick(4) == 0 ? 1 + static_cast<int>(Pick(StateCount)) : stateIndex;
    switch (Pick(4)) {
      case 0:
        return " " + std::string(StateCodes[state]);
      case 1:
        return ", " + std::string(StateCodes[state]);
      case 2:
        return "," + std::string(StateCodes[state]);
      default:
        return ", " + std::string(StateNames[state]);
    }
  }

  // Three characters or more of the name, from a word start or from
  // anywhere.
  std::string Part(const std::string& name) {
    if (name.size() <= 3) return name;
    std::size_t from = Pick(static_cast<std::uint32_t>(name.size() - 3));
    if (Pick(2) == 0) {
      while (from > 0 && !IsSeparator(name[from - 1])) --from;
    }
    const std::size_t length = 3 + Pick(static_cast<std::uint32_t>(name.size() - from - 2));
    std::string part = name.substr(from, length);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    return part;
  }

  static std::string Typed(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  std::uint32_t State;
};

// The query text a run makes of one of those queries: upper case; they hold
// single blanks only and no accented letters.
inline std::string QueryTextOf(std::string_view typed) {
  std::string text(typed);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Queries from every `step`th name of its own in the records, and from
// every full name of the list.
inline std::vector<std::string> GeneratedQueries(const std::vector<DecodedRecord>& records,
                                                 std::size_t step, std::uint32_t seed) {
  QueryMaker maker(seed);
  std::vector<std::string> queries;
  std::string_view last;
  std::size_t named = 0;
  for (const DecodedRecord& r : records) {
    if (r.Name == last) continue;
    last = r.Name;
    if (named++ % step != 0) continue;
    for (std::string& query : maker.From(r.Name, r.StateIndex)) queries.push_back(std::move(query));
  }
  for (const ListedFullName& name : ListedFullNames()) {
    for (std::string& query : maker.From(name.Text, name.StateIndex))
      queries.push_back(std::move(query));
  }
  return queries;
}

}  // namespace piro::testing
