// The rules by which a place name matches a name query, worked on decoded
// text: the query as typed (the plain rule), its separators taken alike, its
// words joined or split from a name word's start, the postal abbreviations
// of zipdb/Abbreviations.h for whole words, a state at its end, and the full
// name of a place whose name was shortened. The automaton of
// search/Matchers.h turns down, straight from the packed bytes, the names
// none of this can match; the few it lets through are judged here, and so
// is where the highlight of their line lies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/ResultLines.h"
#include "run/RunState.h"
#include "zipdb/Abbreviations.h"
#include "zipdb/Database.h"

namespace piro {

// Whether a name matches, and the part of it its line shows in high
// intensity.
struct NameVerdict {
  bool Matched = false;
  NameSpan Span;
};

// The ways a query word may stand in a name: kept, each phrase it is the
// abbreviation of, and each phrase beginning with it shortened.
constexpr std::size_t AbbreviationOptions(std::string_view word) {
  std::size_t count = 1;
  for (const Abbreviation& a : AbbreviationTable)
    count += (a.ShortForm == word) + (a.Words.substr(0, a.Words.find(' ')) == word);
  return count;
}

class NameRules {
 public:
  // The longest text judged: a full name (longer ones are judged by their
  // first MaxText characters).
  static constexpr std::size_t MaxText = 64;
  static constexpr std::size_t MaxWords = QueryCapacity / 2 + 1;
  // The longest pattern: no text judged has more characters, and one cut
  // to this many only lets more texts through.
  static constexpr std::size_t MaxPatternLength = MaxText;
  // The most options of one query word (AbbreviationOptions).
  static constexpr std::size_t MaxOptions = [] {
    std::size_t most = 1;
    for (const Abbreviation& a : AbbreviationTable)
      most = std::max({most, AbbreviationOptions(a.ShortForm),
                       AbbreviationOptions(a.Words.substr(0, a.Words.find(' ')))});
    return most;
  }();
  // The most ways of reading a form that are followed to their patterns.
  static constexpr std::size_t MaxWays = MaxOptions + 1;
  // Texts one of which strip(name) holds for every name that matches
  // (separators left out): the first words of each way of reading the
  // query, and the plain text where the loose one differs from it.
  static constexpr std::size_t MaxPatterns = 2 * (MaxWays + 1);

  explicit NameRules(std::string_view queryText);

  // Only the plain rule: the query holds nothing but periods and separators.
  bool PlainOnly() const { return Whole.WordCount == 0; }
  // The state of a query that ends in one (city with state), or 0.
  std::uint8_t State() const { return StateIndex; }
  // Whether a name that the automaton lets through matches without more
  // ado, and by the plain rule: only the plain rule applies, or the query
  // is one byte that no other rule reads otherwise.
  bool AutomatonDecides() const { return Decided; }
  // Whether the query is one word that stands for itself alone, as typed:
  // then strip(name) is the name itself for a name without separators,
  // and one that holds the query matches by the plain rule.
  bool PlainWhenUnparted() const { return OneWord; }

  std::size_t PatternCount() const { return Patterns; }
  std::string_view Pattern(std::size_t i) const {
    return {PatternText + PatternStarts[i],
            static_cast<std::size_t>(PatternStarts[i + 1] - PatternStarts[i])};
  }
  // Whether the patterns are read with separators left out of the name.
  bool SkipsSeparators() const { return !PlainOnly(); }

  // Whether a text can match at all: it holds a pattern, separators left
  // out where they are. Much cheaper than judging it.
  bool MayMatch(std::string_view text) const;

  // Judges a name as shown, and its full name where it has one (else
  // empty): for records of any state and, unless `inState` is null, for
  // records of State(). Without `spans`, where the lines show no
  // highlight (a pipe, a file), a verdict's span is any match's.
  void Judge(std::string_view shown, std::string_view full, NameVerdict& anyState,
             NameVerdict* inState, bool spans = true) const;

 private:
  // Plain data, so that the rows of options cost nothing until filled.
  struct Option {
    const char* Chars;  // what stands in the name: words, single blanks
    std::uint8_t Length;
    std::uint8_t Words;  // the query words it stands for
    bool Replaced;       // an abbreviation's other form: whole name words only

    std::string_view Text() const { return {Chars, Length}; }
  };
  // A query read by the rules: its text for the plain rule, and its loose
  // words with what each may stand for.
  // The options of the words one after the other: only what a query uses
  // is touched.
  struct Form {
    std::string_view Plain;
    std::size_t WordCount = 0;
    // Its patterns: strip(name) holds one of them wherever the form's loose
    // words match.
    std::size_t PatternFrom = 0;
    std::size_t PatternTo = 0;
    std::uint16_t First[MaxWords + 1] = {0};  // word w's options from First[w] on
    // The characters a match can begin with, 64 a word: the first of each
    // option of the first word. Most places of a name begin none.
    std::uint64_t Begins[4] = {0};
    Option Options[MaxWords * MaxOptions];

    bool MayBeginAt(char c) const {
      const auto b = static_cast<std::uint8_t>(c);
      return (Begins[b / 64] >> (b % 64) & 1) != 0;
    }

    std::size_t Count(std::size_t w) const { return First[w + 1] - First[w]; }
    const Option* Of(std::size_t w) const { return Options + First[w]; }
  };
  struct Candidate {
    std::size_t From = 0, End = 0;
    bool Found = false;
    bool AnyWillDo = false;  // the first match found is the answer
    void Offer(std::size_t from, std::size_t end) {
      if (!Found || from < From || (from == From && end > End)) {
        From = from;
        End = end;
        Found = true;
      }
    }
    bool Settled() const { return Found && AnyWillDo; }
  };
  struct Prepared;

  static void ReadForm(std::string_view plain, char* loose, Form& form);
  void AddPatterns(Form& form);
  void AddPattern(std::string_view text);
  void Offer(const Form& form, const Prepared& name, Candidate& best) const;
  bool Find(const Prepared& name, bool inState, bool spans, NameVerdict& verdict) const;
  void JudgeOne(const Prepared& shown, const Prepared* full, bool inState, bool spans,
                NameVerdict& verdict) const;

  // The small fields first and the forms last: a query touches the first
  // pages of this only.
  std::uint8_t StateIndex = 0;
  bool Decided = false;
  bool OneWord = false;
  std::size_t Patterns = 0;
  std::uint16_t PatternStarts[MaxPatterns + 1] = {0};
  char PatternText[MaxPatterns * MaxPatternLength];
  char WholeLoose[QueryCapacity];
  char PartLoose[QueryCapacity];
  Form Whole;
  Form Part;  // the query before its state, when State() is not 0
};

}  // namespace piro
