// The full names of the places whose names were shortened or cut to fit the
// name column, for the reference search: read from the committed list
// itself (PIRO_ZIP_LIST, the path of zipdb/ziplist.txt; without it there are
// none, as for every fixture) and normalised as the list's names are for the
// database, then lined up with the shown name word by word, which tells
// what part of the shown name shows each character of the full name.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ReferenceNames.h"
#include "tests/support/ReferenceQuery.h"
#include "zipdb/Abbreviations.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro::testing {

struct ListedFullName {
  std::int32_t Zip;
  int StateIndex;
  std::string Text;
};

namespace reference_detail {

// The Latin-1 letters of UTF-8 (C3 80 to C3 BF) as plain ones; '\0' for the
// few that have none.
inline char PlainLetter(unsigned char second) {
  static constexpr char Letters[] =
      "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUY\0\0aaaaaaaceeeeiiiidnooooo\0ouuuuy\0y";
  return second >= 0x80 && second <= 0xBF ? Letters[second - 0x80] : '\0';
}

// As the database's names are made from the list's: accented letters
// plain, periods dropped, upper case, single blanks and none at the ends.
inline std::string NormalisedListName(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '.') continue;
    if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < raw.size()) {
      if (const char plain = PlainLetter(static_cast<unsigned char>(raw[i + 1]))) {
        c = plain;
        ++i;
      }
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline std::vector<ListedFullName> ReadListedFullNames() {
  std::vector<ListedFullName> names;
#ifdef PIRO_ZIP_LIST
  std::ifstream file(PIRO_ZIP_LIST);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    std::string name = NormalisedListName(line.substr(tab2 + 1));
    if (name.size() <= NameCapacity) continue;
    names.push_back({std::stoi(line.substr(0, tab1)),
                     StateOfCode(line.substr(tab1 + 1, tab2 - tab1 - 1)), std::move(name)});
  }
#endif
  return names;
}

}  // namespace reference_detail

// Read once for the whole test program; ascending ZIP, as listed.
inline const std::vector<ListedFullName>& ListedFullNames() {
  static const std::vector<ListedFullName> names = reference_detail::ReadListedFullNames();
  return names;
}

// Whether the list has a full name for the ZIP: a search asks it for
// nearly every record, so it is a table of bits rather than a search.
inline bool ListsFullName(std::int32_t zip) {
  static const std::vector<bool> listed = [] {
    std::vector<bool> bits(100000, false);
    for (const ListedFullName& name : ListedFullNames()) {
      if (name.Zip >= 0 && name.Zip < 100000) bits[static_cast<std::size_t>(name.Zip)] = true;
    }
    return bits;
  }();
  return zip >= 0 && zip < 100000 && listed[static_cast<std::size_t>(zip)];
}

// The longest name a record can be found by, shown or full.
inline std::size_t LongestName() {
  std::size_t longest = NameCapacity;
  for (const ListedFullName& name : ListedFullNames())
    longest = std::max(longest, name.Text.size());
  return longest;
}

// A full name lined up with the shown name: for each of its characters, the
// part of the shown name that shows it (empty for none). A word kept shows
// letter for letter, a word or phrase shortened shows as its whole short
// form, the words cut off show nowhere.
class FullName {
 public:
  // The full name of the record, when the list has one for its ZIP and
  // state that the shown name is made from.
  static std::optional<FullName> Of(std::int32_t zip, int stateIndex, std::string_view shown) {
    if (!ListsFullName(zip)) return std::nullopt;
    const std::vector<ListedFullName>& names = ListedFullNames();
    const auto found =
        std::lower_bound(names.begin(), names.end(), zip,
                         [](const ListedFullName& name, std::int32_t z) { return name.Zip < z; });
    if (found == names.end() || found->Zip != zip || found->StateIndex != stateIndex)
      return std::nullopt;
    FullName full(found->Text, shown);
    if (!full.LineUp(0, 0)) return std::nullopt;
    return full;
  }

  std::string_view Text() const { return Full; }

