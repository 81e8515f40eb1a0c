// Building the name matcher's tables once for a run, from the patterns of
// the name rules: the scans step through them for every record they hand
// on, so all the work that can be done before the scan is done here (the
// automaton composed over whole name bytes, expansions included, and the
// sieve it gives the scans). The ZIP matcher is search/ZipMatcher.cpp's.
#include "search/Matchers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace piro {

namespace {

struct RulePatterns {
  std::string_view Texts[NameRules::MaxPatterns];
  std::size_t Count = 0;

  std::span<const std::string_view> View() const { return {Texts, Count}; }
};

RulePatterns PatternsOf(const NameRules& rules) {
  RulePatterns patterns;
  for (; patterns.Count < rules.PatternCount(); ++patterns.Count)
    patterns.Texts[patterns.Count] = rules.Pattern(patterns.Count);
  return patterns;
}

}  // namespace

namespace {

// The pairs every name that matches holds, for the name pair index, which
// leaves out the same characters: those of every pattern, the long ones too
// (a full name may hold them); where they share none, each pattern's own.
// The pairs of `pattern` as the index takes them, in order, at most
// `Longest`; returns their count.
std::size_t PairsOfPattern(std::string_view pattern, std::uint16_t* pairs) {
  constexpr std::size_t Longest = NameRules::MaxPatternLength;
  char stripped[Longest];
  std::size_t length = 0;
  for (const char c : pattern.substr(0, Longest))
    if (!LeftOutOfNamePairs(c)) stripped[length++] = c;
  std::size_t count = 0;
  for (std::size_t k = 0; k + 1 < length; ++k)
    pairs[count++] = NamePairKey(static_cast<std::uint8_t>(stripped[k]),
                                 static_cast<std::uint8_t>(stripped[k + 1]));
  return count;
}

NameSieve PairsOfPatterns(std::span<const std::string_view> patterns) {
  NameSieve sieve;
  static_assert(NameMatcher::MaxQuery - 1 <= NameSieve::MaxQueryPairs);
  constexpr std::size_t Longest = NameRules::MaxPatternLength;
  std::uint16_t pairs[Longest];
  std::size_t pairCount = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::uint16_t own[Longest];
    const std::size_t ownCount = PairsOfPattern(patterns[i], own);
    if (i == 0) {
      std::copy(own, own + ownCount, pairs);
      pairCount = ownCount;
    } else {
      pairCount = static_cast<std::size_t>(std::remove_if(pairs, pairs + pairCount,
                                                          [&](std::uint16_t key) {
                                                            return std::find(own, own + ownCount,
                                                                             key) == own + ownCount;
                                                          }) -
                                           pairs);
    }
  }
  for (std::size_t i = 0; i < pairCount && sieve.QueryPairCount < NameSieve::MaxQueryPairs; ++i) {
    const std::uint16_t* const kept = sieve.QueryPairs;
    if (std::find(kept, kept + sieve.QueryPairCount, pairs[i]) == kept + sieve.QueryPairCount)
      sieve.QueryPairs[sieve.QueryPairCount++] = pairs[i];
  }
  // No pair shared: each pattern's first pairs, each once, make its
  // alternative (any of a name's pairs will do). A pattern without pairs
  // may lie anywhere, and so may the query when it has more patterns than
  // the sieve keeps apart.
  if (pairCount != 0 || patterns.size() > NameSieve::MaxAlternatives) return sieve;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::uint16_t own[Longest];
    const std::size_t ownCount = PairsOfPattern(patterns[i], own);
    if (ownCount == 0) return sieve;
    NameSieve::Alternative& alternative = sieve.Alternatives[i];
    for (std::size_t k = 0; k < ownCount && alternative.PairCount < NameSieve::AlternativePairs;
         ++k) {
      const std::uint16_t* const begin = alternative.Pairs;
      const std::uint16_t* const end = begin + alternative.PairCount;
      if (std::find(begin, end, own[k]) == end) alternative.Pairs[alternative.PairCount++] = own[k];
    }
  }
  sieve.AlternativeCount = static_cast<std::uint8_t>(patterns.size());
  return sieve;
}

}  // namespace

