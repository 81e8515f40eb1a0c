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
  explicit PlainConsole(int fd) : Output(fd) { OfferSink(); }
  ~PlainConsole() override { Output.Flush(); }
  PlainConsole(const PlainConsole&) = delete;
  PlainConsole& operator=(const PlainConsole&) = delete;

  void ConWrite(std::string_view text) override;
  void ConWriteLine() override {
    Output.Append('\n');
    LineEnded();
    OfferSink();
  }
  void ClearLineTail() override {}
  void MoveCursor(int, int) override {}
  int CursorColumn() const override { return Settled().Column; }
  int CursorRow() const override { return Settled().Row; }
  int ScreenRows() const override { return Cursor.Rows; }
  int ScreenColumns() const override { return Cursor.Columns; }

  ConsoleAttribute SaveAttribute() const override { return {Bright}; }
  void RestoreAttribute(ConsoleAttribute attribute) override {
    Bright = attribute.Bright;
    OfferSink();
  }
  void SetBright() override {
    Bright = true;
    OfferSink();
  }
  void SetDim() override {
    Bright = false;
    OfferSink();
  }
  void WriteHighlighted(std::string_view text, std::size_t, std::size_t) override {
    Output.Append(text);
    Pending += text.size();
    Bright = false;
    OfferSink();
  }
  void WriteResultLine(std::string_view text, std::size_t, std::size_t) override {
    Output.AppendLine(text);
    Bright = false;
    LineEnded();
    OfferSink();
  }

  bool KeyWaiting() override { return false; }
  // There is no keyboard, so every wait ends at once.
  KeyCode TakeKey() override { return KeyEscape; }

  void Flush() override { Output.Flush(); }

  bool HasScreen() const override { return false; }
  bool HasKeyboard() const override { return false; }
  bool Lost() const override { return Output.Lost(); }
  // A closed pipe is a reader that has had enough; anything else (a full
  // disk, a closed descriptor, an I/O error) lost output nobody asked to
  // stop.
  int OutputError() const override { return Output.Error() == EPIPE ? 0 : Output.Error(); }

 private:
  // A result line leaves nothing here as it was but the bytes written, when
  // it starts a line in normal intensity: a line end puts the cursor back at
  // column 1 of the last row, where it already is. So then it may go
  // straight to the output.
  void OfferSink() { Sink = Pending == 0 && !Bright ? &Output : nullptr; }

  // Whatever the line held, the next one starts at column 1; the row is the
  // last one all along, since nothing here moves the cursor up.
  void LineEnded() {
    Pending = 0;
    Cursor.NextRow();
  }

  // Where the cursor would be, on a screen of the usual size; the row stays
  // on the last one. Text written since the last line end is only counted,
  // and the column worked out when somebody asks.
  CursorModel Settled() const {
    CursorModel settled = Cursor;
    settled.AdvanceBy(Pending);
    return settled;
  }

  OutputBuffer Output;
  CursorModel Cursor{DefaultScreenColumns, DefaultScreenRows};
  std::size_t Pending = 0;
  bool Bright = false;
};

}  // namespace piro
