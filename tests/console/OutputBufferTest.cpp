// Where a write to a terminal goes on after a signal cut it short: from the
// start of an escape sequence it cut, so that its rest never shows as text.
#include "console/OutputBuffer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace piro {
namespace {

TEST(OutputBuffer, ACutWriteGoesOnFromTheStartOfTheSequenceItCut) {
  struct Case {
    std::string_view Bytes;
    std::size_t From;      // where the cut write began
    std::size_t Done;      // the bytes written so far
    std::size_t Expected;  // where the next write begins
  };
  const Case cases[] = {
      {"AB\x1b[1mC", 0, 4, 2},   // inside a control sequence
      {"AB\x1b[1mC", 0, 3, 2},   // right after its ESC
      {"X\x1b[12;3H", 0, 5, 1},  // inside its parameters
      {"AB\x1b[1mCD", 0, 6, 6},  // right after its final byte
      {"AB\x1b[1mCD", 0, 7, 7},  // after it
      {"HELLO", 0, 3, 3},        // plain text
      {"A\x1b"
       "7B",
       0, 2, 1},  // after the ESC of a two-byte sequence
      {"A\x1b"
       "7B",
       0, 3, 3},                      // after the whole of it
      {"A\x1b(B", 0, 3, 1},           // after an intermediate byte
      {"A\x1b[1m\x1b[0mB", 0, 7, 5},  // the second of two sequences, cut
      {"A\x1b[1m\x1b[0mB", 0, 5, 5},  // the first whole, the second not begun
      // An ESC the cut write began with, or one before it, is not gone back
      // to: every write must gain ground.
      {"\x1b[1m", 0, 2, 2},
      {"A\x1b[1m", 2, 3, 3},
      {"A\x1b[1m", 1, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResumeAfterCut(c.Bytes.data(), c.From, c.Done), c.Expected)
        << testing::PrintToString(std::string(c.Bytes)) << " from " << c.From << " done " << c.Done;
  }
}

}  // namespace
}  // namespace piro