  // The part of the shown name that shows the full name's [Begin, End);
  // none when it shows nowhere.
  std::optional<NameSpan> Shown(NameSpan part) const {
    std::optional<NameSpan> shown;
    for (std::size_t i = part.Begin; i < part.End; ++i) {
      const NameSpan at = ShownAt[i];
      if (at.End == at.Begin) continue;
      if (!shown) shown = at;
      shown->Begin = std::min(shown->Begin, at.Begin);
      shown->End = std::max(shown->End, at.End);
    }
    return shown;
  }

 private:
  struct Word {
    std::size_t Begin;
    std::string_view Text;
  };

  FullName(std::string_view full, std::string_view shown)
      : Full(full), ShownText(shown), ShownAt(full.size()) {
    FullWords = SplitAtBlanks(Full);
    ShownWords = SplitAtBlanks(ShownText);
  }

  static std::vector<Word> SplitAtBlanks(std::string_view text) {
    std::vector<Word> words;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      words.push_back({at, text.substr(at, end - at)});
      at = end + 1;
    }
    return words;
  }

  // The name was cut at the column's end, then its blanks at the end dropped.
  bool WasCut() const { return ShownText.size() + 1 >= NameCapacity; }

  void Show(std::size_t from, std::size_t to, NameSpan at) {
    for (std::size_t i = from; i < to; ++i) ShownAt[i] = at;
  }
  void ShowLetters(std::size_t from, std::size_t count, std::size_t shownFrom) {
    for (std::size_t i = 0; i < count; ++i) ShownAt[from + i] = {shownFrom + i, shownFrom + i + 1};
  }

  // Lines up the full words from `f` on with the shown ones from `s` on.
  bool LineUp(std::size_t f, std::size_t s) {
    if (s == ShownWords.size()) return f == FullWords.size() || WasCut();
    if (f == FullWords.size()) return false;
    const std::vector<NameSpan> before = ShownAt;
    const Word& word = ShownWords[s];
    const NameSpan wordSpan{word.Begin, word.Begin + word.Text.size()};
    // The blank before a word shows as the blank before its shown word.
    if (f > 0 && s > 0) ShownAt[FullWords[f].Begin - 1] = {word.Begin - 1, word.Begin};
    const bool last = s + 1 == ShownWords.size();

    if (FullWords[f].Text == word.Text) {
      ShowLetters(FullWords[f].Begin, word.Text.size(), word.Begin);
      if (LineUp(f + 1, s + 1)) return true;
    }
    for (const Abbreviation& entry : AbbreviationTable) {
      const std::vector<std::string> phrase = WordsOf(entry.Words);
      if (f + phrase.size() > FullWords.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < phrase.size() && same; ++i)
        same = FullWords[f + i].Text == phrase[i];
      if (!same) continue;
      const Word& lastWord = FullWords[f + phrase.size() - 1];
      const std::size_t phraseEnd = lastWord.Begin + lastWord.Text.size();
      ShownAt = before;
      if (f > 0 && s > 0) ShownAt[FullWords[f].Begin - 1] = {word.Begin - 1, word.Begin};
      if (entry.ShortForm == word.Text) {
        Show(FullWords[f].Begin, phraseEnd, wordSpan);
        if (LineUp(f + phrase.size(), s + 1)) return true;
      } else if (last && WasCut() && entry.ShortForm.starts_with(word.Text)) {
        Show(FullWords[f].Begin, phraseEnd, wordSpan);
        return true;
      }
    }
    ShownAt = before;
    if (last && WasCut() && FullWords[f].Text.starts_with(word.Text)) {
      if (f > 0 && s > 0) ShownAt[FullWords[f].Begin - 1] = {word.Begin - 1, word.Begin};
      ShowLetters(FullWords[f].Begin, word.Text.size(), word.Begin);
      return true;
    }
    ShownAt = before;
    return false;
  }

  std::string_view Full;
  std::string_view ShownText;
  std::vector<NameSpan> ShownAt;
  std::vector<Word> FullWords;
  std::vector<Word> ShownWords;
};

}  // namespace piro::testing
