// What the reference search makes of the query text, on its own: the mode,
// the digits a ZIP search looks for, and for a name search the texts each
// match rule tries (the plain text, the loose one, every spelling of it
// with words swapped for their partners in the abbreviation table, and the
// place and state of a query that ends in one). Written the plain way, with
// strings, from the rules alone; nothing here is shared with search/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"
#include "zipdb/Abbreviations.h"
#include "zipdb/StateTable.h"

namespace piro::testing {

// Blanks, hyphens, apostrophes and commas separate the words of names and
// queries alike.
inline bool IsSeparator(char c) {
  return c == ' ' || c == '-' || c == '\'' || c == ',';
}

inline std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (IsSeparator(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

inline std::string JoinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The query as separators alike read it: periods dropped, the words joined
// by single blanks.
inline std::string LooseText(std::string_view queryText) {
  std::string kept;
  for (char c : queryText) {
    if (c != '.') kept += c;
  }
  return JoinWords(WordsOf(kept));
}

// One spelling of the loose query: its words, some of them (or runs of
// them) swapped for their partners. Each swapped part, [Begin, End) of
// Text, must cover whole words of the name where it matches.
struct Spelling {
  struct Part {
    std::size_t Begin;
    std::size_t End;
  };
  std::string Text;
  std::vector<Part> Swapped;
  // The same without its blanks, for the rule of joined and split words.
  std::string Letters;
  std::vector<Part> SwappedLetters;
};

namespace reference_detail {

// The ways to spell the words from `at` on: each word as it is, a short
// form as each phrase it stands for, a run of words that makes a phrase as
// its short form. A spelling longer than `longest` characters without its
// blanks fits no name and is not made: so the count stays small whatever
// the query.
inline void Spell(const std::vector<std::string>& words, std::size_t at,
                  const std::vector<std::size_t>& shortestRest, std::size_t letters,
                  std::size_t longest, Spelling& sofar, std::vector<Spelling>& out) {
  if (letters + shortestRest[at] > longest) return;
  if (at == words.size()) {
    out.push_back(sofar);
    return;
  }
  const auto take = [&](std::string_view text, std::size_t count, bool swapped) {
    const Spelling before = sofar;
    if (!sofar.Text.empty()) sofar.Text += ' ';
    const std::size_t begin = sofar.Text.size();
    sofar.Text += text;
    if (swapped) sofar.Swapped.push_back({begin, sofar.Text.size()});
    std::size_t added = 0;
    for (char c : text) added += c != ' ';
    Spell(words, at + count, shortestRest, letters + added, longest, sofar, out);
    sofar = before;
  };
  take(words[at], 1, false);
  for (const Abbreviation& entry : AbbreviationTable) {
    if (words[at] == entry.ShortForm) take(entry.Words, 1, true);
    const std::vector<std::string> phrase = WordsOf(entry.Words);
    if (at + phrase.size() > words.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < phrase.size() && same; ++i) same = words[at + i] == phrase[i];
    if (same) take(entry.ShortForm, phrase.size(), true);
  }
}

}  // namespace reference_detail

// Every spelling of the loose text `loose` that could fit a name of
// `longest` characters, the loose text itself first (when it fits).
inline std::vector<Spelling> SpellingsOf(std::string_view loose, std::size_t longest) {
  const std::vector<std::string> words = WordsOf(loose);
  // The fewest letters the words from each one on can take, for the cut:
  // a word spelled as it is, as the phrase its short form stands for, as
  // the short form of a phrase it begins, or as nothing where it is one of
  // the later words of a phrase.
  std::vector<std::size_t> shortestRest(words.size() + 1, 0);
  for (std::size_t i = words.size(); i-- > 0;) {
    std::size_t fewest = words[i].size();
    for (const Abbreviation& entry : AbbreviationTable) {
      const std::vector<std::string> phrase = WordsOf(entry.Words);
      if (words[i] == entry.ShortForm) {
        std::size_t letters = 0;
        for (const std::string& word : phrase) letters += word.size();
        fewest = std::min(fewest, letters);
      }
      for (std::size_t k = 0; k < phrase.size(); ++k) {
        if (words[i] == phrase[k]) fewest = std::min(fewest, k == 0 ? entry.ShortForm.size() : 0);
      }
    }
    shortestRest[i] = shortestRest[i + 1] + fewest;
  }
  std::vector<Spelling> out;
  if (words.empty()) return out;
  Spelling sofar;
  reference_detail::Spell(words, 0, shortestRest, 0, longest, sofar, out);
  for (Spelling& spelling : out) {
    // Where each character of the text stands among its letters.
    std::vector<std::size_t> letterAt;
    for (char c : spelling.Text) {
      letterAt.push_back(spelling.Letters.size());
      if (c != ' ') spelling.Letters += c;
    }
    letterAt.push_back(spelling.Letters.size());
    for (const Spelling::Part& part : spelling.Swapped)
      spelling.SwappedLetters.push_back({letterAt[part.Begin], letterAt[part.End]});
  }
  return out;
}

// A name query and what each rule tries: the plain text (the query text
// itself), the loose text, and its spellings (none when the loose text is
// empty: then only the plain text is tried).
struct NameQuery {
  std::string Plain;
  std::string Loose;
  std::vector<Spelling> Spellings;
  // What a name must hold for any of them to match it (CharacterMask): the
  // plain text's characters, or all the letters of one spelling.
  std::vector<std::uint64_t> Needs;
};

// A bit for each character a text holds (codes alike modulo 64 share one):
// a name whose mask lacks a bit of the query's cannot hold it.
inline std::uint64_t CharacterMask(std::string_view text) {
  std::uint64_t mask = 0;
  for (char c : text) mask |= std::uint64_t{1} << (static_cast<unsigned char>(c) % 64);
  return mask;
}

inline NameQuery NameQueryOf(std::string_view queryText, std::size_t longest) {
  NameQuery query{std::string(queryText), LooseText(queryText), {}, {}};
  query.Spellings = SpellingsOf(query.Loose, longest);
  query.Needs.push_back(CharacterMask(query.Plain));
  for (const Spelling& spelling : query.Spellings)
    query.Needs.push_back(CharacterMask(spelling.Letters));
  return query;
}

// Whether a name of that mask may hold the query by some rule.
inline bool MayHold(const NameQuery& query, std::uint64_t nameMask) {
  for (std::uint64_t needs : query.Needs) {
    if ((needs & ~nameMask) == 0) return true;
  }
  return false;
}

struct ReferenceQuery {
  QueryMode Mode = QueryMode::NameSearch;
  // A ZIP search: what is looked for in the five digits.
  std::string Digits;
  NameQuery Whole;
  // A query that ends in a state: its index, and the query before it, tried
  // on that state's places only; 0 otherwise.
  int State = 0;
  NameQuery Place;
};

namespace reference_detail {

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// As the integer syntax reads: optional leading blanks, an optional sign,
// then decimal digits or "$" and hexadecimal digits, within 32 bits.
inline bool ReadsAsInteger(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return false;
  unsigned long long value = 0;
  const unsigned long long limit = hex ? 0xFFFFFFFFull : negative ? 2147483648ull : 2147483647ull;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (IsDigit(c)) digit = c - '0';
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned long long>(digit);
    if (value > limit) return false;
  }
  return true;
}

// Five digits, then a hyphen or a blank and four digits, or nine digits.
inline bool IsZipPlusFour(std::string_view text) {
  const auto digitsAt = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (!IsDigit(text[i])) return false;
    }
    return true;
  };
  if (text.size() == 9) return digitsAt(0, 9);
  return text.size() == 10 && digitsAt(0, 5) && (text[5] == '-' || text[5] == ' ') &&
         digitsAt(6, 4);
}

// Characters of UTF-8 text: a lead byte with its continuation bytes is
// one, and so is any byte that is not part of such a sequence.
inline std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 && lead < 0xF8   ? 4
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xC0 && lead < 0xE0 ? 2
                                                             : 1;
    std::size_t j = 1;
    while (j < length && i + j < text.size() &&
           (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80)
      ++j;
    i += j == length ? length : 1;
  }
  return count;
}

