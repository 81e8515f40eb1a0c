// Screen output as VT100/ANSI sequences over the cursor model, and key input.
#include "console/TerminalConsole.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include "console/TerminalSession.h"

namespace piro {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view EraseLineTail = "\x1b[K";
constexpr std::string_view HighIntensity = "\x1b[1m";
constexpr std::string_view NormalIntensity = "\x1b[22m";  // leaves the colours alone
constexpr std::string_view AskPosition = "\x1b[6n";

// ESC [ count final, a cursor movement, put at `to`: at most 16 bytes (an
// int has at most 10 digits). Returns how many.
std::size_t PutNumbered(char* to, char final, int count) {
  char digits[12];
  int digitCount = 0;
  do {
    digits[digitCount++] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count > 0);
  std::size_t length = 0;
  to[length++] = '\x1b';
  to[length++] = '[';
  while (digitCount > 0) to[length++] = digits[--digitCount];
  to[length++] = final;
  return length;
}

struct ScreenSize {
  int Columns = DefaultScreenColumns;
  int Rows = DefaultScreenRows;
};

// Each side the terminal does not tell (0, as after stty rows 0 cols 0) is
// taken from `unknown`.
ScreenSize AskScreenSize(int screenFd, int keyFd, ScreenSize unknown) {
  for (int fd : {screenFd, keyFd}) {
    winsize size{};
    if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0) {
      return {size.ws_col > 0 ? size.ws_col : unknown.Columns,
              size.ws_row > 0 ? size.ws_row : unknown.Rows};
    }
  }
  return unknown;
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
      ReportTimeoutMilliseconds(descriptors.ReportTimeoutMilliseconds),
      UnknownColumns(descriptors.UnknownColumns),
      UnknownRows(descriptors.UnknownRows) {
  if (descriptors.KeyFd >= 0) Keys.emplace(descriptors.KeyFd, descriptors.EscapeWaitMilliseconds);
  const ScreenSize size =
      AskScreenSize(descriptors.ScreenFd, descriptors.KeyFd, {UnknownColumns, UnknownRows});
  Cursor = CursorModel(size.Columns, size.Rows);
}

void TerminalConsole::FollowWindowSize() {
  FollowTerminal(TerminalSession::TakeResume());
}

void TerminalConsole::FollowTerminal(bool resumed) {
  // A stopped process is not in the foreground group, so no SIGWINCH tells
  // it of a resize meanwhile: the size is read again after every resume.
  bool resized = TerminalSession::TakeWindowChange();
  if (resized || resumed) {
    const ScreenSize size = AskScreenSize(Output.Fd(), KeyFd, {UnknownColumns, UnknownRows});
    resized = resized || size.Columns != Cursor.Columns || size.Rows != Cursor.Rows;
    if (resized) {
      Cursor.Resize(size.Columns, size.Rows);
      ++ScreenChangeCount;
    }
  }
  // On a resize a terminal may reflow its lines and move its cursor with
  // them; across a suspend the shell writes its own lines. Either way the
  // model's position is a guess from then on.
  if ((resized || resumed) && !Dumb) AskCursorPosition();
}

bool TerminalConsole::InForeground() const {
  if (KeyFd < 0) return false;
  // A terminal that is not the controlling one has no job control: nothing
  // stops a read from it.
  const pid_t foreground = ::tcgetpgrp(KeyFd);
  return foreground < 0 ? errno == ENOTTY : foreground == ::getpgrp();
}

void TerminalConsole::AskCursorPosition() {
  // From the background the answer could never be read (the read would stop
  // the process) and the shell would get it as typed text.
  if (Keys && !Keys->Lost() && InForeground()) {
    TerminalSession::NoteReportDue(true);
    ReportDueNoted = true;
    Output.Append(AskPosition);
    DropStaleErase();
    Output.Flush();
    const std::optional<CursorReport> report = Keys->AwaitCursorReport(ReportTimeoutMilliseconds);
    WrittenSinceRequest = false;
    NoteKeysRead();
    PositionGuessed = !report;
    if (report) {
      Cursor.MoveTo(std::clamp(report->Column, 1, Cursor.Columns),
                    std::clamp(report->Row, 1, Cursor.Rows));
    }
  } else {
    PositionGuessed = true;
  }
  // The column is put where the model has it, and any wrap the terminal
  // holds back is dropped.
  SendColumn(Cursor.Column);
}

bool TerminalConsole::AwaitKeyOrResume() {
  // A descriptor that select cannot watch is left to TakeKey's own wait.
  if (!Keys || KeyFd < 0 || KeyFd >= FD_SETSIZE) return false;
  FlushOutput();
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGCONT);
  sigaddset(&wake, SIGWINCH);
  for (;;) {
    const bool ready = Keys->Lost() || Keys->Waiting();
    NoteKeysRead();
    if (ready) return false;
    // The resume flag is looked at with the signals held back, and they are
    // let in only inside the wait, so that a resume cannot slip in between.
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &wake, &before);
    if (TerminalSession::TakeResume()) {
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      // Resumed in the background: nothing is shown until a resume brings
      // the run to the foreground.
      if (!InForeground()) continue;
      FollowTerminal(true);
      FlushOutput();
      return true;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(KeyFd, &readable);
    ::pselect(KeyFd + 1, &readable, nullptr, nullptr, nullptr, &before);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // A resize is followed at once, not when the key comes: an answer that
    // is late then still comes before the key, as a person is slower.
    FollowTerminal(false);
    FlushOutput();
  }
}

