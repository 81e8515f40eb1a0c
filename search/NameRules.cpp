// The name rules on decoded text, and the ways of reading a query they
// stand on.
#include "search/NameRules.h"

#include <array>
#include <cstring>

#include "zipdb/StateTable.h"

namespace piro {

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t WordsIn(std::string_view phrase) {
  return 1 + static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' '));
}

// Whether `text` from `at` on begins with the whole words of `phrase`.
bool BeginsWithWords(std::string_view text, std::size_t at, std::string_view phrase) {
  return text.substr(at, phrase.size()) == phrase &&
         (at + phrase.size() == text.size() || text[at + phrase.size()] == ' ');
}

// The query before `end`, as a query of its own: no blank at its end.
std::string_view Before(std::string_view text, std::size_t end) {
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// IsNameSeparator, a lookup a character.
constexpr auto SeparatorChars = [] {
  std::array<bool, 256> separators{};
  for (int c = 0; c < 256; ++c)
    separators[static_cast<std::size_t>(c)] = IsNameSeparator(static_cast<char>(c));
  return separators;
}();

}  // namespace

// A name as the rules read it: canon(name), every run of separators one
// blank, and strip(name), the separators left out, each character with its
// place in the name and, for strip(name), whether a name word begins or
// ends there.
struct NameRules::Prepared {
  std::string_view Text;
  char Canon[MaxText];
  std::uint8_t CanonAt[MaxText];
  std::size_t CanonLength = 0;
  char Strip[MaxText];
  std::uint8_t StripAt[MaxText];
  bool Starts[MaxText];
  bool Ends[MaxText];
  std::size_t StripLength = 0;

  explicit Prepared(std::string_view text) : Text(text.substr(0, MaxText)) {
    bool afterSeparator = true;  // a name's start is a word's
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const char c = Text[i];
      if (SeparatorChars[static_cast<std::uint8_t>(c)]) {
        if (!afterSeparator) {
          Ends[StripLength - 1] = true;
        } else if (CanonLength != 0) {
          continue;  // one blank of canon(name) for the run
        }
        Canon[CanonLength] = ' ';
        CanonAt[CanonLength++] = static_cast<std::uint8_t>(i);
        afterSeparator = true;
        continue;
      }
      Canon[CanonLength] = c;
      CanonAt[CanonLength++] = static_cast<std::uint8_t>(i);
      Strip[StripLength] = c;
      StripAt[StripLength] = static_cast<std::uint8_t>(i);
      Starts[StripLength] = afterSeparator;
      Ends[StripLength] = false;
      ++StripLength;
      afterSeparator = false;
    }
    if (!afterSeparator) Ends[StripLength - 1] = true;
  }
  bool CanonWordStart(std::size_t at) const { return at == 0 || Canon[at - 1] == ' '; }
  bool CanonWordEnd(std::size_t at) const { return at == CanonLength || Canon[at] == ' '; }
};

namespace {

constexpr std::ptrdiff_t NoMatch = -1;

}  // namespace

NameRules::NameRules(std::string_view queryText) {
  ReadForm(queryText, WholeLoose, Whole);
  Decided = PlainOnly() || (queryText.size() == 1 && Whole.WordCount == 1);
  OneWord = Whole.WordCount == 1 && Whole.Count(0) == 1 && Whole.Of(0)->Text() == queryText;
  AddPatterns(Whole);
  if (Whole.WordCount < 2) return;

  // City with state: a comma and a state's name, or a state's code as the
  // last word.
  std::string_view part;
  const bool comma = queryText.find(',') != std::string_view::npos;
  for (std::uint8_t s = 1; s <= StateCount && StateIndex == 0 && comma; ++s) {
    const std::string_view name = StateNames[s];
    if (name.empty() || queryText.size() <= name.size()) continue;
    const std::size_t at = queryText.size() - name.size();
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = queryText[at + i] == Upper(name[i]);
    if (!same) continue;
    std::size_t comma = at;
    while (comma > 0 && queryText[comma - 1] == ' ') --comma;
    if (comma == 0 || queryText[comma - 1] != ',') continue;
    part = Before(queryText, comma - 1);
    StateIndex = s;
  }
  if (StateIndex == 0) {
    const std::string_view last = Whole.Of(Whole.WordCount - 1)->Text();
    const int code = last.size() == StateCodeCapacity ? StateIndexOfCode(last) : 0;
    if (code > 0) {
      // The last word of the loose query began where the last run of other
      // characters than separators (periods among them) begins.
      std::size_t end = queryText.size();
      while (end > 0 && (IsNameSeparator(queryText[end - 1]) || queryText[end - 1] == '.')) --end;
      while (end > 0 && !IsNameSeparator(queryText[end - 1])) --end;
      part = Before(queryText, end);
      StateIndex = static_cast<std::uint8_t>(code);
    }
  }
  if (StateIndex == 0) return;
  ReadForm(part, PartLoose, Part);
  // The loose query has a word before the state's, so the part has one too.
  AddPatterns(Part);
}