inline std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

inline std::string TrimBlanksAtEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

inline int StateOfCode(std::string_view code) {
  for (int i = 1; i <= StateCount; ++i) {
    if (StateCodes[i] == code) return i;
  }
  return 0;
}

}  // namespace reference_detail

// `longest`: the longest name a record can be found by, shown or full.
inline ReferenceQuery ReadReferenceQuery(std::string_view queryText, std::size_t longest) {
  using namespace reference_detail;
  ReferenceQuery query;
  if (IsZipPlusFour(queryText)) {
    query.Mode = QueryMode::ZipSearch;
    query.Digits = queryText.substr(0, 5);
    return query;
  }
  if (ReadsAsInteger(queryText)) {
    query.Mode = QueryMode::ZipSearch;
    query.Digits = queryText;
    return query;
  }
  if (queryText == "*") {
    query.Mode = QueryMode::ExportAll;
    return query;
  }
  if (CharacterCount(queryText) == 2) {
    query.Mode = QueryMode::StateSearch;
    return query;
  }
  query.Whole = NameQueryOf(queryText, longest);

  // A last loose word that is a state's code, after at least one word: the
  // place is the text before that word.
  const std::vector<std::string> words = WordsOf(query.Whole.Loose);
  if (words.size() >= 2 && StateOfCode(words.back()) != 0) {
    std::size_t end = queryText.size();
    while (end > 0 && (IsSeparator(queryText[end - 1]) || queryText[end - 1] == '.')) --end;
    while (end > 0 && !IsSeparator(queryText[end - 1])) --end;
    query.State = StateOfCode(words.back());
    query.Place = NameQueryOf(TrimBlanksAtEnd(queryText.substr(0, end)), longest);
    return query;
  }
  // A comma, maybe blanks, and a state's name as the state column spells
  // it, in either case, after a place with at least one word.
  const std::string upper = Upper(queryText);
  for (int i = 1; i <= StateCount; ++i) {
    const std::string name = Upper(StateNames[i]);
    if (!upper.ends_with(name)) continue;
    std::size_t comma = upper.size() - name.size();
    while (comma > 0 && upper[comma - 1] == ' ') --comma;
    if (comma == 0 || upper[comma - 1] != ',') continue;
    const std::string place = TrimBlanksAtEnd(queryText.substr(0, comma - 1));
    if (LooseText(place).empty()) continue;
    query.State = i;
    query.Place = NameQueryOf(place, longest);
    return query;
  }
  return query;
}

}  // namespace piro::testing
