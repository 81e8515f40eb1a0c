// The searches held to the reference over queries made from the real
// names (tests/search/GeneratedQueries.h): what a pipe gets, line for line,
// through the block scan and the portable one by turns, and the highlight
// of every line. The records are decoded once; each query then costs the
// reference its rules alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Run.h"
#include "search/Matchers.h"
#include "search/NameRules.h"
#include "tests/search/GeneratedQueries.h"
#include "tests/support/HighlightConsole.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "zipdb/BlockSkips.h"
#include "zipdb/Database.h"
#include "zipdb/DenseNames.h"

namespace piro::testing {
namespace {

// The lines as HighlightConsole keeps them, or the closing line.
std::string MarkedText(const ReferenceResult& result) {
  std::string text;
  for (const ReferenceLine& line : result.Lines)
    text += HighlightConsole::Mark(line.View(), line.From, line.Count);
  return result.Lines.empty() ? result.Closing + "\n" : text;
}

// `queries` as typed; `queryText`: the text a run makes of each.
template <typename QueryTextOfQuery>
void ExpectTheReferenceLines(const std::vector<std::string>& queries, QueryTextOfQuery queryText) {
  static const std::vector<DecodedRecord> records = DecodeRecords(BuiltDatabase());
  DatabaseView portable = BuiltDatabase();
  portable.PortableScanOnly = true;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::string& query = queries[i];
    const DatabaseView& view = i % 2 == 0 ? BuiltDatabase() : portable;
    const ReferenceResult expected = ReferenceResultOf(records, queryText(query));
    EXPECT_EQ(FirstDifference(PlainOutput(view, {query.c_str()}), PipeText(expected)), "")
        << "piro " << query << (i % 2 == 0 ? "" : " (portable scan)");
    HighlightConsole con;
    piro::Run(std::vector<const char*>{query.c_str()}, con, view);
    EXPECT_EQ(FirstDifference(con.Text(), MarkedText(expected)), "")
        << "piro " << query << ", highlight" << (i % 2 == 0 ? "" : " (portable scan)");
  }
}

TEST(GeneratedQueries, PipesGetTheLinesOfTheReferenceAndTheHighlightsAreItsToo) {
  std::vector<std::string> queries = GeneratedQueries(DecodeRecords(BuiltDatabase()), 200, 1);
  ASSERT_FALSE(queries.empty());
  std::erase_if(queries, [](const std::string& query) { return query.size() < 3; });
  ExpectTheReferenceLines(queries, QueryTextOf);
}

// Queries at the edges of the rules: separators and periods alone or
// doubled, a state at the end with nothing or a code before it, the
// state's name as part of a longer one, phrases and their short forms,
// letters of two and three bytes and bytes that are no UTF-8, ZIP+4
// look-alikes, and full names matched only where the shown name is cut
// (ale: nothing of it shown, nothing bright).
TEST(GeneratedQueries, AwkwardQueriesGiveTheLinesOfTheReference) {
  const std::vector<std::string> queries = {
      ".",
      "..",
      "...",
      "-",
      "---",
      "' '",
      ",,,",
      "o'",
      "o'f",
      "st.",
      "st. ",
      "ft.",
      "st.louis",
      "saintlouis",
      "stlouis",
      "saint-louis",
      "e st louis",
      "sta",
      "air force base",
      "afb",
      "fort",
      "mount st helens",
      "dekalb jct",
      "de kalb junction",
      "s",
      "n y",
      "a a",
      "ville",
      ", oregon",
      ",oregon",
      "portland,",
      "portland ,",
      "portland, ",
      "portland or or",
      "or portland",
      "a, ga",
      "ga ga",
      "x, kansas",
      "x, arkansas",
      "new york ny",
      "new york, new york",
      "washington, dc",
      "washington dc",
      "kansas city, mo",
      "kansas city mo",
      "kansas city, missouri",
      "kansas city, ks",
      "truth or consequences, new mexico",
      "yellowstone natl park",
      "yellowstone national pk, wy",
      "consequences",
      "dale",
      "ale",
      "ica",
      "america",
      "national",
      "\xC3\xB8\xC3\xB8",
      "a\xC3\xB8",
      "\xC3\xB8",
      "\xE2\x82\xAC",
      "\xE2\x82\xAC\xE2\x82\xAC",
      "a\x80",
      "\xff\xfe",
      "\xc3\xc3",
      "\xc3",
      "97604-1234 ",
      "+97604-1234",
      "-976041234",
      "000000000",
      "97604 12345",
      "97604-12a4",
      "12 34",
      "97604--1234",
      std::string(300, 'a'),
      "st " + std::string(250, 'x'),
      "st st st st st st st st st st st st st st st st st st st st st st st st st st",
  };
  // As BuildQuery makes the text: a to z upper-cased, runs of blanks one
  // blank, none at the ends, 255 characters at most.
  ExpectTheReferenceLines(queries, [](const std::string& typed) {
    std::string text;
    for (char c : typed) {
      if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
      text += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (text.size() > 255) text.resize(255);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  });
}

// Queries whose name pairs let through a good share of the blocks, which
// the block scan reads a block at a time (ReadsDenseNames): words that
// thousands of names hold, of whose names many have separators and hold
// them as typed, or only across a separator, or only loosely, and queries
// that are no single word as typed. Each on the block scan, then on the
// portable one.
TEST(GeneratedQueries, DenseQueriesGiveTheLinesOfTheReference) {
  std::vector<std::string> queries;
  for (const char* query : {"ill", "ton", "ville", "ell", "lle", "est", "mill", "spring", "il l",
                            "t-on", "saint", "vill e"}) {
    const NameRules rules(QueryTextOf(query));
    EXPECT_EQ(ReadsDenseNames(BlockSkipsFor(PairSieveOf(rules), BuiltDatabase()), BuiltDatabase()),
              PIRO_BLOCK_SCAN == 1)
        << query;
    queries.insert(queries.end(), 2, query);
  }
  ExpectTheReferenceLines(queries, QueryTextOf);
}

}  // namespace
}  // namespace piro::testing
