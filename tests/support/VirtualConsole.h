// An in-memory console for tests: a screen of cells with the same cursor,
// wrap and scroll rules as the terminal (the wrap held back at the last
// column, scrolling on the bottom row), a kept scrollback, a transcript of
// what a pipe would receive, and a scripted keyboard with resumes.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/Console.h"
#include "console/CursorModel.h"

namespace piro {

class VirtualConsole final : public Console {
 public:
  // The cursor starts at column 1 of the bottom row, like a shell prompt line.
  // Without a screen the console behaves like plain output for a pipe:
  // MoveCursor and ClearLineTail change nothing, and text simply wraps and
  // scrolls.
  explicit VirtualConsole(int columns = DefaultScreenColumns, int rows = DefaultScreenRows,
                          bool screen = true, bool keyboard = true);

  void ConWrite(std::string_view text) override;
  void ConWriteLine() override;
  void ClearLineTail() override;
  void MoveCursor(int column, int row) override;
  int CursorColumn() const override { return Cursor.Column; }
  int CursorRow() const override { return Cursor.Row; }
  int ScreenRows() const override { return Cursor.Rows; }
  int ScreenColumns() const override { return Cursor.Columns; }

  ConsoleAttribute SaveAttribute() const override { return {IsBright}; }
  void RestoreAttribute(ConsoleAttribute attribute) override { IsBright = attribute.Bright; }
  void SetBright() override { IsBright = true; }
  void SetDim() override { IsBright = false; }

  bool KeyWaiting() override;
  // With no key to give (none scripted, or no keyboard) this returns
  // KeyEscape and counts a starved take, so a test that runs out of keys ends.
  KeyCode TakeKey() override;

  void Flush() override { ++Flushes; }

  bool HasScreen() const override { return Screen; }
  bool HasKeyboard() const override { return Keyboard; }
  bool Lost() const override { return IsLost; }
  bool MovesCursor() const override { return Screen && !Dumb; }
  bool AwaitKeyOrResume() override;

  // A dumb terminal: MoveCursor and ClearLineTail do nothing, and the moves
  // asked for all the same are counted.
  void SetDumb() { Dumb = true; }
  int MovesAsked() const { return MovesAskedCount; }

  // In a key script, a resume from a suspend at that point.
  static constexpr int Resume = -1;
  // Each wait for a key at a prompt, with the script empty, finds `code`
  // typed (keys for the prompts only, never drained by the scan).
  void AnswerPromptsWith(int code) { PromptAnswer = code; }
  // The screen at each wait for a key at a prompt: its rows, trimmed as
  // RowText does, and how much of the transcript had been written by then.
  struct Snapshot {
    std::vector<std::string> Rows;
    std::size_t TranscriptSize = 0;
  };
  const std::vector<Snapshot>& PromptScreens() const { return SavedPromptScreens; }

  // Script: codes available at once, and codes that become available once
  // ConWriteLine has been called lineCount times in all.
  void QueueKeys(std::initializer_list<int> codes);
  void QueueKeysAfterLine(int lineCount, std::initializer_list<int> codes);
  // A terminal that went away.
  void SetLost() { IsLost = true; }

  // Every row that scrolled off, then the rows of the screen, trailing blanks
  // removed. BrightLines has the same shape with '*' for a bright cell.
  std::vector<std::string> Lines() const;
  std::vector<std::string> BrightLines() const;
  // One row of the current screen (1 to ScreenRows), trimmed the same way.
  std::string RowText(int row) const;
  std::string RowBright(int row) const;
  // All text written, with "\n" for each ConWriteLine; moves and clears leave
  // no trace.
  std::string Transcript() const { return TranscriptText; }

  // Keys scripted but not taken yet, those still waiting for their line
  // included.
  int KeysLeft() const;
  int StarvedTakes() const { return StarvedTakeCount; }
  int FlushCount() const { return Flushes; }
  bool Bright() const { return IsBright; }

 private:
  struct Cell {
    char Character = ' ';
    bool Bright = false;
  };
  using Row = std::vector<Cell>;
  struct LaterKeys {
    int LineCount;
    std::vector<int> Codes;
  };

  Row& CurrentRow() { return ScreenCells[Cursor.Row - 1]; }
  void Step(RowChange change);
  void ReleaseLaterKeys();
  static std::string TextOf(const Row& row);
  static std::string BrightOf(const Row& row);

  CursorModel Cursor;
  bool Screen;
  bool Keyboard;
  bool IsBright = false;
  bool IsLost = false;
  bool Dumb = false;
  int MovesAskedCount = 0;
  int PromptAnswer = -1;
  std::vector<Snapshot> SavedPromptScreens;
  std::vector<Row> ScreenCells;
  std::vector<Row> ScrolledOff;
  std::string TranscriptText;
  std::deque<int> Keys;                  // key codes, and Resume
  std::vector<LaterKeys> LaterKeyQueue;  // in the order they were queued
  int LinesWritten = 0;
  int StarvedTakeCount = 0;
  int Flushes = 0;
};

}  // namespace piro
