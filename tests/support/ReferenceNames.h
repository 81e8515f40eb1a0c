// The match rules of a name search on one decoded name, the plain way: the
// name with its separators made alike and without them, every place where
// the query or one of its spellings lies in them, and which part of the name
// each such match covers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "tests/support/ReferenceQuery.h"

namespace piro::testing {

// A part of a name, [Begin, End).
struct NameSpan {
  std::size_t Begin = 0;
  std::size_t End = 0;
};

// A name as the rules read it. Shown names have 20 characters at most and
// the full names of the list not many more.
class NameForm {
 public:
  static constexpr std::size_t Capacity = 64;

  explicit NameForm(std::string_view name) : Name(name.substr(0, Capacity)) {
    for (std::size_t i = 0; i < Name.size(); ++i) {
      if (!IsSeparator(Name[i])) {
        Letters[LetterCount] = Name[i];
        LetterAt[LetterCount++] = i;
        Canon[CanonCount] = Name[i];
        CanonFirst[CanonCount] = CanonLast[CanonCount] = i;
        ++CanonCount;
      } else if (i > 0 && IsSeparator(Name[i - 1])) {
        CanonLast[CanonCount - 1] = i;
      } else {
        Canon[CanonCount] = ' ';
        CanonFirst[CanonCount] = CanonLast[CanonCount] = i;
        ++CanonCount;
      }
    }
  }

  std::string_view Text() const { return Name; }
  // Every run of separators one blank.
  std::string_view Canonical() const { return {Canon.data(), CanonCount}; }
  // No separators at all.
  std::string_view LetterText() const { return {Letters.data(), LetterCount}; }

  bool IsWordStart(std::size_t at) const { return at == 0 || IsSeparator(Name[at - 1]); }
  bool IsWordEnd(std::size_t end) const { return end == Name.size() || IsSeparator(Name[end]); }

  // The part of the name that canonical characters [from, to) stand for;
  // the ends are never blanks, since a loose text neither begins nor ends
  // with one.
  NameSpan OfCanonical(std::size_t from, std::size_t to) const {
    return {CanonFirst[from], CanonLast[to - 1] + 1};
  }
  // The same for letters [from, to): from the first to the last.
  NameSpan OfLetters(std::size_t from, std::size_t to) const {
    return {LetterAt[from], LetterAt[to - 1] + 1};
  }
  // How many letters come before position `at`.
  std::size_t LettersBefore(std::size_t at) const {
    std::size_t count = 0;
    while (count < LetterCount && LetterAt[count] < at) ++count;
    return count;
  }

 private:
  std::string_view Name;
  // Only the first CanonCount and LetterCount entries are ever read: left
  // unset, since every record of a search builds one.
  std::array<char, Capacity> Canon;
  std::array<std::size_t, Capacity> CanonFirst;
  std::array<std::size_t, Capacity> CanonLast;
  std::size_t CanonCount = 0;
  std::array<char, Capacity> Letters;
  std::array<std::size_t, Capacity> LetterAt;
  std::size_t LetterCount = 0;
};

// The plain rule: the first place where the query text lies in the name.
inline std::optional<NameSpan> PlainMatch(const NameQuery& query, const NameForm& name) {
  const std::size_t at = name.Text().find(query.Plain);
  if (at == std::string_view::npos) return std::nullopt;
  return NameSpan{at, at + query.Plain.size()};
}

// Calls `each` with the part of the name that every match of the loose
// rules covers: a spelling (the loose text itself or one with words
// swapped) in the canonical name anywhere, or its letters from a word start
// of the name on; a swapped part must cover whole words of the name.
template <typename Each>
void ForEachLooseMatch(const NameQuery& query, const NameForm& name, Each each) {
  const std::string_view canon = name.Canonical();
  const std::string_view letters = name.LetterText();
  for (const Spelling& spelling : query.Spellings) {
    for (std::size_t at = canon.find(spelling.Text); at != std::string_view::npos;
         at = canon.find(spelling.Text, at + 1)) {
      bool whole = true;
      for (const Spelling::Part& part : spelling.Swapped) {
        const NameSpan covered = name.OfCanonical(at + part.Begin, at + part.End);
        whole = whole && name.IsWordStart(covered.Begin) && name.IsWordEnd(covered.End);
      }
      if (whole) each(name.OfCanonical(at, at + spelling.Text.size()));
    }
    for (std::size_t start = 0; start < name.Text().size(); ++start) {
      if (!name.IsWordStart(start)) continue;
      const std::size_t from = name.LettersBefore(start);
      if (letters.substr(from).substr(0, spelling.Letters.size()) != spelling.Letters) continue;
      bool whole = true;
      for (const Spelling::Part& part : spelling.SwappedLetters) {
        const NameSpan covered = name.OfLetters(from + part.Begin, from + part.End);
        whole = whole && name.IsWordStart(covered.Begin) && name.IsWordEnd(covered.End);
      }
      if (whole) each(name.OfLetters(from, from + spelling.Letters.size()));
    }
  }
}

// Whether the name holds the query by any rule but the state's and the
// full name's.
inline bool NameHolds(const NameQuery& query, const NameForm& name) {
  if (PlainMatch(query, name)) return true;
  bool found = false;
  ForEachLooseMatch(query, name, [&](NameSpan) { found = true; });
  return found;
}

// The match a line shows: where the plain rule matches, its first place;
// otherwise, of the matches of the loose rules, and of the place's matches
// where the record is of the state the query ends in, the one that begins
// leftmost, the longest of those. None when the name does not match.
inline std::optional<NameSpan> ShownMatch(const ReferenceQuery& query, const NameForm& name,
                                          bool inState) {
  if (const auto plain = PlainMatch(query.Whole, name)) return plain;
  std::optional<NameSpan> best;
  const auto consider = [&](NameSpan span) {
    if (!best || span.Begin < best->Begin || (span.Begin == best->Begin && span.End > best->End))
      best = span;
  };
  ForEachLooseMatch(query.Whole, name, consider);
  if (inState) {
    if (const auto plain = PlainMatch(query.Place, name)) consider(*plain);
    ForEachLooseMatch(query.Place, name, consider);
  }
  return best;
}

}  // namespace piro::testing