NameSieve PairSieveOf(const NameRules& rules) {
  return PairsOfPatterns(PatternsOf(rules).View());
}

NameMatcher::NameMatcher(const NameRules& rules, const NameSieve& pairs,
                         const ExpansionString* table) {
  RulePatterns patterns = PatternsOf(rules);
  if (rules.AutomatonDecides()) {
    Build(patterns.View(), rules.SkipsSeparators(), pairs, table, MaxLive, false);
    return;
  }
  // The rules judge every name let through: a pattern with a period (the
  // plain rule's, of a query with one) is cut after it, as few names hold
  // one at all.
  for (std::string_view& pattern : std::span(patterns.Texts, patterns.Count))
    if (const std::size_t period = pattern.find('.'); period != std::string_view::npos)
      pattern = pattern.substr(0, period + 1);
  Build(patterns.View(), rules.SkipsSeparators(), pairs, table, JudgedLive,
        rules.PlainWhenUnparted());
}

NameMatcher::NameMatcher(std::span<const std::string_view> patterns, bool loose,
                         const ExpansionString* table) {
  Build(patterns, loose, PairsOfPatterns(patterns), table, MaxLive, false);
}

namespace {

// The automaton over characters, before name bytes are composed of them.
// Live states are the prefixes of the patterns that hold no pattern (a
// trie); once one is held, the match stays found.
//
// Its rows are the first rows of the name automaton's own table: the
// entries of the bytes that stand for themselves are the same, and those
// of expansion codes, composed over rows of characters only (an expansion
// spells characters below FirstExpansionCode), are written over them
// afterwards.
struct CharAutomaton {
  // The trie's states before it is cut to NameMatcher::MaxLive (a state's
  // number and Held in a byte).
  static constexpr std::size_t MaxTrie = 127;
  static constexpr std::size_t MaxEdges = MaxTrie + NameRules::MaxPatterns;
  explicit CharAutomaton(NameMatcher::State (*rows)[256]) : Next(rows) {}
  // The live rows, then the accepting state's, which keeps it.
  NameMatcher::State (*Next)[256];
  std::size_t Live = 1;
  std::uint8_t Accept = 0;  // the accepting state: the number after the live ones
  // The trie's edges, listed from each state; an edge to Held goes to the
  // accepting state.
  std::uint8_t FirstEdge[MaxTrie];
  std::uint8_t NextEdge[MaxEdges];
  std::uint8_t EdgeChar[MaxEdges];
  std::uint8_t EdgeTo[MaxEdges];
  std::uint8_t Depth[MaxTrie];  // the length of a live state's text
  std::size_t Edges = 0;
  bool Holds = false;  // some pattern is in the trie
  // The characters where a live state's row may differ from the start
  // state's, 64 a word: those of its own edges, of its failure's and, read
  // loose, the separators. The name automaton composes expansions only
  // there; everywhere else a state walks an expansion as the start does.
  std::uint64_t Differs[NameMatcher::MaxLive][4];
  static constexpr std::uint8_t NoEdge = 0xFF;
  static constexpr std::uint8_t Held = MaxTrie;

  static void Mark(std::uint64_t* words, std::uint8_t c) {
    words[c / 64] |= std::uint64_t{1} << (c % 64);
  }

  std::uint8_t* EdgeOf(std::size_t s, std::uint8_t c) {
    for (std::uint8_t e = FirstEdge[s]; e != NoEdge; e = NextEdge[e])
      if (EdgeChar[e] == c) return &EdgeTo[e];
    return nullptr;
  }

