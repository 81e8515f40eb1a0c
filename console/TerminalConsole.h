// The console on a terminal: text and VT100/ANSI sequences gathered in one
// buffer, a model of the cursor and screen size kept here, and keys from a
// terminal descriptor. Works over any descriptors, so tests can give it a
// pipe or a pseudo-terminal.
#pragma once

#include <optional>
#include <string_view>

#include "console/Console.h"
#include "console/CursorModel.h"
#include "console/OutputBuffer.h"
#include "console/TerminalKeys.h"

namespace piro {

struct TerminalDescriptors {
  int ScreenFd = 1;
  int KeyFd = -1;  // -1: no keyboard, so no page prompts
  int EscapeWaitMilliseconds = EscapeTimeoutMilliseconds;
  // A terminal that takes no control sequences (TERM=dumb).
  bool Dumb = false;
  // How long to wait for the answer when asking the terminal where its
  // cursor is.
  int ReportTimeoutMilliseconds = 300;
  // The size taken when the terminal does not tell its own (stty rows 0
  // cols 0), for each side it does not tell.
  int UnknownColumns = DefaultScreenColumns;
  int UnknownRows = DefaultScreenRows;
};

// Rows are worked relatively. The run is taken to start on the bottom row
// (where a shell prompt usually is), and every MoveCursor is sent as a
// relative movement from the row the model holds. Moves up never go further
// than the rows written since, so they land where the model says even when
// the run started higher up. Only after a resize or a resume, when the
// terminal may have moved its rows about, is it asked where its cursor is.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(const TerminalDescriptors& descriptors);
  ~TerminalConsole() override { Finish(); }
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void ConWrite(std::string_view text) override;
  void ConWriteLine() override;
  void ClearLineTail() override;
  void MoveCursor(int column, int row) override;
  int CursorColumn() const override { return Cursor.Column; }
  int CursorRow() const override { return Cursor.Row; }
  int ScreenRows() const override { return Cursor.Rows; }
  int ScreenColumns() const override { return Cursor.Columns; }

  ConsoleAttribute SaveAttribute() const override { return {Bright}; }
  void RestoreAttribute(ConsoleAttribute attribute) override;
  void SetBright() override;
  void SetDim() override;

  bool KeyWaiting() override;
  KeyCode TakeKey() override;

  void Flush() override;

  bool HasScreen() const override { return true; }
  bool HasKeyboard() const override { return Keys.has_value(); }
  bool Lost() const override { return Output.Lost() || (Keys && Keys->Lost()); }
  bool MovesCursor() const override { return !Dumb; }
  int ScreenChanges() const override { return ScreenChangeCount; }
  bool AwaitKeyOrResume() override;
  void BeginTransient() override;
  bool CursorReported() const override { return !PositionGuessed; }

  // Back to normal intensity and everything written out; the console stays
  // usable.
  void Finish();

 private:
  void FollowWindowSize();
  void FollowTerminal(bool resumed);
  bool InForeground() const;
  void AskCursorPosition();
  void NoteKeysRead();
  void BeforeOutput();
  void DropStaleErase();
  void FlushOutput();
  void SendNumbered(char final, int count);
  void SendColumn(int column);

  OutputBuffer Output;
  std::optional<TerminalKeys> Keys;
  int KeyFd;
  CursorModel Cursor;
  bool Bright = false;
  bool Dumb;
  int ReportTimeoutMilliseconds;
  int UnknownColumns;
  int UnknownRows;
  int ScreenChangeCount = 0;
  bool ReportDueNoted = false;
  // Since the last screen change the terminal has not said where its
  // cursor is: the model's position is a guess.
  bool PositionGuessed = false;
  // Something other than the column fix-up was written since the last
  // position request: a late answer tells nothing any more.
  bool WrittenSinceRequest = false;
  // Text shown only for the moment: being written since BeginTransient,
  // then, once flushed, shown with its erase handed to the session; after
  // the next output it is still on the terminal (Stale) until that output
  // is written out, and the erase holds until then.
  enum class Transient { None, Writing, Shown, Stale };
  Transient TransientText = Transient::None;
  std::size_t StaleFrom = 0;  // Output.Flushed() when it went stale
  int TransientColumn = 1;
  int TransientRowsDown = 0;
};

}  // namespace piro
