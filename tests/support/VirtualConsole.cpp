// The in-memory test console: cell grid, scrollback, transcript and scripted
// keys.
#include "tests/support/VirtualConsole.h"

#include <algorithm>

namespace piro {

// Text goes two ways: into a transcript that only grows, and into a cell grid whose positions come
// from the cursor model. The model answers each cell or line end with a row change, and a scroll
// moves the top row into the scrollback. Line ends also drive the key script, since they release
// the keys queued for a later line. The grid is sized from the cursor model, which must therefore
// be initialized first.
VirtualConsole::VirtualConsole(int columns, int rows, bool screen, bool keyboard)
    : Cursor(columns, rows),
      Screen(screen),
      Keyboard(keyboard),
      ScreenCells(Cursor.Rows, Row(Cursor.Columns)) {}

// Takes one row off the top and adds a blank one below, so the grid keeps its row count and row
// indexes stay valid.
void VirtualConsole::Step(RowChange change) {
  if (change != RowChange::Scroll) return;
  ScrolledOff.push_back(std::move(ScreenCells.front()));
  ScreenCells.erase(ScreenCells.begin());
  ScreenCells.emplace_back(Cursor.Columns);
}

void VirtualConsole::ConWrite(std::string_view text) {
  TranscriptText.append(text);
  for (char c : text) {
    // A held-back wrap happens here, before the next cell: filling the last column of the bottom
    // row scrolls nothing until another character comes.
    Step(Cursor.BeforeCell());
    CurrentRow()[Cursor.Column - 1] = Cell{c, IsBright};
    Cursor.AfterCell();
  }
}

void VirtualConsole::ConWriteLine() {
  TranscriptText.push_back('\n');
  Step(Cursor.NextRow());
  // Counted before the release, or keys due after this line would come one line late.
  ++LinesWritten;
  ReleaseLaterKeys();
}

void VirtualConsole::ClearLineTail() {
  if (!Screen) return;
  if (Dumb) return;
  // Blanks carry no intensity that could be seen, so cleared cells carry none.
  Row& row = CurrentRow();
  // Columns count from 1: at column 5 the cells from index 4 on are cleared, the cursor's own
  // included.
  std::fill(row.begin() + (Cursor.Column - 1), row.end(), Cell{});
}

void VirtualConsole::MoveCursor(int column, int row) {
  if (Dumb) ++MovesAskedCount;
  if (!Screen || Dumb || !Cursor.Contains(column, row)) return;
  Cursor.MoveTo(column, row);
}

bool VirtualConsole::KeyWaiting() {
  // A resume at the front hides the keys behind it.
  return Keyboard && !IsLost && !Keys.empty() && Keys.front() != Resume;
}

bool VirtualConsole::AwaitKeyOrResume() {
  Snapshot snapshot;
  for (int row = 1; row <= Cursor.Rows; ++row) snapshot.Rows.push_back(RowText(row));
  snapshot.TranscriptSize = TranscriptText.size();
  SavedPromptScreens.push_back(std::move(snapshot));
  // The answer stays queued for TakeKey, as false is returned for it below.
  if (Keys.empty() && PromptAnswer >= 0) Keys.push_back(PromptAnswer);
  if (!Keyboard || IsLost || Keys.empty() || Keys.front() != Resume) return false;
  Keys.pop_front();
  return true;
}

KeyCode VirtualConsole::TakeKey() {
  // A lost terminal leaves the script untouched and counts no starved take.
  if (IsLost) return KeyEscape;
  // A resume nobody waited for passes unseen.
  while (!Keys.empty() && Keys.front() == Resume) Keys.pop_front();
  if (!Keyboard || Keys.empty()) {
    ++StarvedTakeCount;
    return KeyEscape;
  }
  const auto code = static_cast<KeyCode>(Keys.front());
  Keys.pop_front();
  return code;
}

void VirtualConsole::QueueKeys(std::initializer_list<int> codes) {
  // Resume is kept apart because the mask would turn -1 into 255.
  for (int code : codes) Keys.push_back(code == Resume ? Resume : code & 0xff);
}

void VirtualConsole::QueueKeysAfterLine(int lineCount, std::initializer_list<int> codes) {
  LaterKeys later{lineCount, {}};
  for (int code : codes) later.Codes.push_back(code == Resume ? Resume : code & 0xff);
  LaterKeyQueue.push_back(std::move(later));
  // A line count already reached releases its keys at once.
  ReleaseLaterKeys();
}

void VirtualConsole::ReleaseLaterKeys() {
  auto due = [this](const LaterKeys& later) { return later.LineCount <= LinesWritten; };
  for (const LaterKeys& later : LaterKeyQueue) {
    if (due(later)) Keys.insert(Keys.end(), later.Codes.begin(), later.Codes.end());
  }
  // Same test as in the loop, so exactly the keys handed over are dropped.
  std::erase_if(LaterKeyQueue, due);
}

int VirtualConsole::KeysLeft() const {
  std::size_t left = Keys.size();
  for (const LaterKeys& later : LaterKeyQueue) left += later.Codes.size();
  return static_cast<int>(left);
}

std::string VirtualConsole::TextOf(const Row& row) {
  std::string text;
  for (const Cell& cell : row) text.push_back(cell.Character);
  // For a blank row the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VirtualConsole::BrightOf(const Row& row) {
  std::string marks;
  // A bright blank is marked too, so this can be longer than the row's trimmed text.
  for (const Cell& cell : row) marks.push_back(cell.Bright ? '*' : ' ');
  marks.erase(marks.find_last_not_of(' ') + 1);
  return marks;
}

std::vector<std::string> VirtualConsole::Lines() const {
  std::vector<std::string> lines;
  for (const Row& row : ScrolledOff) lines.push_back(TextOf(row));
  for (const Row& row : ScreenCells) lines.push_back(TextOf(row));
  return lines;
}

std::vector<std::string> VirtualConsole::BrightLines() const {
  std::vector<std::string> lines;
  for (const Row& row : ScrolledOff) lines.push_back(BrightOf(row));
  for (const Row& row : ScreenCells) lines.push_back(BrightOf(row));
  return lines;
}

std::string VirtualConsole::RowText(int row) const {
  if (row < 1 || row > Cursor.Rows) return {};
  return TextOf(ScreenCells[row - 1]);
}

std::string VirtualConsole::RowBright(int row) const {
  if (row < 1 || row > Cursor.Rows) return {};
  return BrightOf(ScreenCells[row - 1]);
}

}  // namespace piro