  // The trie of the patterns, cut to `cut` characters; false when it takes
  // more than MaxTrie states.
  bool Trie(std::span<const std::string_view> patterns, std::size_t cut) {
    Live = 1;
    Edges = 0;
    Holds = false;
    FirstEdge[0] = NoEdge;
    for (const std::string_view pattern : patterns) {
      if (pattern.empty() || pattern.size() > NameMatcher::MaxQuery) continue;
      const std::string_view text = pattern.substr(0, cut);
      std::size_t s = 0;
      for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<std::uint8_t>(text[k]);
        std::uint8_t* edge = EdgeOf(s, c);
        if (edge != nullptr && *edge == Held) break;  // a shorter pattern is held already
        const bool last = k + 1 == text.size();
        Holds = Holds || last;
        if (edge == nullptr) {
          if (!last && Live == MaxTrie) return false;
          const auto e = static_cast<std::uint8_t>(Edges++);
          EdgeChar[e] = c;
          NextEdge[e] = FirstEdge[s];
          FirstEdge[s] = e;
          edge = &EdgeTo[e];
          *edge = Held;
          if (!last) {
            FirstEdge[Live] = NoEdge;
            Depth[Live] = static_cast<std::uint8_t>(k + 1);
            *edge = static_cast<std::uint8_t>(Live++);
          }
        } else if (last) {
          *edge = Held;  // what went on from here is held sooner now
        }
        if (last) break;
        s = *edge;
      }
    }
    Accept = static_cast<std::uint8_t>(Live);
    return true;
  }

  // The longest cut of the patterns whose trie keeps at most `most` live
  // states, from the trie as it is: cut to c characters, only the states
  // of texts shorter than c stay live.
  std::size_t CutWithin(std::size_t most) const {
    std::size_t ofDepth[NameMatcher::MaxQuery + 1] = {};
    for (std::size_t s = 1; s < Live; ++s) ++ofDepth[Depth[s]];
    std::size_t cut = 1;
    for (std::size_t live = 1 + ofDepth[1]; cut < NameMatcher::MaxQuery && live <= most;)
      live += ofDepth[++cut];
    return cut;
  }

  // The rows, breadth first: a state's row is that of the longest suffix
  // of its text that is a live state (its failure), with its own edges
  // over it; a state whose failure holds a pattern holds it too.
  // Separators, where the name is read without them, leave every state as
  // it is. The trie has been cut to NameMatcher::MaxLive live states.
  void Complete(bool skipSeparators) {
    std::uint8_t fail[NameMatcher::MaxLive] = {};
    std::memset(Differs[0], 0, sizeof Differs[0]);
    std::uint8_t queue[NameMatcher::MaxLive];
    bool queued[NameMatcher::MaxLive] = {true};
    std::size_t head = 0, tail = 0;
    queue[tail++] = 0;
    while (head < tail) {
      const std::uint8_t s = queue[head++];
      std::uint64_t* const differs = Differs[s];
      if (s == 0) {
        std::memset(Next[0], 0, sizeof Next[0]);
      } else {
        std::memcpy(Next[s], Next[fail[s]], sizeof Next[s]);
      }
      std::memcpy(differs, Differs[fail[s]], sizeof Differs[s]);
      if (skipSeparators)
        for (const char c : {' ', '-', '\'', ','}) {
          Next[s][static_cast<std::uint8_t>(c)] = s;
          if (s != 0) Mark(differs, static_cast<std::uint8_t>(c));
        }
      for (std::uint8_t e = FirstEdge[s]; e != NoEdge; e = NextEdge[e]) {
        const std::uint8_t c = EdgeChar[e];
        if (s != 0) Mark(differs, c);
        const std::uint8_t to = EdgeTo[e];
        if (to == Held) {
          Next[s][c] = Accept;
          continue;
        }
        const std::uint8_t other = s == 0 ? 0 : Next[fail[s]][c];
        if (other == Accept) {
          Next[s][c] = Accept;
          continue;
        }
        fail[to] = other;
        Next[s][c] = to;
        queued[to] = true;
        queue[tail++] = to;
      }
    }
    // A state no edge leads to any more (a pattern held before it) has a
    // row no one reads, but a row: all 0, which differs from the start's
    // at the start's own edges.
    for (std::size_t s = 0; s < Live; ++s) {
      if (queued[s]) continue;
      std::memset(Next[s], 0, sizeof Next[s]);
      std::memset(Differs[s], 0, sizeof Differs[s]);
      for (std::uint8_t e = FirstEdge[0]; e != NoEdge; e = NextEdge[e])
        Mark(Differs[s], EdgeChar[e]);
    }
    std::memset(Next[Accept], Accept, sizeof Next[Accept]);
  }
};

