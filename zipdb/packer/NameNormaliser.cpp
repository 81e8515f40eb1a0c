// Place-name normalisation: folding, upper case, blanks, the allowed
// characters, and shortening with the one abbreviation table of the project.
#include "zipdb/packer/NameNormaliser.h"

#include <array>
#include <cstdio>
#include <vector>

#include "zipdb/ZipRecord.h"

namespace piro::packer {

namespace {

struct Fold {
  std::string_view from;  // UTF-8
  std::string_view to;
};

// The only characters changed rather than refused. The committed sources are
// plain ASCII today; these are the marks Spanish and French place names of a
// refreshed source could bring. Anything else outside the allowed set stops
// the build, so a name is never garbled silently.
constexpr Fold FoldTable[] = {
    {"\xC3\x80", "A"}, {"\xC3\x81", "A"}, {"\xC3\x82", "A"}, {"\xC3\x84", "A"},  // À Á Â Ä
    {"\xC3\xA0", "a"}, {"\xC3\xA1", "a"}, {"\xC3\xA2", "a"}, {"\xC3\xA4", "a"},  // à á â ä
    {"\xC3\x87", "C"}, {"\xC3\xA7", "c"},                                        // Ç ç
    {"\xC3\x88", "E"}, {"\xC3\x89", "E"}, {"\xC3\x8A", "E"}, {"\xC3\x8B", "E"},  // È É Ê Ë
    {"\xC3\xA8", "e"}, {"\xC3\xA9", "e"}, {"\xC3\xAA", "e"}, {"\xC3\xAB", "e"},  // è é ê ë
    {"\xC3\x8D", "I"}, {"\xC3\x8E", "I"}, {"\xC3\x8F", "I"},                     // Í Î Ï
    {"\xC3\xAD", "i"}, {"\xC3\xAE", "i"}, {"\xC3\xAF", "i"},                     // í î ï
    {"\xC3\x91", "N"}, {"\xC3\xB1", "n"},                                        // Ñ ñ
    {"\xC3\x93", "O"}, {"\xC3\x94", "O"}, {"\xC3\x96", "O"},                     // Ó Ô Ö
    {"\xC3\xB3", "o"}, {"\xC3\xB4", "o"}, {"\xC3\xB6", "o"},                     // ó ô ö
    {"\xC3\x9A", "U"}, {"\xC3\x9B", "U"}, {"\xC3\x9C", "U"},                     // Ú Û Ü
    {"\xC3\xBA", "u"}, {"\xC3\xBB", "u"}, {"\xC3\xBC", "u"},                     // ú û ü
    {".", ""},  // "ST. LOUIS" is ST LOUIS
};

struct Abbreviation {
  std::string_view words;  // one or more words, single blanks
  std::string_view shortForm;
};

// The postal abbreviations used to shorten names over NameCapacity: the one
// table of them in the project.
constexpr Abbreviation AbbreviationTable[] = {
    {"AIR FORCE BASE", "AFB"},
    {"AIR RESERVE BASE", "ARB"},
    {"ARMY AIRFIELD", "AAF"},
    {"COURT HOUSE", "CH"},
    {"BEACH", "BCH"},
    {"BRIDGE", "BRG"},
    {"CENTER", "CTR"},
    {"CORNERS", "CORS"},
    {"CREEK", "CRK"},
    {"EAST", "E"},
    {"FALLS", "FLS"},
    {"FORT", "FT"},
    {"GARDENS", "GDNS"},
    {"GROUND", "GRD"},
    {"HARBOR", "HBR"},
    {"HEIGHTS", "HTS"},
    {"INTERNATIONAL", "INTL"},
    {"ISLAND", "IS"},
    {"JUNCTION", "JCT"},
    {"LAKE", "LK"},
    {"MEDICAL", "MED"},
    {"MISSILE", "MSL"},
    {"MOUNT", "MT"},
    {"MOUNTAIN", "MTN"},
    {"NATIONAL", "NATL"},
    {"NORTH", "N"},
    {"PARK", "PK"},
    {"PENINSULA", "PEN"},
    {"POINT", "PT"},
    {"PORT", "PRT"},
    {"RANGE", "RNG"},
    {"SAINT", "ST"},
    {"SAINTE", "STE"},
    {"SANTA", "STA"},
    {"SOUTH", "S"},
    {"SPRINGS", "SPGS"},
    {"STATION", "STA"},
    {"TOWNSHIP", "TWP"},
    {"UNIVERSITY", "UNIV"},
    {"VALLEY", "VLY"},
    {"VILLAGE", "VLG"},
    {"WEST", "W"},
};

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
  std::string text;
  bool abbreviated = false;
};

std::size_t JoinedLength(const std::vector<Word>& words) {
  std::size_t length = words.empty() ? 0 : words.size() - 1;
  for (const Word& word : words) length += word.text.size();
  return length;
}

// The table entry that ends at word `end`, the longest phrase first; the
// words it covers must not be abbreviations already. Returns its word count,
// 0 when none matches, and the entry through `found`.
std::size_t MatchEndingAt(const std::vector<Word>& words, std::size_t end,
                          const Abbreviation*& found) {
  std::size_t bestCount = 0;
  for (const Abbreviation& entry : AbbreviationTable) {
    const std::vector<std::string_view> phrase = SplitWords(entry.words);
    if (phrase.size() > end + 1 || phrase.size() <= bestCount) continue;
    const std::size_t start = end + 1 - phrase.size();
    bool matches = true;
    for (std::size_t i = 0; i < phrase.size() && matches; ++i) {
      matches = !words[start + i].abbreviated && words[start + i].text == phrase[i];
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
    text += word.text;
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
      words[start] = {std::string(entry->shortForm), true};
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
  std::string folded;
  for (std::size_t i = 0; i < raw.size();) {
    bool matched = false;
    for (const Fold& fold : FoldTable) {
      if (raw.substr(i, fold.from.size()) == fold.from) {
        folded += fold.to;
        i += fold.from.size();
        name.folded = matched = true;
        break;
      }
    }
    if (!matched) folded += raw[i++];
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
    name.shortened = true;
    name.text = ShortenName(text, name.cut);
  } else {
    name.text = std::move(text);
  }
  return {};
}

}  // namespace piro::packer
