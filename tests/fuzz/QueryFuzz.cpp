// Fuzz target for the query: arbitrary argument bytes through BuildQuery and
// ClassifyQuery. The input is split at NUL bytes into the arguments of one
// command line, so runs of separators, argument gaps and the 255-character cut
// all meet in one place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Query.h"
#include "zipdb/LetterFold.h"

namespace {

// A command line of a fuzzer input is bounded anyway; the cap keeps a huge
// input from spending its time in vector growth.
constexpr std::size_t MaxArguments = 64;

[[noreturn]] void Fail(const char* what, std::string_view query) {
  std::fprintf(stderr, "query invariant broken: %s\nquery (%zu): \"", what, query.size());
  for (const char c : query) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code < 127) {
      std::fputc(code, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", code);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

// The query as the rule states it, with no care for memory: every word
// folded, upper-cased and followed by one blank, the whole cut at the
// capacity, then one final blank removed.
std::string ExpectedQuery(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    std::size_t i = 0;
    while (i < argument.size()) {
      while (i < argument.size() && static_cast<unsigned char>(argument[i]) <= 32) ++i;
      if (i == argument.size()) break;
      while (i < argument.size() && static_cast<unsigned char>(argument[i]) > 32) {
        // An accented letter of the fold table counts as its plain letter.
        char c = argument[i];
        std::size_t length = 1;
        for (const piro::LetterFold& fold : piro::LetterFoldTable) {
          if (argument.compare(i, fold.From.size(), fold.From) == 0) {
            c = fold.To;
            length = fold.From.size();
          }
        }
        i += length;
        joined += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      }
      joined += ' ';
    }
  }
  if (joined.size() > piro::QueryCapacity) joined.resize(piro::QueryCapacity);
  if (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined;
}

// The numeric syntax read the slow way: the digits are kept as text and
// compared with the limit as text, so no arithmetic can overflow.
bool ExpectedNumeric(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  bool hexadecimal = false;
  if (i < text.size() && text[i] == '$') {
    hexadecimal = true;
    ++i;
  }
  std::string_view digits = text.substr(i);
  if (digits.empty()) return false;
  const std::string_view allowed =
      hexadecimal ? "0123456789abcdefABCDEF" : std::string_view("0123456789");
  if (digits.find_first_not_of(allowed) != std::string_view::npos) return false;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (hexadecimal) return digits.size() <= 8;
  const std::string_view limit = negative ? "2147483648" : "2147483647";
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

// Five digits, a hyphen or a blank and four digits; or nine digits.
bool ExpectedZipPlusFour(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() == 9) return std::all_of(text.begin(), text.end(), digit);
  return text.size() == 10 && (text[5] == '-' || text[5] == ' ') &&
         std::all_of(text.begin(), text.begin() + 5, digit) &&
         std::all_of(text.begin() + 6, text.end(), digit);
}

// Characters as UTF-8 reads them: a lead byte and as many continuation
// bytes as it announces are one; any other byte is one of its own.
std::size_t ExpectedCharacters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    bool whole = i + length <= text.size();
    for (std::size_t k = 1; k < length && whole; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    i += whole ? length : 1;
  }
  return count;
}

void CheckShape(std::string_view query) {
  if (query.size() > piro::QueryCapacity) Fail("longer than the capacity", query);
  if (!query.empty() && (query.front() == ' ' || query.back() == ' ')) {
    Fail("leading or trailing blank", query);
  }
  for (std::size_t i = 0; i < query.size(); ++i) {
    const auto code = static_cast<unsigned char>(query[i]);
    if (code < 32) Fail("control character", query);
    if (code == 32 && query[i - 1] == ' ') Fail("two blanks in a row", query);
    if (code >= 'a' && code <= 'z') Fail("lower-case letter", query);
  }
}

void CheckClassification(std::string_view query) {
  const bool numeric = piro::IsNumeric(query);
  if (numeric != ExpectedNumeric(query)) Fail("IsNumeric verdict", query);
  const piro::QueryMode mode = piro::ClassifyQuery(query);
  piro::QueryMode expected = piro::QueryMode::NameSearch;
  if (numeric || ExpectedZipPlusFour(query)) {
    expected = piro::QueryMode::ZipSearch;
  } else if (query == "*") {
    expected = piro::QueryMode::ExportAll;
  } else if (ExpectedCharacters(query) == 2) {
    expected = piro::QueryMode::StateSearch;
  }
  if (mode != expected) Fail("ClassifyQuery mode", query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (arguments.size() == MaxArguments) break;
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  const piro::QueryBuffer built = piro::BuildQuery(std::span<const char* const>(argv));
  const std::string_view query = built.View();
  CheckShape(query);
  if (query != ExpectedQuery(arguments)) Fail("differs from the word rule", query);
  CheckClassification(query);

  // IsNumeric is also given raw text: blanks, signs and "$" in places that a
  // built query never holds them.
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (piro::IsNumeric(raw) != ExpectedNumeric(raw)) Fail("IsNumeric verdict on raw bytes", raw);
  return 0;
}