// 1 for the bytes that are separators.
constexpr auto SeparatorBytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (const char c : {' ', '-', '\'', ','}) bytes[static_cast<std::uint8_t>(c)] = 1;
  return bytes;
}();

}  // namespace

void NameMatcher::Build(std::span<const std::string_view> patterns, bool loose,
                        const NameSieve& pairs, const ExpansionString* table,
                        std::size_t liveStates, bool parts) {
  Bytes = pairs;

  // Patterns cut shorter still hold in every name the whole ones do: a
  // query with too many ways of reading it gets a coarser automaton.
  CharAutomaton automaton(Next);
  CharAutomaton* const chars = &automaton;
  std::size_t cut = MaxQuery;
  while (!chars->Trie(patterns, cut)) --cut;
  if (chars->Live > liveStates) {
    cut = std::min(cut, chars->CutWithin(liveStates));
    chars->Trie(patterns, cut);
  }
  Uncut = cut == MaxQuery;
  Whole = std::none_of(patterns.begin(), patterns.end(),
                       [](std::string_view p) { return p.size() > MaxQuery; });
  chars->Complete(loose);
  const std::size_t n = chars->Live;
  QueryFits = chars->Holds;
  if (!QueryFits) {
    // No name byte leaves the start state: one that is not the accepting
    // one tells every name's verdict.
    AcceptState = 1;
    return;
  }

  // A name byte stands for one character or for a whole expansion string.
  // From any state, the walk over an expansion's text is the start state's
  // unless its first character leads elsewhere than the start state's row
  // does (a few characters of each state), and even then it mostly meets
  // the start state's walk within a character or two, and is the same from
  // there on. The rows of the expansion codes are composed apart and only
  // then written over the character rows' own: every walk reads those as
  // they are, even over a table whose expansions spell other bytes (which
  // only tests make).
  std::uint8_t fromStart[ExpansionCount][ExpansionCapacity];
  std::uint8_t final[ExpansionCount];  // where the walk from the start state ends
  // The expansions by their first character, so that a state's own
  // characters (where its row is not the start state's) find theirs.
  constexpr std::uint8_t NoCode = 0xFF;
  std::uint8_t byFirst[256];
  std::memset(byFirst, NoCode, sizeof byFirst);
  std::uint8_t nextCode[ExpansionCount];
  bool anyEmpty = false;
  // One pass over the texts, which marks those that spell a separator
  // where Parted is to tell them (a lookup more a character).
  const auto walkFromStart = [&]<bool MarkParts>() {
    for (int code = ExpansionCount; code-- > 0;) {
      const ExpansionString& entry = table[code];
      std::uint8_t t = 0;
      std::uint8_t parted = 0;
      for (std::size_t i = 0; i < entry.Length; ++i) {
        const auto c = static_cast<std::uint8_t>(entry.Text[i]);
        if constexpr (MarkParts) parted |= SeparatorBytes[c];
        fromStart[code][i] = t = Next[t][c];
      }
      final[code] = t;
      if constexpr (MarkParts) Parts[FirstExpansionCode + code] = parted;
      if (entry.Length == 0) {
        anyEmpty = true;
        continue;
      }
      const auto first = static_cast<std::uint8_t>(entry.Text[0]);
      nextCode[code] = byFirst[first];
      byFirst[first] = static_cast<std::uint8_t>(code);
    }
  };
  if (parts) {
    walkFromStart.template operator()<true>();
    for (const char c : {' ', '-', '\'', ','}) Parts[static_cast<std::uint8_t>(c)] = 1;
    PartsKnown = true;
  } else {
    walkFromStart.template operator()<false>();
  }
  // Composed in the rows of the frozen copies, which are written only
  // after: no more memory touched.
  const auto composed = [&](std::size_t s) { return Next[n + 1 + s]; };
  for (std::size_t s = 0; s < n; ++s) {
    State* const row = composed(s);
    std::memcpy(row, final, sizeof final);
    for (int code = 0; code < ExpansionCount && anyEmpty; ++code)
      if (table[code].Length == 0) row[code] = static_cast<State>(s);
    if (s == 0) continue;
    for (int word = 0; word < 4; ++word)
      for (std::uint64_t bits = chars->Differs[s][word]; bits != 0; bits &= bits - 1) {
        const int c = word * 64 + __builtin_ctzll(bits);
        // The first step, the same for every expansion that begins with
        // c, leaves the start's walk, which the later ones may meet again.
        const State first = Next[s][c];
        if (first == Next[0][c]) continue;
        for (std::uint8_t code = byFirst[c]; code != NoCode; code = nextCode[code]) {
          const ExpansionString& entry = table[code];
          State t = first;
          for (std::size_t i = 1; i < entry.Length; ++i) {
            t = Next[t][static_cast<std::uint8_t>(entry.Text[i])];
            if (t == fromStart[code][i]) {
              t = final[code];
              break;
            }
          }
          row[code] = t;
        }
      }
  }
  for (std::size_t s = 0; s < n; ++s)
    std::memcpy(Next[s] + FirstExpansionCode, composed(s), ExpansionCount);
  // The accepting state keeps whatever follows.
  std::memset(Next[n] + FirstExpansionCode, static_cast<int>(n), ExpansionCount);
  // The end of a name: found stays found, anything else freezes.
  for (std::size_t s = 0; s < n; ++s) {
    const auto frozen = static_cast<State>(n + 1 + s);
    std::memset(Next[frozen], frozen, sizeof Next[frozen]);
    Next[s][0] = frozen;
  }
  Next[n][0] = static_cast<State>(n);
  AcceptState = static_cast<State>(n);
  // The name's own 0 leaves the start state too, for the frozen copy; it
  // begins nothing.
  // The sieve: a byte that holds a whole pattern alone is what the block
  // filter of a query without pairs looks for; a byte that only begins one
  // means the query has pairs, and the name pair index is the better sieve.
  const auto leaveStart = [&](int byte) {
    const State after = Next[0][byte];
    Begins[byte] = after != 0;
    if (after == AcceptState) {
      Bytes.Whole.Add(static_cast<std::uint8_t>(byte));
    } else if (after != 0) {
      Bytes.HasPairs = true;
    }
  };
  // Below the expansion codes only the start's own edges leave it.
  for (std::uint8_t e = chars->FirstEdge[0]; e != CharAutomaton::NoEdge; e = chars->NextEdge[e])
    if (chars->EdgeChar[e] != 0 && chars->EdgeChar[e] < FirstExpansionCode)
      leaveStart(chars->EdgeChar[e]);
  // From the expansion codes on, a loop without branches first, which the
  // compiler makes wide: few of these bytes leave the start state, and
  // fewer still hold a pattern alone.
  const State accept = AcceptState;
  const State* const after = Next[0];
  std::uint8_t* const begins = Begins;
  std::uint8_t anyWhole = 0;
  std::uint8_t anyPairs = 0;
  for (int byte = FirstExpansionCode; byte < 256; ++byte) {
    const State to = after[byte];
    begins[byte] = to != 0;
    anyWhole |= to == accept;
    anyPairs |= (to != 0) & (to != accept);
  }
  for (int byte = FirstExpansionCode; byte < 256 && anyWhole; ++byte)
    if (Next[0][byte] == AcceptState) Bytes.Whole.Add(static_cast<std::uint8_t>(byte));
  Bytes.HasPairs = Bytes.HasPairs || anyPairs;
  Pairs = Bytes.HasPairs;
}

void NameMatcher::SieveNames() {
  // A name that matches leaves the start state for the last time on some
  // byte; unless that byte takes it to the accepting state at once, the
  // next byte takes it on to a state that is neither the start nor a
  // frozen one (the name's 0 freezes). So the states one byte from the
  // start are all there is to look at, and most queries have one or two.
  bool seen[2 * MaxLive + 1] = {};
  for (int byte = 1; byte < 256; ++byte) {
    const State after = Next[0][byte];
    if (after == 0 || after == AcceptState) continue;
    Bytes.Begins.Add(static_cast<std::uint8_t>(byte));
    if (seen[after]) continue;
    seen[after] = true;
    for (int on = 1; on < 256; ++on)
      if (Next[after][on] != 0) Bytes.Follows.Add(static_cast<std::uint8_t>(on));
  }
  Bytes.NamesSieved = true;
}

}  // namespace piro
