// Key mode on the terminal and the signal handlers that restore it.
#include "console/TerminalSession.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <termios.h>
#include <unistd.h>

#include "console/RemoveOnSignal.h"

namespace piro {
namespace {

// Every signal whose default action ends the process, but SIGPIPE, which is
// ignored on purpose (a closed pipe is seen as a failed write), and SIGKILL,
// which nothing can catch. The real-time signals are added at run time.
constexpr int EndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU,   SIGXFSZ, SIGSYS, SIGBUS,  SIGSEGV, SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#elif defined(SIGIO)
    SIGIO,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// Those a fault in the program raises: returning from the handler runs the
// faulting instruction again, which then meets the default action with the
// state of the fault intact for the core file.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int TerminalSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

constexpr char CancelSequence = '\x18';  // CAN: aborts a control sequence in progress
constexpr char NormalIntensity[] = "\x1b[22m";
constexpr char HighIntensity[] = "\x1b[1m";

// Enough for the handler, which calls little more than tcsetattr and write,
// on top of what the system puts on the stack for a signal.
constexpr std::size_t AlternateStackSize = 64 * 1024;

// A signal handler can reach only what lives at namespace scope, so the
// little it needs to give the terminal back lives here: the descriptors, the
// modes found and set, the intensity in force, the window-change and resume
// flags, the dispositions found, and the stack the handlers run on (so that they run
// after a stack overflow too). There is one terminal per process, hence one
// session at a time.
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
  // Every handled signal, and SIGTTOU: each handler runs with all of them
  // held, so that no ending signal comes between the halves of a stop or a
  // resume, and no resume between giving the terminal back and ending; with
  // SIGTTOU held, the modes are given back from the background too instead
  // of stopping the process on its way out.
  sigset_t held{};
  // Left to the zeroing of static storage: an initializer would have the
  // 10 KiB cleared again, and their pages touched, at every start.
  struct sigaction previous[NSIG];
  bool installed[NSIG];
  bool endingHandled = false;  // the ending signals' handlers are in place
  struct sigaction previousPipe = {};
  stack_t previousStack{};
  bool stackSet = false;
  alignas(16) char alternateStack[AlternateStackSize];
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
  if (session.screenFd >= 0) {
    // The output may have been cut anywhere, inside an escape sequence too,
    // and what reached the terminal is not known: the sequence is cancelled,
    // then normal intensity set, whatever the program had asked for.
    char bytes[1 + sizeof NormalIntensity - 1];
    bytes[0] = CancelSequence;
    for (std::size_t i = 0; i + 1 < sizeof NormalIntensity; ++i) bytes[1 + i] = NormalIntensity[i];
    WriteAll(session.screenFd, bytes, sizeof bytes);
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

using Handler = void (*)(int, siginfo_t*, void*);

// Handlers realign their own stack on x86: an emulator such as qemu-user
// enters them with the stack 16-byte aligned where the ABI wants it 8 off,
// and the first SSE spill would then fault. On a real processor it costs an
// instruction or two per signal.
#if defined(__i386__) || defined(__x86_64__)
#define PIRO_SIGNAL_HANDLER [[gnu::force_align_arg_pointer]]
#else
#define PIRO_SIGNAL_HANDLER
#endif

void SetDisposition(int signal, Handler handler) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_mask = session.held;
  action.sa_flags = SA_RESTART | SA_SIGINFO | SA_ONSTACK;
  ::sigaction(signal, &action, nullptr);
}

void SetDefault(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Delivers the signal again with its default action, now that the terminal
// is back. The other handled signals stay held meanwhile; the signal itself
// is held again if the process goes on (after a stop).
void RaiseDefault(int signal) {
  SetDefault(signal);
  ::raise(signal);  // pending: this signal is held while its handler runs
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
}

bool IsFault(int signal) {
  for (int fault : FaultSignals) {
    if (signal == fault) return true;
  }
  return false;
}

PIRO_SIGNAL_HANDLER void OnEndingSignal(int signal, siginfo_t* info, void*) {
  GiveTerminalBack();
  // The run is over: a resume that slips in before the end changes nothing.
  session.open = 0;
  RemoveArmedFile();
  // A fault the program made itself (si_code above 0: sent by the kernel,
  // not by kill or raise) comes back at once when the handler returns.
  if (IsFault(signal) && info != nullptr && info->si_code > 0) {
    SetDefault(signal);
    return;
  }
  RaiseDefault(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

PIRO_SIGNAL_HANDLER void OnStop(int signal, siginfo_t*, void*) {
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

PIRO_SIGNAL_HANDLER void OnContinue(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  session.resumed = 1;
  TakeTerminalAgain();
  errno = savedErrno;
}

PIRO_SIGNAL_HANDLER void OnWindowChange(int, siginfo_t*, void*) {
  session.windowChanged = 1;
}

void AtExit() {
  GiveTerminalBack();
}

Handler HandlerFor(int signal) {
  if (signal == SIGTSTP) return OnStop;
  if (signal == SIGCONT) return OnContinue;
  if (signal == SIGWINCH) return OnWindowChange;
  return OnEndingSignal;
}

// Calls `each` for every signal a session handles: with a terminal, the
// ending ones and those of job control and resizing; without one only the
// ending ones, which still remove a half-made file.
template <typename Each>
void ForEachHandled(bool terminal, Each each) {
  for (int signal : EndingSignals) each(signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
  if (terminal) {
    for (int signal : TerminalSignals) each(signal);
  }
}

// Holds the handled signals back for the life of the object.
class HandledSignalsHeld {
 public:
  HandledSignalsHeld() { ::sigprocmask(SIG_BLOCK, &session.held, &before_); }
  ~HandledSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HandledSignalsHeld(const HandledSignalsHeld&) = delete;
  HandledSignalsHeld& operator=(const HandledSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

namespace {

void InstallHandlers(bool terminal) {
  stack_t stack{};
  stack.ss_sp = session.alternateStack;
  stack.ss_size = sizeof session.alternateStack;
  session.stackSet = ::sigaltstack(&stack, &session.previousStack) == 0;

  const HandledSignalsHeld held;
  session.endingHandled = true;
  ForEachHandled(terminal, [](int signal) {
    struct sigaction& previous = session.previous[signal];
    if (::sigaction(signal, nullptr, &previous) != 0) return;
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
    SetDisposition(signal, HandlerFor(signal));
    session.installed[signal] = true;
  });
}

// For a session without a terminal: called when a file is armed for
// removal (console/RemoveOnSignal.h), before it is.
void HandleEndingSignals() {
  if (session.open && !session.endingHandled) InstallHandlers(false);
}

}  // namespace

TerminalSession::TerminalSession(int keyFd, int screenFd) {
  if (session.open) return;
  owner_ = true;

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &session.previousPipe);

  const bool terminal = keyFd >= 0 || screenFd >= 0;
  sigemptyset(&session.held);
  ForEachHandled(true, [](int signal) { sigaddset(&session.held, signal); });
  sigaddset(&session.held, SIGTTOU);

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

  session.open = 1;
  // Without a terminal there is nothing to give back: the handlers come
  // only with a file to remove. That saves some 80 signal calls at every
  // start of a search to a pipe.
  if (terminal) {
    InstallHandlers(true);
  } else {
    SetRemovalPreparation(&HandleEndingSignals);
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
  for (int signal = 1; signal < NSIG; ++signal) {
    if (session.installed[signal]) ::sigaction(signal, &session.previous[signal], nullptr);
    session.installed[signal] = false;
  }
  ::sigaction(SIGPIPE, &session.previousPipe, nullptr);
  if (session.stackSet) ::sigaltstack(&session.previousStack, nullptr);
  session.stackSet = false;
  session.endingHandled = false;
  SetRemovalPreparation(nullptr);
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