void NameRules::ReadForm(std::string_view plain, char* loose, Form& form) {
  form.Plain = plain;
  std::size_t length = 0;
  bool gap = false;
  for (const char c : plain) {
    if (c == '.') continue;
    if (IsNameSeparator(c)) {
      gap = length > 0;
      continue;
    }
    if (gap) loose[length++] = ' ';
    gap = false;
    loose[length++] = c;
  }
  const std::string_view text(loose, length);
  for (std::size_t start = 0; start < length && form.WordCount < MaxWords;) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = length;
    const std::string_view word = text.substr(start, end - start);
    const std::size_t i = form.WordCount++;
    std::size_t count = 0;
    Option* const options = form.Options + form.First[i];
    const auto add = [&](std::string_view stands, std::size_t words, bool replaced) {
      if (count < MaxOptions)
        options[count++] = {stands.data(), static_cast<std::uint8_t>(stands.size()),
                            static_cast<std::uint8_t>(words), replaced};
    };
    add(word, 1, false);
    // Most forms begin otherwise than the word: one test each, before any
    // comparison of texts.
    for (const Abbreviation& a : AbbreviationTable) {
      if (a.ShortForm[0] == word[0] && a.ShortForm == word) add(a.Words, 1, true);
      if (a.Words[0] == word[0] && BeginsWithWords(text, start, a.Words))
        add(a.ShortForm, WordsIn(a.Words), true);
    }
    form.First[i + 1] = static_cast<std::uint16_t>(form.First[i] + count);
    for (std::size_t o = 0; o < count && i == 0; ++o) {
      const auto c = static_cast<std::uint8_t>(options[o].Chars[0]);
      form.Begins[c / 64] |= std::uint64_t{1} << (c % 64);
    }
    start = end + 1;
  }
}

void NameRules::AddPattern(std::string_view text) {
  if (Patterns == MaxPatterns) return;
  char* const out = PatternText + PatternStarts[Patterns];
  std::size_t length = 0;
  for (const char c : text) {
    if (length == MaxPatternLength) break;
    if (!SkipsSeparators() || !IsNameSeparator(c)) out[length++] = c;
  }
  ++Patterns;
  PatternStarts[Patterns] = static_cast<std::uint16_t>(PatternStarts[Patterns - 1] + length);
}

void NameRules::AddPatterns(Form& form) {
  // MaxPatterns leaves room for every pattern of both forms.
  form.PatternFrom = Patterns;
  if (form.WordCount == 0) {
    AddPattern(form.Plain);
    form.PatternTo = Patterns;
    return;
  }
  // Every way of reading the query begins with one of the first word's
  // options. The ways are followed word by word, each option of a word a
  // way of its own, as long as there is room for them all; a way with no
  // room to part ends with what every option of its next word begins with
  // (SAINT and ST: S). A short pattern lets through many names to judge,
  // and a pair that every pattern holds narrows the blocks read.
  struct Way {
    char Text[MaxPatternLength];
    std::size_t Length = 0;
    std::size_t Word = 0;  // the first word not read yet
    bool Ended = false;

    void Append(std::string_view part) {
      for (const char c : part)
        if (Length < MaxPatternLength && c != ' ') Text[Length++] = c;
    }
  };
  Way ways[MaxWays];
  std::size_t count = 0;
  for (std::size_t o = 0; o < form.Count(0); ++o) {
    const Option& first = form.Of(0)[o];
    ways[count].Append(first.Text());
    ways[count++].Word = first.Words;
  }
  for (std::size_t i = 0; i < count; ++i) {
    Way& way = ways[i];
    while (way.Word < form.WordCount && !way.Ended) {
      const std::size_t w = way.Word;
      const std::size_t options = form.Count(w);
      if (options == 1 || count + options - 1 <= MaxWays) {
        // The other options part from here as ways of their own, read on
        // in their turn.
        for (std::size_t o = 1; o < options; ++o) {
          ways[count] = way;
          ways[count].Append(form.Of(w)[o].Text());
          ways[count++].Word = w + form.Of(w)[o].Words;
        }
        way.Append(form.Of(w)->Text());
        way.Word = w + form.Of(w)->Words;
        continue;
      }
      std::string_view common = form.Of(w)->Text();
      for (std::size_t k = 1; k < options; ++k) {
        const std::string_view other = form.Of(w)[k].Text();
        std::size_t same = 0;
        while (same < common.size() && same < other.size() && common[same] == other[same]) ++same;
        common = common.substr(0, same);
      }
      way.Append(common);
      way.Ended = true;
    }
  }
  for (std::size_t i = 0; i < count; ++i) AddPattern({ways[i].Text, ways[i].Length});
  // The plain rule, where a period keeps its text from the loose one's.
  if (form.Plain.find('.') != std::string_view::npos) AddPattern(form.Plain);
  form.PatternTo = Patterns;
}

