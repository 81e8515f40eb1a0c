// The console the rest of the program writes to and reads keys from: a screen
// of rows and columns written at a cursor, with a bright/normal intensity flag,
// and a keyboard that yields 8-bit key codes (an extended key is 0 and then a
// second code). Implementations: the real terminal, plain output for pipes and
// files, and an in-memory screen for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace piro {

class OutputBuffer;

using KeyCode = std::uint8_t;
inline constexpr KeyCode KeyEscape = 27;
inline constexpr KeyCode KeySpace = 32;

struct ConsoleAttribute {
  bool Bright = false;
};

// The part of a result line that a screen `columns` wide is given: blanks at
// the end that would only take a row of their own (they would be invisible
// there) are left out; a pipe or a file gets every column.
std::string_view TextForScreen(std::string_view text, int columns);

class Console {
 public:
  virtual ~Console() = default;

  // Writes at the cursor in the current attribute. As on a terminal, writing
  // into the last column leaves the cursor there; the wrap to the next row
  // (scrolling on the bottom row) comes with the next character, and a line
  // end right after it moves one row, not two.
  virtual void ConWrite(std::string_view text) = 0;
  // Column 1 of the next row; the screen scrolls up on the bottom row.
  virtual void ConWriteLine() = 0;
  // Blanks from the cursor to the end of its row; the cursor stays.
  virtual void ClearLineTail() = 0;
  // Columns and rows count from 1; a position outside the screen leaves the
  // cursor where it is.
  virtual void MoveCursor(int column, int row) = 0;
  virtual int CursorColumn() const = 0;
  virtual int CursorRow() const = 0;
  virtual int ScreenRows() const = 0;
  virtual int ScreenColumns() const = 0;

  virtual ConsoleAttribute SaveAttribute() const = 0;
  virtual void RestoreAttribute(ConsoleAttribute attribute) = 0;
  virtual void SetBright() = 0;
  virtual void SetDim() = 0;

  // True when a key code is waiting; never blocks.
  virtual bool KeyWaiting() = 0;
  // The next key code, sleeping until one comes; no echo. Once the keyboard
  // is lost, KeyWaiting is false and TakeKey returns KeyEscape at once, so
  // every wait ends.
  virtual KeyCode TakeKey() = 0;

  // Makes everything written so far visible.
  virtual void Flush() = 0;

  // A screen shows the progress line and takes cursor movement; a console
  // without one (a pipe or a file) gets the result lines only.
  virtual bool HasScreen() const = 0;
  // Without a keyboard there are no page prompts and no keys to drain.
  virtual bool HasKeyboard() const = 0;
  // A screen that takes no control sequences (a dumb terminal) gets text and
  // line ends only: no intensity, no cursor movement, no clearing.
  virtual bool MovesCursor() const { return HasScreen(); }
  // How many changes of the window size the console has followed so far.
  // After one, the console has asked the terminal where its cursor is, so
  // the position is the terminal's, whatever it did to its rows.
  virtual int ScreenChanges() const { return 0; }
  // False when, after the last change of the window size, the terminal has
  // not said where its cursor is: the position is then the console's guess.
  virtual bool CursorReported() const { return true; }
  // Sleeps until a key is waiting; true instead when the process has been
  // resumed after a suspend meanwhile (the shell has written over the
  // screen, and the cursor is where the terminal says). A console that
  // cannot tell returns false at once and TakeKey does the waiting.
  virtual bool AwaitKeyOrResume() { return false; }
  // What is written from now until the next Flush (a page prompt, the
  // progress line) is shown only until the next output: a signal that ends
  // or stops the process takes it away, and a line end follows when it
  // began after other text on its row. Nothing on a console that cannot
  // take text back.
  virtual void BeginTransient() {}
  // True once output can no longer be delivered (closed pipe, hung-up
  // terminal) or the keyboard has gone away: the run should end quietly.
  virtual bool Lost() const = 0;
  // The error (an errno value) of a write the output refused for any reason
  // but a reader that went away (a closed pipe, a hung-up terminal), which
  // ends a run quietly; 0 when there was none. Such a run has failed.
  virtual int OutputError() const { return 0; }

  // Writes `text` in normal intensity but for the `count` characters from
  // `from`, which are in high intensity; normal intensity is set after.
  // One call for a whole result line, so that a console for which
  // intensity means nothing can take it in one piece.
  virtual void WriteHighlighted(std::string_view text, std::size_t from, std::size_t count);

  // A whole result line: ClearLineTail, WriteHighlighted (of TextForScreen
  // on a screen) and ConWriteLine, in one call.
  virtual void WriteResultLine(std::string_view text, std::size_t from, std::size_t count);

  // A whole key: a plain key's code, or an extended key's second code.
  KeyCode WaitKey() {
    const KeyCode code = TakeKey();
    return code == 0 ? TakeKey() : code;
  }

  // Where a result line may be appended as it is, with its line end, in
  // place of WriteResultLine: the output of a console for which that call
  // would do no more (a pipe or a file, at the start of a line, in normal
  // intensity); null whenever it would do more. Not virtual: long results
  // write thousands of lines.
  OutputBuffer* LineSink() const { return Sink; }

 protected:
  // Kept by a console that offers its output as the line sink.
  OutputBuffer* Sink = nullptr;
};

}  // namespace piro