void TerminalConsole::SendNumbered(char final, int count) {
  char sequence[16];
  Output.Append(std::string_view(sequence, PutNumbered(sequence, final, count)));
}

void TerminalConsole::SendColumn(int column) {
  Output.Append('\r');
  if (column > 1) SendNumbered('C', column - 1);
}

void TerminalConsole::BeforeOutput() {
  WrittenSinceRequest = true;
  if (TransientText == Transient::Shown) {
    TransientText = Transient::Stale;
    StaleFrom = Output.Flushed();
  } else if (TransientText == Transient::Stale && Output.Flushed() != StaleFrom) {
    // A full buffer has been written out meanwhile: the terminal holds the
    // new output, and the erase no longer fits it.
    TerminalSession::SetTransientErase({});
    TransientText = Transient::None;
  }
}

void TerminalConsole::BeginTransient() {
  if (TransientText == Transient::Shown || TransientText == Transient::Stale) {
    TerminalSession::SetTransientErase({});
  }
  TransientText = Transient::None;
  if (Dumb) return;
  TransientText = Transient::Writing;
  // After a wrap held back, the text begins on the next row.
  TransientColumn = Cursor.WrapPending ? 1 : Cursor.Column;
  TransientRowsDown = Cursor.WrapPending ? 1 : 0;
}

void TerminalConsole::DropStaleErase() {
  if (TransientText != Transient::Stale) return;
  TerminalSession::SetTransientErase({});
  TransientText = Transient::None;
}

void TerminalConsole::FlushOutput() {
  DropStaleErase();
  Output.Flush();
  if (TransientText != Transient::Writing) return;
  // Back to where the text began, then everything from there to the end of
  // the screen cleared.
  char bytes[40];
  std::size_t size = 0;
  const auto add = [&](std::string_view part) {
    for (char c : part) bytes[size++] = c;
  };
  const auto addNumbered = [&](char final, int count) {
    size += PutNumbered(bytes + size, final, count);
  };
  add("\r");
  if (TransientRowsDown > 0) addNumbered('A', TransientRowsDown);
  if (TransientRowsDown < 0) addNumbered('B', -TransientRowsDown);
  if (TransientColumn > 1) addNumbered('C', TransientColumn - 1);
  add("\x1b[J");
  // The shell's prompt then starts a row of its own.
  if (TransientColumn > 1) add(LineEnd);
  TerminalSession::SetTransientErase(std::string_view(bytes, size));
  TransientText = Transient::Shown;
}

void TerminalConsole::ConWrite(std::string_view text) {
  BeforeOutput();
  FollowWindowSize();
  for (char c : text) {
    // The wrap the terminal holds back at the last column is made an
    // explicit line end when more text follows, so that the rows stay as
    // written when a terminal reflows its lines on a resize. A dumb
    // terminal may not wrap at all and is left to itself.
    const RowChange change = Cursor.BeforeCell();
    if (change != RowChange::None && TransientText == Transient::Writing) ++TransientRowsDown;
    if (change != RowChange::None && !Dumb) Output.Append(LineEnd);
    Output.Append(Printable(c));
    Cursor.AfterCell();
  }
}

void TerminalConsole::ConWriteLine() {
  BeforeOutput();
  FollowWindowSize();
  Output.Append(LineEnd);
  Cursor.NextRow();
  if (TransientText == Transient::Writing) ++TransientRowsDown;
}

void TerminalConsole::ClearLineTail() {
  BeforeOutput();
  if (!Dumb) Output.Append(EraseLineTail);
}

void TerminalConsole::MoveCursor(int column, int row) {
  BeforeOutput();
  if (Dumb || !Cursor.Contains(column, row)) return;
  if (TransientText == Transient::Writing) TransientRowsDown += row - Cursor.Row;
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

void TerminalConsole::NoteKeysRead() {
  // A late answer has been read among the keys: it is due no longer.
  if (!ReportDueNoted || Keys->ReportDue()) return;
  TerminalSession::NoteReportDue(false);
  ReportDueNoted = false;
  const std::optional<CursorReport> report = Keys->TakeLateReport();
  // Nothing written since (as at a page prompt, the usual place of a
  // resize): the answer still holds, and the column put back where it says.
  if (report && !WrittenSinceRequest) {
    Cursor.MoveTo(std::clamp(report->Column, 1, Cursor.Columns),
                  std::clamp(report->Row, 1, Cursor.Rows));
    SendColumn(Cursor.Column);
    PositionGuessed = false;
  }
}

bool TerminalConsole::KeyWaiting() {
  if (!Keys) return false;
  const bool waiting = Keys->Waiting();
  NoteKeysRead();
  return waiting;
}

KeyCode TerminalConsole::TakeKey() {
  if (!Keys) return KeyEscape;
  if (!Keys->Ready()) FlushOutput();
  const KeyCode code = Keys->Take();
  NoteKeysRead();
  FollowWindowSize();
  return code;
}

void TerminalConsole::Flush() {
  FollowWindowSize();
  FlushOutput();
}

void TerminalConsole::Finish() {
  SetDim();
  DropStaleErase();
  Output.Flush();
}

}  // namespace piro
