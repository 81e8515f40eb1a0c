// Screen output as VT100/ANSI sequences over the cursor model, and key input.
#include "console/TerminalConsole.h"

#include <algorithm>
#include <csignal>
#include <cstdint>

#include <sys/ioctl.h>
#include <sys/select.h>

#include "console/TerminalSession.h"

namespace piro {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view EraseLineTail = "\x1b[K";
constexpr std::string_view HighIntensity = "\x1b[1m";
constexpr std::string_view NormalIntensity = "\x1b[22m";  // leaves the colours alone
constexpr std::string_view AskPosition = "\x1b[6n";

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
    : output_(descriptors.screenFd),
      keyFd_(descriptors.keyFd),
      cursor_(DefaultScreenColumns, DefaultScreenRows),
      dumb_(descriptors.dumb),
      reportTimeoutMilliseconds_(descriptors.reportTimeoutMilliseconds) {
  if (descriptors.keyFd >= 0)
    keys_.emplace(descriptors.keyFd, descriptors.escapeTimeoutMilliseconds);
  const ScreenSize size = AskScreenSize(descriptors.screenFd, descriptors.keyFd);
  cursor_ = CursorModel(size.columns, size.rows);
}

void TerminalConsole::FollowWindowSize() {
  FollowTerminal(TerminalSession::TakeResume());
}

void TerminalConsole::FollowTerminal(bool resumed) {
  const bool resized = TerminalSession::TakeWindowChange();
  if (resized) {
    const ScreenSize size = AskScreenSize(output_.Fd(), keyFd_);
    cursor_.Resize(size.columns, size.rows);
    ++screenChanges_;
  }
  // On a resize a terminal may reflow its lines and move its cursor with
  // them; across a suspend the shell writes its own lines. Either way the
  // model's position is a guess from then on.
  if ((resized || resumed) && !dumb_) AskCursorPosition();
}

void TerminalConsole::AskCursorPosition() {
  if (keys_ && !keys_->Lost()) {
    output_.Append(AskPosition);
    output_.Flush();
    if (const std::optional<CursorReport> report =
            keys_->AwaitCursorReport(reportTimeoutMilliseconds_)) {
      cursor_.MoveTo(std::clamp(report->column, 1, cursor_.columns),
                     std::clamp(report->row, 1, cursor_.rows));
    }
  }
  // The column is put where the model has it, and any wrap the terminal
  // holds back is dropped.
  SendColumn(cursor_.column);
}

bool TerminalConsole::AwaitKeyOrResume() {
  // A descriptor that select cannot watch is left to TakeKey's own wait.
  if (!keys_ || keyFd_ < 0 || keyFd_ >= FD_SETSIZE) return false;
  output_.Flush();
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGCONT);
  sigaddset(&wake, SIGWINCH);
  for (;;) {
    if (keys_->Lost() || keys_->Waiting()) return false;
    // The resume flag is looked at with the signals held back, and they are
    // let in only inside the wait, so that a resume cannot slip in between.
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &wake, &before);
    if (TerminalSession::TakeResume()) {
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      FollowTerminal(true);
      output_.Flush();
      return true;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(keyFd_, &readable);
    ::pselect(keyFd_ + 1, &readable, nullptr, nullptr, nullptr, &before);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
  }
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
    // The wrap the terminal holds back at the last column is made an
    // explicit line end when more text follows, so that the rows stay as
    // written when a terminal reflows its lines on a resize. A dumb
    // terminal may not wrap at all and is left to itself.
    if (cursor_.BeforeCell() != RowChange::None && !dumb_) output_.Append(LineEnd);
    output_.Append(Printable(c));
    cursor_.AfterCell();
  }
}

void TerminalConsole::ConWriteLine() {
  FollowWindowSize();
  output_.Append(LineEnd);
  cursor_.NextRow();
}

void TerminalConsole::ClearLineTail() {
  if (!dumb_) output_.Append(EraseLineTail);
}

void TerminalConsole::MoveCursor(int column, int row) {
  if (dumb_ || !cursor_.Contains(column, row)) return;
  if (row < cursor_.row) SendNumbered('A', cursor_.row - row);
  if (row > cursor_.row) SendNumbered('B', row - cursor_.row);
  // The column is set from the start of the row, so it is right even where
  // the terminal shows several bytes as one character.
  if (column != cursor_.column || row != cursor_.row || cursor_.wrapPending) SendColumn(column);
  cursor_.MoveTo(column, row);
}

void TerminalConsole::SetBright() {
  if (!bright_ && !dumb_) output_.Append(HighIntensity);
  bright_ = true;
  // A signal handler would send the sequences that a dumb terminal must not get.
  TerminalSession::NoteBright(!dumb_);
}

void TerminalConsole::SetDim() {
  if (bright_ && !dumb_) output_.Append(NormalIntensity);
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
