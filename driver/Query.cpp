// Query building and classification.
#include "driver/Query.h"

#include <cstdint>

#include "search/ZipQuery.h"
#include "zipdb/LetterFold.h"

namespace piro {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

QueryBuffer BuildQuery(std::span<const char* const> arguments) {
  QueryBuffer query;
  for (const char* argument : arguments) {
    // Each argument is split on its own: the boundary between two arguments is
    // a separator like any other, so nothing is ever joined into one buffer
    // and a huge command line costs no memory.
    bool inWord = false;
    for (const char* p = argument; *p != '\0'; ++p) {
      const auto code = static_cast<unsigned char>(*p);
      if (code <= 32) {
        if (inWord) query.Append(' ');
        inWord = false;
      } else {
        // An accented letter is folded before the cut, so the cut never
        // leaves half of one that would have fitted as its plain letter.
        // Reading p[1] is safe: p[0] is not the terminator.
        const LetterFold* fold =
            code >= 0x80 ? FindLetterFold({p, p[1] != '\0' ? LetterFoldLength : 1}) : nullptr;
        if (fold != nullptr) {
          query.Append(UpperAscii(fold->To));
          p += fold->From.size() - 1;
        } else {
          query.Append(UpperAscii(*p));
        }
        inWord = true;
      }
    }
    if (inWord) query.Append(' ');
  }
  // Words hold no blanks, so a final blank can only be the separator after the
  // last word (or the separator that happened to fill the capacity).
  if (query.Length > 0 && query.Chars[query.Length - 1] == ' ') --query.Length;
  return query;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool IsNumeric(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hexadecimal = i < text.size() && text[i] == '$';
  if (hexadecimal) ++i;
  if (i == text.size()) return false;  // nothing after the sign or "$"

  // The magnitude is checked against its limit at every digit, so no amount of
  // leading zeros or digits can overflow the accumulator.
  const std::uint64_t limit =
      hexadecimal ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  const int base = hexadecimal ? 16 : 10;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || digit >= base) return false;
    value = value * base + static_cast<std::uint64_t>(digit);
    if (value > limit) return false;
  }
  return true;
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A well-formed sequence of UTF-8 is one character; any byte that does
    // not begin one is a character of its own.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 1;
    std::size_t continued = 1;
    while (continued < length && i + continued < text.size() &&
           (static_cast<unsigned char>(text[i + continued]) & 0xC0) == 0x80)
      ++continued;
    i += continued == length ? length : 1;
  }
  return count;
}

QueryMode ClassifyQuery(std::string_view queryText) {
  if (IsNumeric(queryText) || ZipQueryDigits(queryText) != queryText) return QueryMode::ZipSearch;
  if (queryText == "*") return QueryMode::ExportAll;
  if (CharacterCount(queryText) == 2) return QueryMode::StateSearch;
  return QueryMode::NameSearch;
}

}  // namespace piro
