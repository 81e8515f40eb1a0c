// The searches, over the block scan and over the portable scan, against the
// reference search over the record cursor: over the built database and over
// fixtures, every run must look exactly the same, progress lines,
// highlights, pauses and early ends included; and the match rules against
// plain searches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/PlainConsole.h"
#include "driver/Run.h"
#include "search/Matchers.h"
#include "tests/search/GeneratedQueries.h"
#include "tests/support/ExpansionCodes.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "tests/support/VirtualConsole.h"
#include "zipdb/Database.h"
#include "zipdb/StateTable.h"

namespace piro::testing {
namespace {

struct Outcome {
  std::string Transcript;
  std::vector<std::string> Screen;
  std::vector<std::string> Bright;
  int KeysLeft;
};

// A screen with a keyboard whose keys arrive at fixed points of the output,
// so that keys are drained during the scan and answer prompts alike.
Outcome RunOn(const DatabaseView& view, const std::vector<const char*>& arguments, bool screen,
              SearchEntry search) {
  VirtualConsole con(80, 25, screen, screen);
  if (screen) {
    con.QueueKeysAfterLine(27, {' '});
    con.QueueKeysAfterLine(40, {'x', ' '});
    con.QueueKeysAfterLine(90, {0, 72, 27});
  }
  Run(arguments, con, view, search);
  return {con.Transcript(), con.Lines(), con.BrightLines(), con.KeysLeft()};
}

// The checked view with its block tables (the block scan, where this
// processor has it, passing blocks over unseen); the views that lack some
// of the tables, which the block scan does not take, so that the portable
// scan reads them: with all but the name pair index, with the table of
// block ZIPs only, and without any; kept to the portable scan, with the
// tables (jumping over blocks) and without; and the reference search.
void ExpectSameRuns(const DatabaseView& checked, const std::vector<const char*>& arguments) {
  ASSERT_NE(checked.CheckedStream, nullptr);
  ASSERT_NE(checked.BlockZips, nullptr);
  ASSERT_NE(checked.BlockLastEnds, nullptr);
  ASSERT_NE(checked.NamePairBlocks, nullptr);
  DatabaseView noPairs = checked;
  noPairs.NamePairs = nullptr;
  noPairs.NamePairBlocks = nullptr;
  noPairs.NamePairCount = 0;
  DatabaseView zipsOnly = checked;
  zipsOnly.BlockLastEnds = nullptr;
  zipsOnly.BlockNames = nullptr;
  zipsOnly.StateRunStarts = nullptr;
  zipsOnly.StateRuns = nullptr;
  zipsOnly.NamePairs = nullptr;
  zipsOnly.NamePairBlocks = nullptr;
  zipsOnly.NamePairCount = 0;
  DatabaseView noTables = zipsOnly;
  noTables.BlockZips = nullptr;
  DatabaseView portable = checked;
  portable.PortableScanOnly = true;
  DatabaseView portableEvery = noTables;
  portableEvery.PortableScanOnly = true;
  for (bool screen : {true, false}) {
    const Outcome reference = RunOn(checked, arguments, screen, ReferenceSearch);
    for (const DatabaseView* fastView :
         {&checked, static_cast<const DatabaseView*>(&noPairs),
          static_cast<const DatabaseView*>(&zipsOnly), static_cast<const DatabaseView*>(&noTables),
          static_cast<const DatabaseView*>(&portable),
          static_cast<const DatabaseView*>(&portableEvery)}) {
      const Outcome fast = RunOn(*fastView, arguments, screen, RunSearch);
      const char* const path = fastView == &checked    ? "block scan where available, all tables"
                               : fastView == &noPairs  ? "portable, no name pair index"
                               : fastView == &zipsOnly ? "portable, block ZIPs only"
                               : fastView == &noTables ? "portable, no block tables"
                               : fastView == &portable ? "portable only, all tables"
                                                       : "portable only, no block tables";
      EXPECT_EQ(FirstDifference(fast.Transcript, reference.Transcript), "")
          << arguments[0] << " screen " << screen << " " << path;
      EXPECT_EQ(FirstDifference(fast.Screen, reference.Screen), "") << arguments[0] << " " << path;
      EXPECT_EQ(FirstDifference(fast.Bright, reference.Bright), "")
          << arguments[0] << " highlight, " << path;
      EXPECT_EQ(fast.KeysLeft, reference.KeysLeft) << arguments[0] << " " << path;
    }
  }
}

TEST(Searches, BuiltDatabaseGivesTheSameRunsForEveryKindOfQuery) {
  const std::vector<std::vector<const char*>> queries = {
      {"crater", "lake"},
      {"crate"},
      {"a"},
      {"ville"},
      {"saint"},
      {"new", "york"},
      {"x"},
      {"'"},
      {"-"},
      {"mc"},
      {"fort", "worth"},
      {"crest"},
      {"creek"},
      {" creek"},
      {"ville "},
      {"ton"},
      {"a a"},
      {"ING"},
      // Long queries: up to as long as a name can be, and longer.
      {"north", "little", "rock"},
      {"abcdefghijklmnop"},
      {"san", "juan", "capistrano"},
      {"truth", "or", "consequence"},  // as long as a name can be
      {"truth", "or", "consequences"},
      {"san", "juan", "capistrano"},
      {"truth", "or", "consequence"},
      {"colorado", "springs"},
      {"aaaaaaaaaaaaaaaaaaaaa"},
      {"zzzzq"},
      {"ga"},
      {"dc"},
      {"pr"},
      {"mh"},
      {"ak"},
      {"ga"},
      {"dc"},
      {"ae"},
      {"aa"},
      {"pw"},
      {"wy"},
      {"zz"},
      {"**"},
      {"0"},
      {"797"},
      {"00501"},
      {"99999"},
      {"99950"},
      {"9"},
      {"00"},
      {"500"},
      {"12"},
      {"123456"},
      {"-5"},
      {"$1A"},
      {"+12"},
      // Thousands of lines (in full when the output is not a screen).
      {"e"},
      {"1"},
      {"tx"},
      {"ny"},
  };
  for (const auto& query : queries) ExpectSameRuns(BuiltDatabase(), query);
}

TEST(Searches, FixturesWithTinyChunksGiveTheSameRuns) {
  std::vector<FixtureRecord> records;
  const char* names[] = {"A", "",    "BB", "CCC",     "",    "",    "DDDDDDDDDDDDDDDDDDDD",
                         "E", "ABC", "",   "NEW ABC", "CAB", "AB C"};
  int zip = 7;
  int i = 0;
  for (const char* name : names) records.push_back({zip += 37 * ++i, 1 + i % 56, name});
  // Chunk sizes from 1 byte (every header and name straddles) to one chunk.
  for (int chunk : {1, 2, 3, 5, 7, 11, 24, 1000}) {
    const FixtureDatabase db(records, chunk);
    for (const auto& query : std::vector<std::vector<const char*>>{{"abc"},
                                                                   {"a"},
                                                                   {"d"},
                                                                   {"b", "c"},
                                                                   {"al"},
                                                                   {"ak"},
                                                                   {"1"},
                                                                   {"00"},
                                                                   {"zz"},
                                                                   {"dddddddddddddddd"},
                                                                   {"ddddddddddddddddddddd"}}) {
      SCOPED_TRACE(chunk);
      ExpectSameRuns(db.View(), query);
    }
  }
}

// Thousands of ZIPs of one place: a match deep inside the run takes its name
// from a record far behind it, further back than the record ends the block
// scan keeps for that, and runs of isolated zero bytes two apart (delta 1,
// no name) stretch over many blocks. A long name carried over thousands of
// records gives thousands of lines to a long query.
TEST(Searches, LongRunsOfOnePlaceGiveTheSameRuns) {
  std::vector<FixtureRecord> records = {{1, 1, "AAA"}};
  for (int zip = 2; zip <= 3000; ++zip) records.push_back({zip, 1, ""});
  records.push_back({5000, 2, "BBB ACAA"});
  for (int zip = 5001; zip <= 5400; ++zip) records.push_back({zip, 2 + zip % 2, ""});
  records.push_back({9000, 5, "CCC"});
  records.push_back({10000, 6, "QRSTUVWXYZ ABCDEFGHI"});
  for (int zip = 10001; zip <= 12500; ++zip) records.push_back({zip, 6, ""});
  records.push_back({13000, 7, "DDD"});
  for (int chunk : {1000, 60000}) {
    const FixtureDatabase db(records, chunk);
    for (const auto& query : std::vector<std::vector<const char*>>{{"2999"},
                                                                   {"1234"},
                                                                   {"5399"},
                                                                   {"aaa"},
                                                                   {"acaa"},
                                                                   {"c"},
                                                                   {"al"},
                                                                   {"ak"},
                                                                   {"az"},
                                                                   {"co"},
                                                                   {"qrstuvwxyz abcdef"},
                                                                   {"stuvwxyz", "abcdefg"},
                                                                   {"z abcdefghi"},
                                                                   {"1"}}) {
      SCOPED_TRACE(chunk);
      ExpectSameRuns(db.View(), query);
    }
  }
}

// Blocks passed over unseen (with the block tables): a state whose records
// lie at the very start and end of the stream, in a run in the middle and
// alone in between; ZIP queries whose matches are the first and the last
// record, or lie far apart; names carried from far behind a jump, further
// than the record ends the block scan keeps; and chunks small enough that
// many of them are entered while blocks are passed over.
TEST(Searches, BlocksPassedOverUnseenGiveTheSameRuns) {
  const int ak = StateIndexOfCode("AK");
  const int ga = StateIndexOfCode("GA");
  const int wy = StateIndexOfCode("WY");
  std::vector<FixtureRecord> records;
  for (int i = 0; i < 4000; ++i) {
    int state = ga;
    if (i < 3 || i > 3996 || i % 1000 == 500 || (i >= 2000 && i < 2040)) state = ak;
    if (i % 1300 == 7) state = wy;
    std::string name;
    if (i % 1500 == 0) name = "FAR " + std::to_string(i);
    if (i >= 2030 && i < 2100 && i % 7 == 0) name = "NEAR " + std::to_string(i);
    records.push_back({1 + 24 * i, state, name});
  }
  for (int chunk : {7, 333, 60000}) {
    const FixtureDatabase db(records, chunk);
    for (const auto& query : std::vector<std::vector<const char*>>{{"ak"},
                                                                   {"ga"},
                                                                   {"wy"},
                                                                   {"dc"},
                                                                   {"00001"},
                                                                   {"95977"},
                                                                   {"95978"},
                                                                   {"977"},
                                                                   {"9"},
                                                                   {"0"},
                                                                   {"25"},
                                                                   {"far 1500"}}) {
      SCOPED_TRACE(chunk);
      ExpectSameRuns(db.View(), query);
    }
  }
}

// Matches in nearly every block: the block scan reads the rest of the
// stream record by record once it has walked 56 of the last 64 blocks. The
// streams end at, just before and just after the block where that happens,
// and a name that begins to match only late makes the switch come late.
// Tiny chunks show a progress line after nearly every record. Long names
// hold a single letter only past their 8th or 16th byte.
TEST(Searches, MatchesInNearlyEveryBlockGiveTheSameRuns) {
  for (int count = 560; count <= 700; count += 4) {
    std::vector<FixtureRecord> records;
    for (int i = 0; i < count; ++i) {
      const char* name = i % 3 == 2 ? "" : (i < 100 && i % 7 != 0 ? "XYZ" : "BAR");
      if (i > 100 && i % 5 == 1) name = i % 2 ? "BCDEFGHIJKLMNOPQAZ" : "XYZXYZXYZA";
      records.push_back({10000 + 2 * i, 1 + i % 56, name});
    }
    // The last record holds no name query: a progress line after the last
    // result line must be cleared as usual.
    records.push_back({20000, 1, "XYZ"});
    for (int chunk : {7, 700, 60000}) {
      SCOPED_TRACE(count);
      SCOPED_TRACE(chunk);
      for (const auto& query : std::vector<std::vector<const char*>>{{"a"}, {"1"}, {"r"}})
        ExpectSameRuns(FixtureDatabase(records, chunk).View(), query);
    }
  }
}

// Names skipped by their pairs (the name pair index): a matching name at
// every offset of a block, so that its record straddles each boundary,
// carried by records without a name of their own over several blocks that
// hold no pair of the query; and blocks that hold every pair of a query but
// no name holding the query.
TEST(Searches, BlocksWithoutTheQueryPairsSkippedGiveTheSameRuns) {
  for (int shift = 0; shift < 68; ++shift) {
    std::vector<FixtureRecord> records;
    int zip = 100;
    const auto add = [&](const std::string& name) {
      records.push_back({zip += 3, 1 + zip % 56, name});
    };
    for (int i = 0; i < 40; ++i) add(i % 4 == 0 ? "FILLER" : "");
    add("CRAB GATE");  // CR, RA, AT, TE: every pair of CRATE, and no CRATE
    for (int i = 0; i < 30; ++i) add("");
    for (int i = 0; i < shift / 4; ++i) add("");
    add(std::string(1 + shift % 4, 'F'));
    add("CRATER LAKE");
    for (int i = 0; i < 150; ++i) add("");
    add("FILLER");
    for (int i = 0; i < 40; ++i) add(i % 5 == 0 ? "MORE FILLER" : "");
    add("LAKE CRATER");
    for (int chunk : {7, 60000}) {
      SCOPED_TRACE(::testing::Message() << "shift " << shift << ", chunks of " << chunk);
      const FixtureDatabase db(records, chunk);
      for (const auto& query :
           std::vector<std::vector<const char*>>{{"crate"}, {"crater", "lake"}, {"r l"}, {"qq"}})
        ExpectSameRuns(db.View(), query);
    }
  }
}

// A query of one character, whose matches the block scan works out a block
// at a time once nearly every block holds one: the switch to that comes at
// every offset of a matching name that straddles a block boundary with the
// letter before it, carried by the records after it, and among names that
// hold the letter after the boundary only, or not at all.
TEST(Searches, MatchesTakenInBulkGiveTheSameRuns) {
  for (int shift = 0; shift < 64; ++shift) {
    std::vector<FixtureRecord> records;
    int zip = 1;
    for (int i = 0; i < shift; ++i) records.push_back({zip++, 1, ""});
    for (int i = 0; i < 1200; ++i) {
      const char* const names[] = {"AXXXXXXXXXXX", "", "", "XXXXXXXXXXXA", "", "XXXX", ""};
      records.push_back({zip++, 1 + i % 56, names[i % 7]});
    }
    const FixtureDatabase db(records, 60000);
    SCOPED_TRACE(shift);
    const std::vector<const char*> query = {"a"};
    ExpectSameRuns(db.View(), query);
    VirtualConsole reference(80, 25, false, false);
    piro::Run(query, reference, db.View(), ReferenceSearch);
    EXPECT_EQ(FirstDifference(PlainOutput(db.View(), query), reference.Transcript()), "");
  }
}

// A pipe or a file takes result lines straight into its output buffer, not
// through the console's calls: byte for byte what the reference search
// writes to a console without a screen, over every reader and through the
// reference's own writers (decoded names) too, for results of one line to
// tens of thousands, runs of one place with thousands of ZIPs included.
TEST(Searches, PipesGetTheLinesOfTheReference) {
  std::vector<FixtureRecord> runs = {{1, 1, "AAA"}};
  for (int zip = 2; zip <= 3000; ++zip) runs.push_back({zip, 1 + zip / 1000, ""});
  runs.push_back({5000, 8, "DISTRICT COLUMBIA AB"});
  for (int zip = 5001; zip <= 6400; ++zip) runs.push_back({zip, 8, ""});
  const FixtureDatabase fixture(runs, 1000);
  const DatabaseView fixtureView = fixture.View();
  const std::vector<std::vector<const char*>> queries = {{"a"},  {"e"},  {"ville"}, {"1"},    {"0"},
                                                         {"tx"}, {"dc"}, {"crate"}, {"qxqxq"}};
  for (const DatabaseView* view : {&BuiltDatabase(), &fixtureView}) {
    DatabaseView portable = *view;
    portable.PortableScanOnly = true;
    for (const auto& query : queries) {
      VirtualConsole reference(80, 25, false, false);
      piro::Run(query, reference, *view, ReferenceSearch);
      ASSERT_GT(reference.Transcript().size(), 0u) << query[0];
      EXPECT_EQ(FirstDifference(PlainOutput(*view, query), reference.Transcript()), "") << query[0];
      EXPECT_EQ(FirstDifference(PlainOutput(portable, query), reference.Transcript()), "")
          << query[0] << " portable";
      EXPECT_EQ(FirstDifference(PlainOutput(*view, query, ReferenceSearch), reference.Transcript()),
                "")
          << query[0] << " reference";
    }
  }
}

TEST(Matchers, NameAutomatonAgreesWithPlainSearch) {
  // Expansion strings that overlap the query and each other.
  ExpansionString table[ExpansionCount] = {};
  const char* strings[] = {"AB", "BA", "ABA", "CAB", "A ", " A"};
  for (int i = 0; i < ExpansionCount; ++i) {
    const std::string text = strings[i % 6];
    for (std::size_t j = 0; j < text.size(); ++j) table[i].Text[j] = text[j];
    table[i].Length = static_cast<std::uint8_t>(text.size());
  }
  const auto expand = [&](const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
      if (IsExpansionCode(b)) {
        out.append(table[b - FirstExpansionCode].Text, table[b - FirstExpansionCode].Length);
      } else {
        out += static_cast<char>(b);
      }
    }
    return out;
  };
  const std::vector<std::vector<std::uint8_t>> names = {
      {'A', 'B', 'A', 'B'},
      {127, 128},
      {128, 127},
      {130, 'A'},
      {'C', 129, 'B'},
      {131, 132, 127},
      {255, 'A'},
      {'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'A', 'B'}};
  // One character: no byte only begins it, a byte holds it or not.
  for (const char* query : {"ABAB", "BAB", "AAB", "A A", "CABA", "A", "C", " ",
                            "\xff"
                            "A",
                            "BBBBBBBBBBBBBBA", "B", "ABABABABABABABA", "BBBBBBBBBBBBBBBBA",
                            "BBBBBBBBBBBBBBBBAB", "BBBBBBBBBBBBBBBBBBBB"}) {
    const std::string_view pattern = query;
    const NameMatcher matcher({&pattern, 1}, false, table);
    ASSERT_TRUE(matcher.Fits()) << query;
    for (const auto& name : names) {
      const bool expected = expand(name).find(query) != std::string::npos;
      // As in the stream: the name's 0, then bytes of whatever comes next.
      std::vector<std::uint8_t> packed = name;
      packed.push_back(0);
      for (int i = 0; i < 20; ++i) packed.push_back(static_cast<std::uint8_t>("ABAB"[i % 4]));
      EXPECT_EQ(matcher.Matches(packed.data(), name.size()), expected)
          << query << " in " << expand(name);
    }
  }
  const std::string tooLong(NameMatcher::MaxQuery + 1, 'A');
  const std::string_view tooLongPattern = tooLong;
  EXPECT_FALSE(NameMatcher({&tooLongPattern, 1}, false, table).Fits());
}

TEST(Matchers, NextZipIsTheNextWhoseFiveDigitsHoldTheQuery) {
  for (const char* query : {"0", "9", "12", "797", "0050", "99999", "00000", "90"}) {
    const ZipMatcher matcher(query);
    // Walking down from the top: the next match from each ZIP on.
    std::uint32_t next = ZipMatcher::NoZip;
    for (std::uint32_t zip = ZipMatcher::NoZip; zip-- > 0;) {
      // Room for any 32-bit value, though the loop stays below 100000.
      char digits[16];
      std::snprintf(digits, sizeof digits, "%05u", zip);
      if (std::string(digits).find(query) != std::string::npos) next = zip;
      ASSERT_EQ(matcher.NextFrom(zip), next) << query << " " << digits;
    }
    EXPECT_EQ(matcher.NextFrom(ZipMatcher::NoZip), ZipMatcher::NoZip);
  }
  for (const char* never : {"123456", "-5", "$1A", "+1", "1 2", ""}) {
    const ZipMatcher matcher(never);
    EXPECT_EQ(matcher.NextFrom(0), ZipMatcher::NoZip) << never;
  }
}

// Queries with more ways of reading them than are followed: the ways run
// out at a word of several options, and a name may match by any of them
// (SANTA SAINT EAST for sta st e, SANTA by STA's second option). Long
// ways of many words also have their automaton cut.
TEST(Searches, QueriesWithManyWaysOfReadingGiveTheSameRuns) {
  const char* names[] = {
      "SANTA SAINT EAST", "STATION ST E", "STA SAINT EAST",   "SANTA ST EASTON",
      "STATIONS T E",     "SANTAS ST E",  "N SOUTH E",        "NORTH S EAST",
      "NORTH SOUTH EAST", "NS E",         "SOUTH SAINT PAUL", "S ST PAUL",
      "SSAINT PAUL",      "SOUTHST PAUL", "E SAINT LOUIS",    "EAST ST LOUISVILLE"};
  std::vector<FixtureRecord> records;
  int zip = 100;
  for (const char* name : names) {
    records.push_back({zip += 211, 1 + zip % 50, name});
    records.push_back({zip += 3, 1 + zip % 50, ""});
  }
  const FixtureDatabase db(records, 64);
  for (const char* query : {"sta st e", "santa saint east", "station st", "n s e", "north s e",
                            "s st paul", "south saint paul", "e st louis", "sta st e ston"})
    ExpectSameRuns(db.View(), {query});
}

// Some of the queries made from the real names (GeneratedQueries.h), whole
// runs on a screen and to a pipe: highlights, pages and keys too.
TEST(Searches, QueriesAsTypedGiveTheSameRuns) {
  const std::vector<std::string> queries = GeneratedQueries(DecodeRecords(BuiltDatabase()), 200, 1);
  for (std::size_t i = 0; i < queries.size(); i += 50)
    ExpectSameRuns(BuiltDatabase(), {queries[i].c_str()});
}

}  // namespace
}  // namespace piro::testing
