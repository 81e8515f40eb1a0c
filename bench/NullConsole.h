// A console that takes everything and shows nothing, for timing whole runs
// in-process: each operation costs a virtual call and no more.
//
// It has no screen and no keyboard, like `piro ... >/dev/null` started from a
// script: no progress line, no cursor movement, no page prompts, no keys to
// drain. The in-process figures then match the whole-process ones that
// tools/bench.sh takes with the output sent to /dev/null.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/Console.h"

namespace piro {

class NullConsole final : public Console {
 public:
  // Written characters are counted, so that a benchmark can check that a run
  // produced output and the compiler cannot drop the work that made it.
  std::size_t WrittenChars() const { return Written; }

  void ConWrite(std::string_view text) override { Written += text.size(); }
  void ConWriteLine() override { ++Written; }
  void ClearLineTail() override {}
  void MoveCursor(int, int) override {}
  int CursorColumn() const override { return 1; }
  int CursorRow() const override { return Rows; }
  int ScreenRows() const override { return Rows; }
  int ScreenColumns() const override { return Columns; }

  ConsoleAttribute SaveAttribute() const override { return {}; }
  void RestoreAttribute(ConsoleAttribute) override {}
  void SetBright() override {}
  void SetDim() override {}

  bool KeyWaiting() override { return false; }
  // There is no keyboard: a wait would end at once with Escape, as on a lost one.
  KeyCode TakeKey() override { return KeyEscape; }

  void Flush() override {}

  bool HasScreen() const override { return false; }
  bool HasKeyboard() const override { return false; }
  bool Lost() const override { return false; }

 private:
  static constexpr int Rows = 25;
  static constexpr int Columns = 80;
  std::size_t Written = 0;
};

}  // namespace piro
