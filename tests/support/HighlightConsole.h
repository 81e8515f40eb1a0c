// A console without screen or keyboard that keeps, for each result line, its
// text and the part of it in high intensity as the search handed them on:
// it offers no line sink, so the searches give it the highlight that a
// terminal would show, and a test of thousands of queries can compare
// highlights without a screen's cells.
#pragma once

#include <string>
#include <string_view>

#include "console/Console.h"

namespace piro::testing {

class HighlightConsole final : public Console {
 public:
  // Each result line as "text [from,count]"; a highlight of nothing as
  // [0,0], wherever it was said to start.
  static std::string Mark(std::string_view text, std::size_t from, std::size_t count) {
    return std::string(text) + " [" + std::to_string(count == 0 ? 0 : from) + "," +
           std::to_string(count) + "]\n";
  }

  const std::string& Text() const { return Written; }

  void WriteResultLine(std::string_view text, std::size_t from, std::size_t count) override {
    Written += Mark(text, from, count);
  }
  void ConWrite(std::string_view text) override { Written += text; }
  void ConWriteLine() override { Written += '\n'; }
  void ClearLineTail() override {}
  void MoveCursor(int, int) override {}
  int CursorColumn() const override { return 1; }
  int CursorRow() const override { return 25; }
  int ScreenRows() const override { return 25; }
  int ScreenColumns() const override { return 80; }
  ConsoleAttribute SaveAttribute() const override { return {}; }
  void RestoreAttribute(ConsoleAttribute) override {}
  void SetBright() override {}
  void SetDim() override {}
  bool KeyWaiting() override { return false; }
  KeyCode TakeKey() override { return KeyEscape; }
  void Flush() override {}
  bool HasScreen() const override { return false; }
  bool HasKeyboard() const override { return false; }
  bool Lost() const override { return false; }

 private:
  std::string Written;
};

}  // namespace piro::testing