namespace {

// The furthest end in canon(name) of the words of `form` from word `w`
// matched from `at` on, separators alike, an abbreviation's other form on
// whole name words only; NoMatch when they do not match there.
template <typename Form, typename Name>
std::ptrdiff_t MatchCanon(const Form& form, const Name& name, std::size_t w, std::size_t at) {
  std::ptrdiff_t best = NoMatch;
  for (std::size_t o = 0; o < form.Count(w); ++o) {
    const auto& option = form.Of(w)[o];
    const std::size_t end = at + option.Length;
    if (end > name.CanonLength || name.Canon[at] != option.Chars[0] ||
        std::memcmp(name.Canon + at, option.Chars, option.Length) != 0)
      continue;
    if (option.Replaced && !(name.CanonWordStart(at) && name.CanonWordEnd(end))) continue;
    const std::size_t next = w + option.Words;
    if (next == form.WordCount) {
      best = std::max(best, static_cast<std::ptrdiff_t>(end));
    } else if (end < name.CanonLength && name.Canon[end] == ' ') {
      best = std::max(best, MatchCanon(form, name, next, end + 1));
    }
  }
  return best;
}

// The same in strip(name), separators left out of both: words joined or
// split.
template <typename Form, typename Name>
std::ptrdiff_t MatchStrip(const Form& form, const Name& name, std::size_t w, std::size_t at) {
  std::ptrdiff_t best = NoMatch;
  for (std::size_t o = 0; o < form.Count(w); ++o) {
    const auto& option = form.Of(w)[o];
    std::size_t end = at;
    bool same = true;
    for (const char c : option.Text()) {
      if (c == ' ') continue;
      if (end == name.StripLength || name.Strip[end] != c) {
        same = false;
        break;
      }
      ++end;
    }
    if (!same || end == at) continue;
    if (option.Replaced && !(name.Starts[at] && name.Ends[end - 1])) continue;
    const std::size_t next = w + option.Words;
    best = std::max(best, next == form.WordCount ? static_cast<std::ptrdiff_t>(end)
                                                 : MatchStrip(form, name, next, end));
  }
  return best;
}

}  // namespace

void NameRules::Offer(const Form& form, const Prepared& name, Candidate& best) const {
  if (form.WordCount == 0) return;
  // With a state, most names the automaton lets through hold a pattern of
  // the other form. Without one, the names judged are nearly all those it
  // found one of this form's in: the test would only say so again.
  if (StateIndex != 0) {
    const std::string_view stripped(name.Strip, name.StripLength);
    bool holds = false;
    for (std::size_t i = form.PatternFrom; i < form.PatternTo && !holds; ++i)
      holds = stripped.find(Pattern(i)) != std::string_view::npos;
    if (!holds) return;
  }
  for (std::size_t at = 0; at < name.StripLength && !best.Settled(); ++at) {
    if (!name.Starts[at] || !form.MayBeginAt(name.Strip[at])) continue;
    const std::ptrdiff_t end = MatchStrip(form, name, 0, at);
    if (end != NoMatch) best.Offer(name.StripAt[at], name.StripAt[end - 1] + 1u);
  }
  // From a name word's start, strip(name) matches whatever canon(name)
  // does, as far at least: canon(name) is read only inside words.
  for (std::size_t at = 1; at < name.CanonLength && !best.Settled(); ++at) {
    if (!form.MayBeginAt(name.Canon[at]) || name.CanonWordStart(at)) continue;
    const std::ptrdiff_t end = MatchCanon(form, name, 0, at);
    if (end != NoMatch) best.Offer(name.CanonAt[at], name.CanonAt[end - 1] + 1u);
  }
}

bool NameRules::Find(const Prepared& name, bool inState, bool spans, NameVerdict& verdict) const {
  // The plain rule's match, where there is one, is the one shown.
  const std::size_t plain =
      Whole.Plain.empty() ? std::string_view::npos : name.Text.find(Whole.Plain);
  if (plain != std::string_view::npos) {
    verdict = {true,
               {static_cast<std::uint8_t>(plain), static_cast<std::uint8_t>(Whole.Plain.size())}};
    return true;
  }
  Candidate best;
  best.AnyWillDo = !spans;
  Offer(Whole, name, best);
  if (inState && StateIndex != 0 && !best.Settled()) {
    const std::size_t at = Part.Plain.empty() ? std::string_view::npos : name.Text.find(Part.Plain);
    if (at != std::string_view::npos) best.Offer(at, at + Part.Plain.size());
    Offer(Part, name, best);
  }
  if (!best.Found) return false;
  verdict = {
      true,
      {static_cast<std::uint8_t>(best.From), static_cast<std::uint8_t>(best.End - best.From)}};
  return true;
}

