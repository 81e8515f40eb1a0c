// Place-name normalisation: folding, upper case, blanks, the allowed
// characters, and shortening with the one abbreviation table of the project.
#include "zipdb/packer/NameNormaliser.h"

#include <array>
#include <cstdio>
#include <vector>

#include "zipdb/Abbreviations.h"
#include "zipdb/LetterFold.h"
#include "zipdb/ZipRecord.h"

namespace piro::packer {

namespace {

bool IsAllowed(char c) {
  return (c >= 'A' && c <= 'Z') || c == ' ' || c == ',' || c == '-' || c == '\'';
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

struct Word {
  std::string Text;
  bool Abbreviated = false;
};

std::size_t JoinedLength(const std::vector<Word>& words) {
  std::size_t length = words.empty() ? 0 : words.size() - 1;
  for (const Word& word : words) length += word.Text.size();
  return length;
}

// The table entry that ends at word `end`, the longest phrase first; the
// words it covers must not be abbreviations already. Returns its word count,
// 0 when none matches, and the entry through `found`.
std::size_t MatchEndingAt(const std::vector<Word>& words, std::size_t end,
                          const Abbreviation*& found) {
  std::size_t bestCount = 0;
  for (const Abbreviation& entry : AbbreviationTable) {
    const std::vector<std::string_view> phrase = SplitWords(entry.Words);
    if (phrase.size() > end + 1 || phrase.size() <= bestCount) continue;
    const std::size_t start = end + 1 - phrase.size();
    bool matches = true;
    for (std::size_t i = 0; i < phrase.size() && matches; ++i) {
      matches = !words[start + i].Abbreviated && words[start + i].Text == phrase[i];
    }
    if (matches) {
      bestCount = phrase.size();
      found = &entry;
    }
  }
  return bestCount;
}

std::string Join(const std::vector<Word>& words) {
  std::string text;
  for (const Word& word : words) {
    if (!text.empty()) text += ' ';
    text += word.Text;
  }
  return text;
}

}  // namespace

std::string ShortenName(std::string_view name, bool& cut) {
  cut = false;
  std::vector<Word> words;
  for (std::string_view word : SplitWords(name)) words.push_back({std::string(word)});
  // The last words go first: the distinctive part of a place name is usually
  // its start ("YELLOWSTONE NATIONAL PARK" becomes YELLOWSTONE NATL PK).
  while (JoinedLength(words) > NameCapacity) {
    bool replaced = false;
    for (std::size_t end = words.size(); end-- > 0 && !replaced;) {
      const Abbreviation* entry = nullptr;
      const std::size_t count = MatchEndingAt(words, end, entry);
      if (count == 0) continue;
      const std::size_t start = end + 1 - count;
      words[start] = {std::string(entry->ShortForm), true};
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                  words.begin() + static_cast<std::ptrdiff_t>(end) + 1);
      replaced = true;
    }
    if (!replaced) {
      std::string text = Join(words).substr(0, NameCapacity);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      cut = true;
      return text;
    }
  }
  return Join(words);
}

std::string NormaliseName(std::string_view raw, NormalisedName& name) {
  name = {};
  // Accented letters of LetterFoldTable and periods ("ST. LOUIS" is ST LOUIS)
  // are the only characters changed rather than refused. Anything else outside
  // the allowed set stops the build, so a name is never garbled silently.
  std::string folded;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '.') {
      name.Folded = true;
      ++i;
    } else if (const LetterFold* fold = FindLetterFold(raw.substr(i))) {
      folded += fold->To;
      i += fold->From.size();
      name.Folded = true;
    } else {
      folded += raw[i++];
    }
  }

  std::string text;
  for (char c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    if (!IsAllowed(c)) {
      char reason[64];
      const unsigned byte = static_cast<unsigned char>(c);
      if (byte >= 0x21 && byte < 0x7F) {
        std::snprintf(reason, sizeof reason, "character '%c' is not allowed", c);
      } else {
        std::snprintf(reason, sizeof reason, "byte 0x%02X is not allowed", byte);
      }
      return reason;
    }
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return "the place name is empty";

  if (text.size() > NameCapacity) {
    name.Shortened = true;
    name.Text = ShortenName(text, name.Cut);
    name.Full = std::move(text);
  } else {
    name.Text = std::move(text);
  }
  return {};
}

}  // namespace piro::packer
