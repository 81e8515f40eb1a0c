// The query: how the command-line words become the query text, and which of
// the four kinds of lookup that text asks for.
#pragma once

#include <span>
#include <string_view>

#include "run/RunState.h"

namespace piro {

char UpperAscii(char c);

// Joins the words of the command-line arguments into upper-cased text, one
// blank between words. A word is a run of characters above code 32; any run of
// codes 0 to 32 separates words, and so does the gap between two arguments.
// The accented letters of zipdb/LetterFold.h (UTF-8, either case) become their
// plain letters first, as the place names of the database did; every other
// byte is kept.
QueryBuffer BuildQuery(std::span<const char* const> arguments);

// Whether the whole text reads as a 32-bit signed integer: leading blanks, an
// optional sign, then decimal digits or "$" and hexadecimal digits.
bool IsNumeric(std::string_view text);

// The characters of a text: a well-formed UTF-8 sequence counts as one,
// any other byte as one.
std::size_t CharacterCount(std::string_view text);

// A number, or a ZIP+4 (search/ZipQuery.h), is a ZIP
// search; "*" the export; two characters, not bytes, a state code; the
// rest a name search.
QueryMode ClassifyQuery(std::string_view queryText);

}  // namespace piro
