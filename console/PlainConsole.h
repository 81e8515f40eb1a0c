// The console for a pipe or a file: the same text and line ends, with no
// escape sequences, no cursor movement, no intensity and no keys. A reader
// that goes away (EPIPE) or a failed write marks it lost; only the second is
// an error.
#pragma once

#include <cerrno>
#include <string_view>

#include "console/Console.h"
#include "console/CursorModel.h"
#include "console/OutputBuffer.h"

namespace piro {

class PlainConsole : public Console {
 public:
  explicit PlainConsole(int fd) : output_(fd) {}
  ~PlainConsole() override { output_.Flush(); }
  PlainConsole(const PlainConsole&) = delete;
  PlainConsole& operator=(const PlainConsole&) = delete;

  void ConWrite(std::string_view text) override;
  void ConWriteLine() override {
    output_.Append('\n');
    LineEnded();
  }
  void ClearLineTail() override {}
  void MoveCursor(int, int) override {}
  int CursorColumn() const override { return Settled().column; }
  int CursorRow() const override { return Settled().row; }
  int ScreenRows() const override { return cursor_.rows; }
  int ScreenColumns() const override { return cursor_.columns; }

  ConsoleAttribute SaveAttribute() const override { return {bright_}; }
  void RestoreAttribute(ConsoleAttribute attribute) override { bright_ = attribute.bright; }
  void SetBright() override { bright_ = true; }
  void SetDim() override { bright_ = false; }
  void WriteHighlighted(std::string_view text, std::size_t, std::size_t) override {
    output_.Append(text);
    pending_ += text.size();
    bright_ = false;
  }
  void WriteResultLine(std::string_view text, std::size_t, std::size_t) override {
    output_.AppendLine(text);
    bright_ = false;
    LineEnded();
  }

  bool KeyWaiting() override { return false; }
  // There is no keyboard, so every wait ends at once.
  KeyCode TakeKey() override { return KeyEscape; }

  void Flush() override { output_.Flush(); }

  bool HasScreen() const override { return false; }
  bool HasKeyboard() const override { return false; }
  bool Lost() const override { return output_.Lost(); }
  // A closed pipe is a reader that has had enough; anything else (a full
  // disk, a closed descriptor, an I/O error) lost output nobody asked to
  // stop.
  int OutputError() const override { return output_.Error() == EPIPE ? 0 : output_.Error(); }

 private:
  // Whatever the line held, the next one starts at column 1; the row is the
  // last one all along, since nothing here moves the cursor up.
  void LineEnded() {
    pending_ = 0;
    cursor_.NextRow();
  }

  // Where the cursor would be, on a screen of the usual size; the row stays
  // on the last one. Text written since the last line end is only counted,
  // and the column worked out when somebody asks.
  CursorModel Settled() const {
    CursorModel settled = cursor_;
    settled.AdvanceBy(pending_);
    return settled;
  }

  OutputBuffer output_;
  CursorModel cursor_{DefaultScreenColumns, DefaultScreenRows};
  std::size_t pending_ = 0;
  bool bright_ = false;
};

}  // namespace piro
