// Plain output for pipes and files: the text and line feeds only, and a
// reader that goes away ends the run quietly.
#include "console/PlainConsole.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/console/Descriptors.h"

namespace piro {
namespace {

using testing::FdPair;
using testing::OpenPipe;
using testing::ReadAvailable;

TEST(PlainConsole, WritesTextAndLineFeedsAndNoEscapeSequence) {
  FdPair pipe;
  ASSERT_TRUE(OpenPipe(pipe));
  {
    PlainConsole con(pipe.Second);
    const ConsoleAttribute saved = con.SaveAttribute();
    con.SetDim();
    con.ConWriteLine();
    con.ConWrite("Searching ( 0%)");
    con.ConWriteLine();
    con.MoveCursor(1, con.CursorRow() - 1);
    con.ClearLineTail();
    con.ConWrite("CRATER LAKE ");
    con.SetBright();
    con.ConWrite("OR");
    con.SetDim();
    con.ConWrite(std::string(90, '-'));
    con.ConWrite("  (Space = more, or Esc)");
    con.MoveCursor(con.CursorColumn() - 23, con.CursorRow());
    con.ClearLineTail();
    con.ConWriteLine();
    con.RestoreAttribute(saved);
    EXPECT_EQ(ReadAvailable(pipe.First), "") << "gathered until flushed";
  }
  EXPECT_EQ(ReadAvailable(pipe.First), "\nSearching ( 0%)\nCRATER LAKE OR" + std::string(90, '-') +
                                           "  (Space = more, or Esc)\n");
}

TEST(PlainConsole, WholeResultLinesOfEveryLengthAcrossBufferEnds) {
  FdPair pipe;
  ASSERT_TRUE(OpenPipe(pipe));
  std::string expected;
  {
    PlainConsole con(pipe.Second);
    // Enough lines to fill the output buffer a few times, each length from
    // empty to past the longest result line, landing at every offset.
    for (int round = 0; round < 5; ++round) {
      for (std::size_t length = 0; length <= 70; ++length) {
        std::string line;
        for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + (i + length) % 26);
        con.WriteResultLine(line, 0, length);
        expected += line + "\n";
      }
      con.ConWrite("x");
      expected += "x";
    }
    EXPECT_EQ(con.CursorColumn(), 2);
  }
  EXPECT_EQ(ReadAvailable(pipe.First), expected);
}

// The line sink stands for WriteResultLine only where that call would
// leave nothing changed but the bytes: at the start of a line, in normal
// intensity. Lines appended to it come out in order with the rest.
TEST(PlainConsole, OffersItsOutputAsLineSinkOnlyAtALineStartInNormalIntensity) {
  struct Step {
    const char* What;
    void (*Do)(PlainConsole&);
    bool Offered;
  };
  const Step steps[] = {
      {"fresh", [](PlainConsole&) {}, true},
      {"text", [](PlainConsole& con) { con.ConWrite("ab"); }, false},
      {"empty text", [](PlainConsole& con) { con.ConWrite(""); }, false},
      {"line end", [](PlainConsole& con) { con.ConWriteLine(); }, true},
      {"bright", [](PlainConsole& con) { con.SetBright(); }, false},
      {"line end, bright", [](PlainConsole& con) { con.ConWriteLine(); }, false},
      {"dim", [](PlainConsole& con) { con.SetDim(); }, true},
      {"restored bright", [](PlainConsole& con) { con.RestoreAttribute({true}); }, false},
      {"result line", [](PlainConsole& con) { con.WriteResultLine("cd", 0, 1); }, true},
      {"highlighted", [](PlainConsole& con) { con.WriteHighlighted("ef", 0, 1); }, false},
      {"result line", [](PlainConsole& con) { con.WriteResultLine("gh", 0, 1); }, true},
      {"bright again", [](PlainConsole& con) { con.SetBright(); }, false},
      {"result line", [](PlainConsole& con) { con.WriteResultLine("ij", 0, 1); }, true},
  };
  FdPair pipe;
  ASSERT_TRUE(OpenPipe(pipe));
  {
    PlainConsole con(pipe.Second);
    for (const Step& step : steps) {
      step.Do(con);
      EXPECT_EQ(con.LineSink() != nullptr, step.Offered) << step.What;
    }
    char line[OutputBuffer::LineSlack] = "0123456789";
    con.LineSink()->AppendPaddedLine(line, 4);
    con.ConWrite("x");
  }
  EXPECT_EQ(ReadAvailable(pipe.First), "ab\n\ncd\nefgh\nij\n0123\nx");
}

TEST(PlainConsole, HasNoScreenAndNoKeyboard) {
  FdPair pipe;
  ASSERT_TRUE(OpenPipe(pipe));
  PlainConsole con(pipe.Second);
  EXPECT_FALSE(con.HasScreen());
  EXPECT_FALSE(con.HasKeyboard());
  EXPECT_FALSE(con.KeyWaiting());
  EXPECT_EQ(con.WaitKey(), KeyEscape);
  EXPECT_EQ(con.ScreenRows(), 25);
  con.ConWrite("abc");
  EXPECT_EQ(con.CursorColumn(), 4);
}

TEST(PlainConsole, AWriteThatFailsMakesItLost) {
  PlainConsole con(-1);
  con.ConWrite("nowhere");
  con.Flush();
  EXPECT_TRUE(con.Lost());
}

}  // namespace
}  // namespace piro
