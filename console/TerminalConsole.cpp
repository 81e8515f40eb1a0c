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
  int Columns = DefaultScreenColumns;
  int Rows = DefaultScreenRows;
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
    : Output(descriptors.ScreenFd, true),
      KeyFd(descriptors.KeyFd),
      Cursor(DefaultScreenColumns, DefaultScreenRows),
      Dumb(descriptors.Dumb),
      ReportTimeoutMilliseconds(descriptors.ReportTimeoutMilliseconds) {
  if (descriptors.KeyFd >= 0) Keys.emplace(descriptors.KeyFd, descriptors.EscapeWaitMilliseconds);
  const ScreenSize size = AskScreenSize(descriptors.ScreenFd, descriptors.KeyFd);
  Cursor = CursorModel(size.Columns, size.Rows);
}

void TerminalConsole::FollowWindowSize() {
  FollowTerminal(TerminalSession::TakeResume());
}

void TerminalConsole::FollowTerminal(bool resumed) {
  const bool resized = TerminalSession::TakeWindowChange();
  if (resized) {
    const ScreenSize size = AskScreenSize(Output.Fd(), KeyFd);
    Cursor.Resize(size.Columns, size.Rows);
    ++ScreenChangeCount;
  }
  // On a resize a terminal may reflow its lines and move its cursor with
  // them; across a suspend the shell writes its own lines. Either way the
  // model's position is a guess from then on.
  if ((resized || resumed) && !Dumb) AskCursorPosition();
}

void TerminalConsole::AskCursorPosition() {
  if (Keys && !Keys->Lost()) {
    Output.Append(AskPosition);
    Output.Flush();
    if (const std::optional<CursorReport> report =
            Keys->AwaitCursorReport(ReportTimeoutMilliseconds)) {
      Cursor.MoveTo(std::clamp(report->Column, 1, Cursor.Columns),
                    std::clamp(report->Row, 1, Cursor.Rows));
    }
  }
  // The column is put where the model has it, and any wrap the terminal
  // holds back is dropped.
  SendColumn(Cursor.Column);
}

bool TerminalConsole::AwaitKeyOrResume() {
  // A descriptor that select cannot watch is left to TakeKey's own wait.
  if (!Keys || KeyFd < 0 || KeyFd >= FD_SETSIZE) return false;
  Output.Flush();
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGCONT);
  sigaddset(&wake, SIGWINCH);
  for (;;) {
    if (Keys->Lost() || Keys->Waiting()) return false;
    // The resume flag is looked at with the signals held back, and they are
    // let in only inside the wait, so that a resume cannot slip in between.
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &wake, &before);
    if (TerminalSession::TakeResume()) {
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      FollowTerminal(true);
      Output.Flush();
      return true;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(KeyFd, &readable);
    ::pselect(KeyFd + 1, &readable, nullptr, nullptr, nullptr, &before);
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
  Output.Append(std::string_view(sequence, length));
}

void TerminalConsole::SendColumn(int column) {
  Output.Append('\r');
  if (column > 1) SendNumbered('C', column - 1);
}

void TerminalConsole::ConWrite(std::string_view text) {
  FollowWindowSize();
  for (char c : text) {
    // The wrap the terminal holds back at the last column is made an
    // explicit line end when more text follows, so that the rows stay as
    // written when a terminal reflows its lines on a resize. A dumb
    // terminal may not wrap at all and is left to itself.
    if (Cursor.BeforeCell() != RowChange::None && !Dumb) Output.Append(LineEnd);
    Output.Append(Printable(c));
    Cursor.AfterCell();
  }
}

void TerminalConsole::ConWriteLine() {
  FollowWindowSize();
  Output.Append(LineEnd);
  Cursor.NextRow();
}

void TerminalConsole::ClearLineTail() {
  if (!Dumb) Output.Append(EraseLineTail);
}

void TerminalConsole::MoveCursor(int column, int row) {
  if (Dumb || !Cursor.Contains(column, row)) return;
  if (row < Cursor.Row) SendNumbered('A', Cursor.Row - row);
  if (row > Cursor.Row) SendNumbered('B', row - Cursor.Row);
  // The column is set from the start of the row, so it is right even where
  // the terminal shows several bytes as one character.
  if (column != Cursor.Column || row != Cursor.Row || Cursor.WrapPending) SendColumn(column);
  Cursor.MoveTo(column, row);
}

void TerminalConsole::SetBright() {
  if (!Bright && !Dumb) Output.Append(HighIntensity);
  Bright = true;
  // A signal handler would send the sequences that a dumb terminal must not get.
  TerminalSession::NoteBright(!Dumb);
}

void TerminalConsole::SetDim() {
  if (Bright && !Dumb) Output.Append(NormalIntensity);
  Bright = false;
  TerminalSession::NoteBright(false);
}

void TerminalConsole::RestoreAttribute(ConsoleAttribute attribute) {
  if (attribute.Bright) {
    SetBright();
  } else {
    SetDim();
  }
}

bool TerminalConsole::KeyWaiting() {
  return Keys && Keys->Waiting();
}

KeyCode TerminalConsole::TakeKey() {
  if (!Keys) return KeyEscape;
  if (!Keys->Ready()) Output.Flush();
  const KeyCode code = Keys->Take();
  FollowWindowSize();
  return code;
}

void TerminalConsole::Flush() {
  FollowWindowSize();
  Output.Flush();
}

void TerminalConsole::Finish() {
  SetDim();
  Output.Flush();
}

}  // namespace piro
