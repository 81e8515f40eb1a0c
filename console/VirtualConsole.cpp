// The in-memory test console: cell grid, scrollback, transcript and scripted
// keys.
#include "console/VirtualConsole.h"

#include <algorithm>

namespace piro {

// The screen grid is sized from cursor_, so cursor_ has to be declared before screenRows_ in the
// class.
VirtualConsole::VirtualConsole(int columns, int rows, bool screen, bool keyboard)
    : cursor_(columns, rows),
      screen_(screen),
      keyboard_(keyboard),
      screenRows_(cursor_.rows, Row(cursor_.columns)) {}

// Only a scroll touches the grid. The top row moves to the scrollback and a blank one joins at the
// bottom, so the number of screen rows stays the same.
void VirtualConsole::Step(RowChange change) {
  if (change != RowChange::Scroll) return;
  scrolledOff_.push_back(std::move(screenRows_.front()));
  screenRows_.erase(screenRows_.begin());
  screenRows_.emplace_back(cursor_.columns);
}

void VirtualConsole::ConWrite(std::string_view text) {
  transcript_.append(text);
  for (char c : text) {
    // Any scroll has to come before CurrentRow is asked for, or the character would land in a row
    // that is about to move.
    Step(cursor_.BeforeCell());
    CurrentRow()[cursor_.column - 1] = Cell{c, bright_};
    cursor_.AfterCell();
  }
}

void VirtualConsole::ConWriteLine() {
  transcript_.push_back('\n');
  Step(cursor_.NextRow());
  ++linesWritten_;
  ReleaseLaterKeys();
}

void VirtualConsole::ClearLineTail() {
  if (!screen_) return;
  if (dumb_) return;
  // Blanks carry no intensity that could be seen, so cleared cells carry none.
  Row& row = CurrentRow();
  // Columns count from 1: with the cursor at column 5, index 4 is the first cell cleared.
  std::fill(row.begin() + (cursor_.column - 1), row.end(), Cell{});
}

void VirtualConsole::MoveCursor(int column, int row) {
  if (dumb_) ++movesAsked_;
  if (!screen_ || dumb_ || !cursor_.Contains(column, row)) return;
  cursor_.MoveTo(column, row);
}

bool VirtualConsole::KeyWaiting() {
  // A Resume at the front hides the keys behind it until AwaitKeyOrResume or TakeKey removes it.
  return keyboard_ && !lost_ && !keys_.empty() && keys_.front() != Resume;
}

bool VirtualConsole::AwaitKeyOrResume() {
  Snapshot snapshot;
  for (int row = 1; row <= cursor_.rows; ++row) snapshot.rows.push_back(RowText(row));
  snapshot.transcriptSize = transcript_.size();
  promptScreens_.push_back(std::move(snapshot));
  // The standing answer is added only to an empty queue, so scripted keys go first; a negative
  // value means there is none.
  if (keys_.empty() && promptAnswer_ >= 0) keys_.push_back(promptAnswer_);
  if (!keyboard_ || lost_ || keys_.empty() || keys_.front() != Resume) return false;
  keys_.pop_front();
  return true;
}

KeyCode VirtualConsole::TakeKey() {
  if (lost_) return KeyEscape;
  // A resume nobody waited for passes unseen.
  while (!keys_.empty() && keys_.front() == Resume) keys_.pop_front();
  if (!keyboard_ || keys_.empty()) {
    ++starvedTakes_;
    return KeyEscape;
  }
  const auto code = static_cast<KeyCode>(keys_.front());
  keys_.pop_front();
  return code;
}

void VirtualConsole::QueueKeys(std::initializer_list<int> codes) {
  // Codes are cut to 8 bits, so 0x141 is queued as 0x41. Resume is kept whole, or later
  // comparisons would miss it.
  for (int code : codes) keys_.push_back(code == Resume ? Resume : code & 0xff);
}

void VirtualConsole::QueueKeysAfterLine(int lineCount, std::initializer_list<int> codes) {
  LaterKeys later{lineCount, {}};
  for (int code : codes) later.codes.push_back(code == Resume ? Resume : code & 0xff);
  laterKeys_.push_back(std::move(later));
  // A line count already reached releases its keys at once.
  ReleaseLaterKeys();
}

void VirtualConsole::ReleaseLaterKeys() {
  auto due = [this](const LaterKeys& later) { return later.lineCount <= linesWritten_; };
  for (const LaterKeys& later : laterKeys_) {
    if (due(later)) keys_.insert(keys_.end(), later.codes.begin(), later.codes.end());
  }
  // Erased only after the loop has copied the keys. Batches due together keep the order they were
  // queued in, whatever their line counts.
  std::erase_if(laterKeys_, due);
}

int VirtualConsole::KeysLeft() const {
  std::size_t left = keys_.size();
  for (const LaterKeys& later : laterKeys_) left += later.codes.size();
  return static_cast<int>(left);
}

std::string VirtualConsole::TextOf(const Row& row) {
  std::string text;
  for (const Cell& cell : row) text.push_back(cell.character);
  // For a blank row the search gives npos, and adding 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VirtualConsole::BrightOf(const Row& row) {
  std::string marks;
  for (const Cell& cell : row) marks.push_back(cell.bright ? '*' : ' ');
  marks.erase(marks.find_last_not_of(' ') + 1);
  return marks;
}

std::vector<std::string> VirtualConsole::Lines() const {
  std::vector<std::string> lines;
  for (const Row& row : scrolledOff_) lines.push_back(TextOf(row));
  for (const Row& row : screenRows_) lines.push_back(TextOf(row));
  return lines;
}

std::vector<std::string> VirtualConsole::BrightLines() const {
  std::vector<std::string> lines;
  for (const Row& row : scrolledOff_) lines.push_back(BrightOf(row));
  for (const Row& row : screenRows_) lines.push_back(BrightOf(row));
  return lines;
}

std::string VirtualConsole::RowText(int row) const {
  // Rows count from 1; one outside the screen gives an empty string.
  if (row < 1 || row > cursor_.rows) return {};
  return TextOf(screenRows_[row - 1]);
}

std::string VirtualConsole::RowBright(int row) const {
  if (row < 1 || row > cursor_.rows) return {};
  return BrightOf(screenRows_[row - 1]);
}

}  // namespace piro
