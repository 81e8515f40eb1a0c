// Paging, the keys that steer it, and the progress line.
#include "report/Pager.h"
#include "report/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/CursorModel.h"
#include "tests/support/FixtureDatabase.h"
#include "tests/support/RunOutput.h"
#include "tests/support/VirtualConsole.h"
#include "zipdb/Database.h"

namespace piro::testing {
namespace {

using Lines = std::vector<std::string>;

// `count` places in Georgia, ZIPs 30001 upwards, each name unique.
std::vector<FixtureRecord> Georgia(int count) {
  std::vector<FixtureRecord> records;
  for (int i = 0; i < count; ++i) records.push_back({30001 + i, 11, "PLACE " + std::to_string(i)});
  return records;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Result lines in the order they were written, with the prompt still in them:
// the transcript keeps text that the screen has since wiped.
Lines TranscriptLines(const VirtualConsole& con) {
  Lines lines;
  std::string line;
  for (char c : con.Transcript()) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

Lines PromptedLines(const VirtualConsole& con) {
  Lines prompted;
  for (const std::string& line : TranscriptLines(con)) {
    if (line.find(PagePrompt) != std::string::npos) prompted.push_back(line.substr(0, 7));
  }
  return prompted;
}

constexpr int Rows = 10;

// Keys typed before a chunk begins are drained by the scan. With the whole
// fixture in one chunk, keys that come after the first progress line (the
// second line written) are left for the prompts.
constexpr int OneChunk = 4096;
void AnswerPrompts(VirtualConsole& con, const std::vector<int>& keys) {
  for (int key : keys) con.QueueKeysAfterLine(2, {key});
}

TEST(Paging, PromptsAfterEveryFullPage) {
  const FixtureDatabase db(Georgia(25), OneChunk);
  VirtualConsole con(80, Rows);
  AnswerPrompts(con, {' ', ' '});
  EXPECT_EQ(RunPiro(con, db.View(), {"ga"}), 0);
  // The prompt stands on the 10th and the 20th result line.
  EXPECT_EQ(PromptedLines(con), (Lines{"PLACE 9", "PLACE 1"}));
  EXPECT_EQ(Count(con.Transcript(), "PLACE 19 "), 1);
  EXPECT_EQ(con.KeysLeft(), 0);
  EXPECT_EQ(con.StarvedTakes(), 0);
  // Every prompt is wiped once answered.
  for (const std::string& line : con.Lines()) EXPECT_EQ(line.find("Space"), std::string::npos);
  EXPECT_EQ(Written(con, Rows).back(), "PLACE 24             GA  30025   Georgia");
}

TEST(Paging, ExactlyOnePageShowsThePromptOnTheLastLine) {
  const FixtureDatabase db(Georgia(Rows), OneChunk);
  VirtualConsole con(80, Rows);
  AnswerPrompts(con, {' '});
  RunPiro(con, db.View(), {"ga"});
  EXPECT_EQ(PromptedLines(con), (Lines{"PLACE 9"}));
  EXPECT_EQ(con.StarvedTakes(), 0);
  EXPECT_EQ(Count(con.Transcript(), "not found"), 0);
}

TEST(Paging, ATerminalTallerThan255RowsPagesAt255) {
  // The page size is an 8-bit count: 300 rows must not wrap it to 44.
  const FixtureDatabase db(Georgia(300), OneChunk);
  VirtualConsole con(80, 300);
  AnswerPrompts(con, {' '});
  RunPiro(con, db.View(), {"ga"});
  Lines prompted;
  for (const std::string& line : TranscriptLines(con)) {
    if (line.find(PagePrompt) != std::string::npos) prompted.push_back(line.substr(0, 10));
  }
  EXPECT_EQ(prompted, (Lines{"PLACE 254 "}));
  EXPECT_EQ(con.StarvedTakes(), 0);
}

TEST(Paging, KeysAtThePrompt) {
  struct Case {
    std::vector<int> Keys;
    int ResultLines;  // written before the run ended
  };
  const Case cases[] = {
      {{27}, 10},                       // Escape ends the run at once
      {{'x', 13, 0, 72, ' ', 27}, 20},  // other keys, plain or extended, are ignored
      {{0, 32, 0, 27}, 20},             // an extended key whose second code is Space or Escape
      {{' ', ' ', ' '}, 25},
  };
  const FixtureDatabase db(Georgia(25), OneChunk);
  for (const Case& c : cases) {
    VirtualConsole con(80, Rows);
    AnswerPrompts(con, c.Keys);
    EXPECT_EQ(RunPiro(con, db.View(), {"ga"}), 0);
    EXPECT_EQ(Count(con.Transcript(), "  GA  "), c.ResultLines) << c.Keys.size();
    EXPECT_EQ(con.StarvedTakes(), 0);
    EXPECT_EQ(Count(con.Transcript(), "not found"), 0);
  }
}

TEST(Paging, EscapeTypedAheadEndsAfterTheFirstResultLine) {
  const FixtureDatabase db(Georgia(5));
  VirtualConsole con(80, Rows);
  con.QueueKeys({'q', 27});
  RunPiro(con, db.View(), {"ga"});
  EXPECT_EQ(Written(con, Rows), (Lines{"", "PLACE 0              GA  30001   Georgia"}));
  EXPECT_EQ(con.KeysLeft(), 0);
}

TEST(Paging, EscapeDuringAScanIsPickedUpAtTheNextChunk) {
  // The matches are in the last two records; the Escape comes once the first
  // progress line is out, is drained at a later chunk, and ends the run after
  // the first of them.
  std::vector<FixtureRecord> records = Georgia(6);
  records.push_back({40001, 19, "LOUISVILLE"});
  records.push_back({40002, 19, "LEXINGTON"});
  const FixtureDatabase db(records, 12);
  VirtualConsole con(80, Rows);
  con.QueueKeysAfterLine(2, {27});
  RunPiro(con, db.View(), {"ky"});
  EXPECT_EQ(Written(con, Rows), (Lines{"", "LOUISVILLE           KY  40001   Kentucky"}));
  EXPECT_EQ(con.KeysLeft(), 0);

  // With nothing to show after it, the Escape changes nothing: the scan completes.
  VirtualConsole none(80, Rows);
  none.QueueKeysAfterLine(2, {27});
  RunPiro(none, db.View(), {"tx"});
  EXPECT_EQ(Written(none, Rows), (Lines{"", "Two letter state code (TX) not found"}));
}

TEST(Paging, NoPromptsWithoutKeyboardOrWhenTheTerminalIsLost) {
  const FixtureDatabase db(Georgia(25));
  VirtualConsole noKeys(80, Rows, /*screen=*/true, /*keyboard=*/false);
  RunPiro(noKeys, db.View(), {"ga"});
  EXPECT_EQ(Count(noKeys.Transcript(), "  GA  "), 25);
  EXPECT_EQ(Count(noKeys.Transcript(), "Space"), 0);

  VirtualConsole lost(80, Rows);
  lost.SetLost();
  RunPiro(lost, db.View(), {"ga"});
  EXPECT_EQ(Count(lost.Transcript(), "  GA  "), 1);
}

TEST(Paging, AWrappedPromptIsWipedCompletely) {
  // A line with the longest state name plus the prompt is wider than 80
  // columns; on 40 columns every line wraps.
  std::vector<FixtureRecord> records;
  for (int i = 0; i < 6; ++i) records.push_back({20001 + i, 8, "WASHINGTON"});
  const FixtureDatabase db(records, OneChunk);
  for (int columns : {80, 40, 30}) {
    VirtualConsole con(columns, 3);
    AnswerPrompts(con, {' ', ' '});
    RunPiro(con, db.View(), {"dc"});
    const Lines written = Written(con, 3);
    std::string all;
    for (std::size_t i = 1; i < written.size(); ++i) all += written[i] + "|";
    EXPECT_EQ(Count(all, "Space"), 0) << all;
    EXPECT_EQ(Count(all, "Esc"), 0) << all;
    EXPECT_EQ(Count(all, "or,"), 0) << all;
    if (columns == 80) {
      EXPECT_EQ(Count(all, "District of Columbia City|"), 6) << all;
      EXPECT_EQ(Count(all, "||"), 0) << "no empty rows left between lines: " << all;
    }
  }
}

// The rows a result line takes on a screen `columns` wide, as the screen
// shows them (trailing blanks dropped); `prompt` adds the page prompt after it.
Lines RowsOf(const std::string& line, int columns, bool prompt) {
  std::string text(TextForScreen(line, columns));
  if (prompt) text += PagePrompt;
  Lines rows;
  for (std::size_t at = 0; at < text.size() || rows.empty(); at += columns) {
    std::string row = text.substr(at, columns);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// Where `part` stands in `screen` as consecutive rows, or -1.
int FindRows(const Lines& screen, const Lines& part) {
  for (std::size_t top = 0; top + part.size() <= screen.size(); ++top) {
    if (std::equal(part.begin(), part.end(), screen.begin() + top)) return static_cast<int>(top);
  }
  return -1;
}

struct ScreenSize {
  int Columns;
  int Rows;
};

// Every result of a query of the built database, paged with Space on
// screens of several sizes: each page, at its prompt, shows all of its lines
// one below the other and the prompt after the last; after the run the rows
// are the results and nothing else, so nothing was lost, no empty row came
// between two results, and no piece of a prompt was left behind.
TEST(PagingByRows, EveryResultIsOnTheScreenAtItsPageEnd) {
  const ScreenSize sizes[] = {{80, 25}, {80, 24}, {60, 15}, {46, 10}, {40, 10}, {20, 6}, {15, 20}};
  for (const char* query : {"river", "dc", "ga"}) {
    VirtualConsole pipe(80, 25, /*screen=*/false, /*keyboard=*/false);
    RunPiro(pipe, BuiltDatabase(), {query});
    const Lines results = TranscriptLines(pipe);
    ASSERT_GT(results.size(), 30u) << query;

    for (const ScreenSize size : sizes) {
      SCOPED_TRACE(std::string(query) + " at " + std::to_string(size.Columns) + "x" +
                   std::to_string(size.Rows));
      VirtualConsole con(size.Columns, size.Rows);
      con.AnswerPromptsWith(' ');
      RunPiro(con, BuiltDatabase(), {query});
      const std::string transcript = con.Transcript();

      // Which page each line is on: the first prompt after its text.
      const auto& screens = con.PromptScreens();
      std::vector<Lines> pages(screens.size() + 1);
      std::size_t at = 0;
      std::size_t page = 0;
      for (const std::string& line : results) {
        const std::string shown(TextForScreen(line, size.Columns));
        at = transcript.find(shown, at);
        ASSERT_NE(at, std::string::npos) << "not written: " << line;
        at += shown.size();
        while (page < screens.size() && screens[page].TranscriptSize < at) ++page;
        pages[page].push_back(line);
      }
      const Lines history = con.Lines();
      const Lines lastScreen(history.end() - size.Rows, history.end());
      for (std::size_t p = 0; p < pages.size(); ++p) {
        const bool prompted = p < screens.size();
        const Lines& screen = prompted ? screens[p].Rows : lastScreen;
        ASSERT_FALSE(pages[p].empty() && prompted) << "a prompt after no result, page " << p;
        Lines expected;
        for (std::size_t i = 0; i < pages[p].size(); ++i) {
          const Lines rows =
              RowsOf(pages[p][i], size.Columns, prompted && i + 1 == pages[p].size());
          expected.insert(expected.end(), rows.begin(), rows.end());
        }
        EXPECT_NE(FindRows(screen, expected), -1)
            << "page " << p << " of " << pages.size() << " is not whole on the screen: first "
            << (pages[p].empty() ? "" : pages[p].front());
      }

      // Where every line has room for the prompt after it, each page but the
      // last fills the screen, one line a row, as it always has.
      const bool oneRowEach = std::all_of(results.begin(), results.end(), [&](const auto& line) {
        return TextForScreen(line, size.Columns).size() + PagePrompt.size() <=
               static_cast<std::size_t>(size.Columns);
      });
      if (oneRowEach) {
        for (std::size_t p = 0; p + 1 < pages.size(); ++p) {
          EXPECT_EQ(pages[p].size(), static_cast<std::size_t>(size.Rows)) << "page " << p;
        }
      }

      Lines all;
      for (const std::string& line : results) {
        const Lines rows = RowsOf(line, size.Columns, false);
        all.insert(all.end(), rows.begin(), rows.end());
      }
      Lines written = history;
      while (!written.empty() && written.front().empty()) written.erase(written.begin());
      while (!written.empty() && written.back().empty()) written.pop_back();
      EXPECT_EQ(written, all);
    }
  }
}

// A line longer than those before it, whose prompt would wrap onto one more
// row than theirs, comes when the page has room for it but not for its
// prompt: the page ends on the line before, the prompt going back after it,
// and the long line starts the next page.
TEST(Paging, ALongerLineEndsThePageOnTheLineBefore) {
  std::vector<FixtureRecord> records = Georgia(Rows + 5);
  records[Rows - 1].stateIndex = 8;  // District of Columbia City: 58 columns
  const FixtureDatabase db(records, OneChunk);
  for (int key : {32, 27}) {
    VirtualConsole con(80, Rows);
    con.AnswerPromptsWith(key);
    RunPiro(con, db.View(), {"place"});
    ASSERT_FALSE(con.PromptScreens().empty());
    const Lines& first = con.PromptScreens()[0].Rows;
    // The whole first page is on the screen, its prompt after the ninth line.
    EXPECT_EQ(first[0].substr(0, 8), "PLACE 0 ") << key;
    EXPECT_EQ(first[Rows - 2], "PLACE 8              GA  30009   Georgia" + std::string(6, ' ') +
                                   std::string(PagePrompt))
        << key;
    const Lines written = Written(con, Rows);
    if (key == 27) {
      // Escape there ends the run before the long line.
      EXPECT_EQ(written.back().substr(0, 8), "PLACE 8 ");
      continue;
    }
    ASSERT_EQ(written.size(), static_cast<std::size_t>(Rows + 6));
    EXPECT_EQ(written[Rows - 1], "PLACE 8              GA  30009   Georgia")
        << "the prompt is wiped";
    EXPECT_EQ(written[Rows], "PLACE 9              DC  30010   District of Columbia City");
    EXPECT_EQ(con.PromptScreens().size(), 1u) << "the second page is the last";
  }
}

// A dumb terminal cannot take a prompt back: pages still pause with it, and
// the results go on from the row below; nothing asks for a cursor move and
// there is no progress line.
TEST(PagingOnADumbTerminal, PromptsStayAndTheResultsGoOnBelow) {
  const FixtureDatabase db(Georgia(25), OneChunk);
  VirtualConsole con(80, Rows);
  con.SetDumb();
  con.AnswerPromptsWith(' ');
  RunPiro(con, db.View(), {"ga"});
  EXPECT_EQ(PromptedLines(con), (Lines{"PLACE 9", "PLACE 1"}));
  const Lines written = Written(con, Rows);
  ASSERT_EQ(written.size(), 26u);
  EXPECT_EQ(written[10], "PLACE 9              GA  30010   Georgia" + std::string(6, ' ') +
                             std::string(PagePrompt));
  EXPECT_EQ(written[11].substr(0, 9), "PLACE 10 ");
  EXPECT_EQ(written[25].substr(0, 9), "PLACE 24 ");
  EXPECT_EQ(Count(con.Transcript(), "Searching"), 0);
  EXPECT_EQ(con.MovesAsked(), 0);
}

// After a suspend and resume at a prompt, the prompt is shown again on a
// row of its own, and once answered the results go on from that row.
TEST(Paging, AResumeAtAPromptShowsItAgain) {
  const FixtureDatabase db(Georgia(15), OneChunk);
  VirtualConsole con(80, Rows);
  AnswerPrompts(con, {VirtualConsole::Resume, ' '});
  RunPiro(con, db.View(), {"ga"});
  const auto& screens = con.PromptScreens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1].Rows.back(), PagePrompt);
  const Lines written = Written(con, Rows);
  const auto tenth = std::find_if(written.begin(), written.end(), [](const std::string& line) {
    return line.starts_with("PLACE 10 ");
  });
  ASSERT_NE(tenth, written.end());
  EXPECT_TRUE((tenth - 1)->starts_with("PLACE 9 ")) << "the prompt shown again left a row";
  EXPECT_EQ(Count(con.Transcript(), std::string(PagePrompt)), 2);
  EXPECT_EQ(con.StarvedTakes(), 0);
}

// The share read before each chunk of the database as built, rounded to the
// nearest whole per cent (halves up), here in integers alone; never 100.
TEST(Progress, PercentagesOfTheBuiltLayout) {
  const DatabaseView& built = BuiltDatabase();
  ASSERT_GT(built.ChunkCount(), 1);
  const std::int64_t total = built.TotalDataSize;
  for (int k = 1; k <= built.ChunkCount(); ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    const std::int64_t before = std::int64_t{k - 1} * built.ChunkSize;
    ASSERT_LT(before, total);
    const int nearest = static_cast<int>((200 * before + total) / (2 * total));
    EXPECT_EQ(ProgressPercent(built, k), nearest);
    EXPECT_LT(ProgressPercent(built, k), 100);
  }
}

TEST(Progress, EachChunkOverwritesTheLastInPlace) {
  const FixtureDatabase db(Georgia(6), 16);  // six records of 11 bytes: five chunks
  VirtualConsole con(80, Rows);
  RunPiro(con, db.View(), {"nowhere"});
  const std::string expected =
      "\nSearching ( 0%)\nSearching (24%)\nSearching (48%)\nSearching (73%)\nSearching (97%)\n"
      "NOWHERE not found\n";
  EXPECT_EQ(con.Transcript(), expected);
  // On the screen only the closing line is left where the progress line stood.
  EXPECT_EQ(Written(con, Rows), (Lines{"", "NOWHERE not found"}));
  EXPECT_GE(con.FlushCount(), 5);

  VirtualConsole pipe(80, Rows, false, false);
  RunPiro(pipe, db.View(), {"nowhere"});
  EXPECT_EQ(pipe.Transcript(), "NOWHERE not found\n");
}

}  // namespace
}  // namespace piro::testing