namespace {

// The part of the shown name that shows the characters `from` to `end` of
// the full name: the words kept are the same characters, an abbreviated
// word or phrase is its whole short form, and what was cut off is nothing.
NameSpan ShownPart(std::string_view full, std::string_view shown, std::size_t from,
                   std::size_t end) {
  std::size_t low = std::string_view::npos, high = 0;
  const auto mark = [&](std::size_t f, std::size_t fEnd, std::size_t s, std::size_t sEnd) {
    if (fEnd <= from || f >= end || s >= sEnd) return;
    low = std::min(low, s);
    high = std::max(high, sEnd);
  };
  std::size_t f = 0, s = 0;  // where the next words begin
  while (f < full.size() && s < shown.size()) {
    const std::size_t fEnd = std::min(full.find(' ', f), full.size());
    const std::size_t sEnd = std::min(shown.find(' ', s), shown.size());
    const std::string_view fullWord = full.substr(f, fEnd - f);
    const std::string_view shownWord = shown.substr(s, sEnd - s);
    std::size_t taken = fEnd;  // the end of the full name's part shown by the word
    if (fullWord == shownWord) {
      for (std::size_t i = 0; i < fullWord.size(); ++i) mark(f + i, f + i + 1, s + i, s + i + 1);
    } else {
      const Abbreviation* found = nullptr;
      for (const Abbreviation& a : AbbreviationTable)
        if (a.ShortForm == shownWord && BeginsWithWords(full, f, a.Words)) found = &a;
      if (found == nullptr) {
        // Cut off within the word: its first characters stay.
        for (std::size_t i = 0;
             i < shownWord.size() && i < fullWord.size() && shownWord[i] == fullWord[i]; ++i)
          mark(f + i, f + i + 1, s + i, s + i + 1);
        break;
      }
      taken = f + found->Words.size();
      mark(f, taken, s, sEnd);
    }
    if (taken < full.size() && sEnd < shown.size()) mark(taken, taken + 1, sEnd, sEnd + 1);
    f = taken + 1;
    s = sEnd + 1;
  }
  if (low == std::string_view::npos) return {};
  return {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high - low)};
}

}  // namespace

bool NameRules::MayMatch(std::string_view text) const {
  char kept[MaxText];
  std::size_t length = 0;
  for (const char c : text.substr(0, MaxText))
    if (!SkipsSeparators() || !IsNameSeparator(c)) kept[length++] = c;
  const std::string_view held(kept, length);
  for (std::size_t i = 0; i < Patterns; ++i)
    if (held.find(Pattern(i)) != std::string_view::npos) return true;
  return false;
}

void NameRules::JudgeOne(const Prepared& shown, const Prepared* full, bool inState, bool spans,
                         NameVerdict& verdict) const {
  verdict = {};
  if (Find(shown, inState, spans, verdict) || full == nullptr) return;
  NameVerdict onFull;
  if (!Find(*full, inState, spans, onFull)) return;
  verdict.Matched = true;
  if (spans)
    verdict.Span = ShownPart(full->Text, shown.Text, onFull.Span.From,
                             std::size_t{onFull.Span.From} + onFull.Span.Count);
}

void NameRules::Judge(std::string_view shown, std::string_view full, NameVerdict& anyState,
                      NameVerdict* inState, bool spans) const {
  // The plain rule's match comes first, for records of any state.
  const std::size_t plain = Whole.Plain.empty() ? std::string_view::npos : shown.find(Whole.Plain);
  if (plain != std::string_view::npos && plain < NameCapacity) {
    anyState = {true,
                {static_cast<std::uint8_t>(plain),
                 static_cast<std::uint8_t>(std::min(Whole.Plain.size(), NameCapacity))}};
    if (inState != nullptr) *inState = anyState;
    return;
  }
  const Prepared shownName(shown);
  const Prepared fullName(full);
  const Prepared* const fullOne = full.empty() ? nullptr : &fullName;
  JudgeOne(shownName, fullOne, false, spans, anyState);
  if (inState == nullptr) return;
  if (StateIndex == 0) {
    *inState = anyState;
    return;
  }
  JudgeOne(shownName, fullOne, true, spans, *inState);
}

}  // namespace piro
