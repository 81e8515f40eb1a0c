// The accented letters that piro reads as plain ones. The packer folds them in
// the place names of the source list and the query folds them in what is typed,
// so that one table decides both sides: a query of añasco finds ANASCO.
#pragma once

#include <cstddef>
#include <string_view>

namespace piro {

struct LetterFold {
  std::string_view From;  // the letter in UTF-8
  char To;                // the plain letter, in the same case
};

// Every letter here is two bytes of UTF-8, which lets a reader of
// NUL-terminated text look ahead one byte only.
inline constexpr std::size_t LetterFoldLength = 2;

// The marks that Spanish and French place names bring. A letter not listed
// stays as it is: the packer refuses it, a query keeps its bytes and matches
// no name.
inline constexpr LetterFold LetterFoldTable[] = {
    {"\xC3\x80", 'A'}, {"\xC3\x81", 'A'}, {"\xC3\x82", 'A'}, {"\xC3\x84", 'A'},  // À Á Â Ä
    {"\xC3\xA0", 'a'}, {"\xC3\xA1", 'a'}, {"\xC3\xA2", 'a'}, {"\xC3\xA4", 'a'},  // à á â ä
    {"\xC3\x87", 'C'}, {"\xC3\xA7", 'c'},                                        // Ç ç
    {"\xC3\x88", 'E'}, {"\xC3\x89", 'E'}, {"\xC3\x8A", 'E'}, {"\xC3\x8B", 'E'},  // È É Ê Ë
    {"\xC3\xA8", 'e'}, {"\xC3\xA9", 'e'}, {"\xC3\xAA", 'e'}, {"\xC3\xAB", 'e'},  // è é ê ë
    {"\xC3\x8D", 'I'}, {"\xC3\x8E", 'I'}, {"\xC3\x8F", 'I'},                     // Í Î Ï
    {"\xC3\xAD", 'i'}, {"\xC3\xAE", 'i'}, {"\xC3\xAF", 'i'},                     // í î ï
    {"\xC3\x91", 'N'}, {"\xC3\xB1", 'n'},                                        // Ñ ñ
    {"\xC3\x93", 'O'}, {"\xC3\x94", 'O'}, {"\xC3\x96", 'O'},                     // Ó Ô Ö
    {"\xC3\xB3", 'o'}, {"\xC3\xB4", 'o'}, {"\xC3\xB6", 'o'},                     // ó ô ö
    {"\xC3\x9A", 'U'}, {"\xC3\x9B", 'U'}, {"\xC3\x9C", 'U'},                     // Ú Û Ü
    {"\xC3\xBA", 'u'}, {"\xC3\xBB", 'u'}, {"\xC3\xBC", 'u'},                     // ú û ü
};

constexpr bool AllFoldsHaveTheFoldLength() {
  for (const LetterFold& fold : LetterFoldTable) {
    if (fold.From.size() != LetterFoldLength) return false;
  }
  return true;
}
static_assert(AllFoldsHaveTheFoldLength());

// The fold of the letter that `text` begins with, or nullptr when it begins
// with no letter of the table.
constexpr const LetterFold* FindLetterFold(std::string_view text) {
  for (const LetterFold& fold : LetterFoldTable) {
    if (text.starts_with(fold.From)) return &fold;
  }
  return nullptr;
}

}  // namespace piro
