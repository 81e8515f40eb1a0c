// Key mode on the terminal and the signal handlers that restore it.
#include "console/TerminalSession.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <termios.h>
#include <unistd.h>

namespace piro {
namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int HandledCount = sizeof(HandledSignals) / sizeof(HandledSignals[0]);

constexpr char NormalIntensity[] = "\x1b[22m";
constexpr char HighIntensity[] = "\x1b[1m";

// A signal handler can reach only what lives at namespace scope, so the
// little it needs to give the terminal back lives here: the descriptors, the
// modes found and set, the intensity in force and the window-change and
// resume flags.
// There is one terminal per process, hence one session at a time.
struct SessionState {
  volatile std::sig_atomic_t open = 0;
  volatile std::sig_atomic_t bright = 0;
  volatile std::sig_atomic_t windowChanged = 0;
  volatile std::sig_atomic_t resumed = 0;
  int keyFd = -1;
  int screenFd = -1;
  bool haveModes = false;
  bool exitHookSet = false;
  termios found{};
  termios keyMode{};
  struct sigaction previous[HandledCount] = {};
  bool installed[HandledCount] = {};
  struct sigaction previousPipe = {};
};
SessionState session;

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Both run inside signal handlers: async-signal-safe calls only.
void GiveTerminalBack() {
  if (!session.open) return;
  if (session.haveModes) ::tcsetattr(session.keyFd, TCSANOW, &session.found);
  if (session.bright && session.screenFd >= 0) {
    WriteAll(session.screenFd, NormalIntensity, sizeof NormalIntensity - 1);
  }
}

void TakeTerminalAgain() {
  if (!session.open) return;
  // In the background (resumed with bg) changing the modes would stop the
  // process again; the resume that brings it to the foreground does it.
  if (session.haveModes && ::tcgetpgrp(session.keyFd) == ::getpgrp()) {
    ::tcsetattr(session.keyFd, TCSANOW, &session.keyMode);
  }
  if (session.bright && session.screenFd >= 0) {
    WriteAll(session.screenFd, HighIntensity, sizeof HighIntensity - 1);
  }
}

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

// Delivers the signal again with its default action, now that the terminal
// is back.
void RaiseDefault(int signal) {
  SetDisposition(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

void OnEndingSignal(int signal) {
  GiveTerminalBack();
  RaiseDefault(signal);
}

void OnStop(int signal) {
  const int savedErrno = errno;
  GiveTerminalBack();
  RaiseDefault(signal);  // stops here until SIGCONT
  session.resumed = 1;
  SetDisposition(signal, OnStop);
  // An orphaned process group is not stopped at all; either way the run goes
  // on in key mode.
  TakeTerminalAgain();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  session.resumed = 1;
  TakeTerminalAgain();
  errno = savedErrno;
}

void OnWindowChange(int) {
  session.windowChanged = 1;
}

void AtExit() {
  GiveTerminalBack();
}

using Handler = void (*)(int);
Handler HandlerFor(int signal) {
  for (int ending : EndingSignals) {
    if (signal == ending) return OnEndingSignal;
  }
  if (signal == SIGTSTP) return OnStop;
  if (signal == SIGCONT) return OnContinue;
  return OnWindowChange;
}

// Holds the handled signals back for the life of the object.
class HandledSignalsHeld {
 public:
  HandledSignalsHeld() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : HandledSignals) sigaddset(&handled, signal);
    ::sigprocmask(SIG_BLOCK, &handled, &before_);
  }
  ~HandledSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HandledSignalsHeld(const HandledSignalsHeld&) = delete;
  HandledSignalsHeld& operator=(const HandledSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

TerminalSession::TerminalSession(int keyFd, int screenFd) {
  if (session.open) return;
  owner_ = true;

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &session.previousPipe);

  session.keyFd = keyFd;
  session.screenFd = screenFd;
  session.bright = 0;
  session.windowChanged = 0;
  session.resumed = 0;
  session.haveModes = keyFd >= 0 && ::tcgetattr(keyFd, &session.found) == 0;
  if (session.haveModes) {
    termios keys = session.found;
    // ISIG is left as found, so the interrupt and suspend keys keep working.
    keys.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    // Enter arrives as 13, the PC's Enter.
    keys.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    session.keyMode = keys;
  }
  if (!session.exitHookSet) {
    // Covers an exit that skips the console's destructor.
    session.exitHookSet = std::atexit(AtExit) == 0;
  }

  const HandledSignalsHeld held;
  session.open = 1;
  if (keyFd >= 0 || screenFd >= 0) {
    for (int i = 0; i < HandledCount; ++i) {
      const int signal = HandledSignals[i];
      ::sigaction(signal, nullptr, &session.previous[i]);
      // A signal ignored by whoever started us (nohup, a background job)
      // stays ignored.
      if (session.previous[i].sa_handler == SIG_IGN) continue;
      SetDisposition(signal, HandlerFor(signal));
      session.installed[i] = true;
    }
  }
  if (session.haveModes) {
    keyMode_ = ::tcsetattr(keyFd, TCSANOW, &session.keyMode) == 0;
    session.haveModes = keyMode_;
  }
}

void TerminalSession::End() {
  if (!owner_) return;
  owner_ = false;
  // Signals that come during the hand-back wait until it is complete, and
  // then meet the dispositions we found.
  const HandledSignalsHeld held;
  if (session.haveModes) ::tcsetattr(session.keyFd, TCSANOW, &session.found);
  for (int i = 0; i < HandledCount; ++i) {
    if (session.installed[i]) ::sigaction(HandledSignals[i], &session.previous[i], nullptr);
    session.installed[i] = false;
  }
  ::sigaction(SIGPIPE, &session.previousPipe, nullptr);
  session.haveModes = false;
  session.bright = 0;
  session.open = 0;
}

void TerminalSession::NoteBright(bool bright) {
  session.bright = bright ? 1 : 0;
}

bool TerminalSession::TakeWindowChange() {
  if (!session.windowChanged) return false;
  session.windowChanged = 0;
  return true;
}

bool TerminalSession::TakeResume() {
  if (!session.resumed) return false;
  session.resumed = 0;
  return true;
}

}  // namespace piro
