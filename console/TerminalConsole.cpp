// Screen output as VT100/ANSI sequences over the cursor model, and key input.
#include "console/TerminalConsole.h"

#include <cstdint>

#include <sys/ioctl.h>

#include "console/TerminalSession.h"

namespace piro {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view EraseLineTail = "\x1b[K";
constexpr std::string_view HighIntensity = "\x1b[1m";
constexpr std::string_view NormalIntensity = "\x1b[22m";  // leaves the colours alone

struct ScreenSize {
  int columns = DefaultScreenColumns;
  int rows = DefaultScreenRows;
};

ScreenSize AskScreenSize(int screenFd, int keyFd) {
  for (int fd : {screenFd, keyFd}) {
    winsize size{};
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      return {size.ws_col, size.ws_row};
    }
  }
  return {};
}

// A control byte would move the real cursor behind the model's back.
char Printable(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return (byte < 0x20 || byte == 0x7f) ? '?' : c;
}

}  // namespace

TerminalConsole::TerminalConsole(const TerminalDescriptors& descriptors)
    : output_(descriptors.screenFd), cursor_(DefaultScreenColumns, DefaultScreenRows) {
  if (descriptors.keyFd >= 0)
    keys_.emplace(descriptors.keyFd, descriptors.escapeTimeoutMilliseconds);
  const ScreenSize size = AskScreenSize(descriptors.screenFd, descriptors.keyFd);
  cursor_ = CursorModel(size.columns, size.rows);
}

void TerminalConsole::FollowWindowSize() {
  if (!TerminalSession::TakeWindowChange()) return;
  const ScreenSize size = AskScreenSize(output_.Fd(), -1);
  cursor_.Resize(size.columns, size.rows);
  // A terminal may have moved or pulled back its cursor while resizing; the
  // column is put where the model has it, and any pending wrap is dropped.
  SendColumn(cursor_.column);
}

void TerminalConsole::SendNumbered(char final, int count) {
  char sequence[16] = {'\x1b', '['};
  int length = 2;
  char digits[12];
  int digitCount = 0;
  do {
    digits[digitCount++] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count > 0);
  while (digitCount > 0) sequence[length++] = digits[--digitCount];
  sequence[length++] = final;
  output_.Append(std::string_view(sequence, length));
}

void TerminalConsole::SendColumn(int column) {
  output_.Append('\r');
  if (column > 1) SendNumbered('C', column - 1);
}

void TerminalConsole::ConWrite(std::string_view text) {
  FollowWindowSize();
  for (char c : text) {
    output_.Append(Printable(c));
    // The model wraps as soon as the last column is written; an explicit
    // line end makes the terminal do the same instead of holding its wrap
    // until the next character.
    if (cursor_.Advance() != RowChange::None) output_.Append(LineEnd);
  }
}

void TerminalConsole::ConWriteLine() {
  FollowWindowSize();
  output_.Append(LineEnd);
  cursor_.NextRow();
}

void TerminalConsole::ClearLineTail() {
  output_.Append(EraseLineTail);
}

void TerminalConsole::MoveCursor(int column, int row) {
  if (!cursor_.Contains(column, row)) return;
  if (row < cursor_.row) SendNumbered('A', cursor_.row - row);
  if (row > cursor_.row) SendNumbered('B', row - cursor_.row);
  // The column is set from the start of the row, so it is right even where
  // the terminal shows several bytes as one character.
  if (column != cursor_.column || row != cursor_.row) SendColumn(column);
  cursor_.column = column;
  cursor_.row = row;
}

void TerminalConsole::SetBright() {
  if (!bright_) output_.Append(HighIntensity);
  bright_ = true;
  TerminalSession::NoteBright(true);
}

void TerminalConsole::SetDim() {
  if (bright_) output_.Append(NormalIntensity);
  bright_ = false;
  TerminalSession::NoteBright(false);
}

void TerminalConsole::RestoreAttribute(ConsoleAttribute attribute) {
  if (attribute.bright) {
    SetBright();
  } else {
    SetDim();
  }
}

bool TerminalConsole::KeyWaiting() {
  return keys_ && keys_->Waiting();
}

KeyCode TerminalConsole::TakeKey() {
  if (!keys_) return KeyEscape;
  if (!keys_->Ready()) output_.Flush();
  const KeyCode code = keys_->Take();
  FollowWindowSize();
  return code;
}

void TerminalConsole::Flush() {
  FollowWindowSize();
  output_.Flush();
}

void TerminalConsole::Finish() {
  SetDim();
  output_.Flush();
}

}  // namespace piro
