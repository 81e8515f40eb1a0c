// What every run must leave behind in its pane once it has ended: the
// terminal modes it found, and normal intensity for whatever comes next.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/TmuxPane.h"

namespace piro::e2e {

// The wrapper script writes its marker after piro, so the marker's intensity
// is the one piro left the terminal in.
inline void ExpectTerminalHandedBack(const TmuxPane& pane) {
  const PaneScreen screen = pane.Screen();
  const std::size_t row = screen.Find(TmuxPane::EndMarker);
  ASSERT_NE(row, PaneScreen::NoRow) << screen.Dump();
  const PaneRow& marker = screen.Row(row);
  const std::size_t at = marker.Text.find(TmuxPane::EndMarker);
  EXPECT_EQ(BrightMask(marker).substr(at, TmuxPane::EndMarker.size()),
            std::string(TmuxPane::EndMarker.size(), '.'))
      << "text written after piro ended is still bright";
  const std::string before = pane.ModesBefore();
  ASSERT_FALSE(before.empty()) << "the wrapper did not record the modes";
  EXPECT_EQ(pane.ModesAfter(), before) << "piro did not give the terminal modes back";
}

}  // namespace piro::e2e
