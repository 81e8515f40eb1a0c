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
  volatile std::sig_atomic_t Open = 0;
  volatile std::sig_atomic_t Bright = 0;
  volatile std::sig_atomic_t WindowChanged = 0;
  volatile std::sig_atomic_t Resumed = 0;
  int KeyFd = -1;
  int ScreenFd = -1;
  bool HaveModes = false;
  bool ExitHookSet = false;
  termios Found{};
  termios KeyMode{};
  // Every handled signal, and SIGTTOU: each handler runs with all of them
  // held, so that no ending signal comes between the halves of a stop or a
  // resume, and no resume between giving the terminal back and ending; with
  // SIGTTOU held, the modes are given back from the background too instead
  // of stopping the process on its way out.
  sigset_t Held{};
  // Left to the zeroing of static storage: an initializer would have the
  // 10 KiB cleared again, and their pages touched, at every start.
  struct sigaction Previous[NSIG];
  bool Installed[NSIG];
  bool EndingHandled = false;  // the ending signals' handlers are in place
  struct sigaction PreviousPipe = {};
  stack_t PreviousStack{};
  bool StackSet = false;
  alignas(16) char AlternateStack[AlternateStackSize];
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
  if (!session.Open) return;
  if (session.HaveModes) ::tcsetattr(session.KeyFd, TCSANOW, &session.Found);
  if (session.ScreenFd >= 0) {
    // The output may have been cut anywhere, inside an escape sequence too,
    // and what reached the terminal is not known: the sequence is cancelled,
    // then normal intensity set, whatever the program had asked for.
    char bytes[1 + sizeof NormalIntensity - 1];
    bytes[0] = CancelSequence;
    for (std::size_t i = 0; i + 1 < sizeof NormalIntensity; ++i) bytes[1 + i] = NormalIntensity[i];
    WriteAll(session.ScreenFd, bytes, sizeof bytes);
  }
}

void TakeTerminalAgain() {
  if (!session.Open) return;
  // In the background (resumed with bg) changing the modes would stop the
  // process again; the resume that brings it to the foreground does it.
  if (session.HaveModes && ::tcgetpgrp(session.KeyFd) == ::getpgrp()) {
    ::tcsetattr(session.KeyFd, TCSANOW, &session.KeyMode);
  }
  if (session.Bright && session.ScreenFd >= 0) {
    WriteAll(session.ScreenFd, HighIntensity, sizeof HighIntensity - 1);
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
  action.sa_mask = session.Held;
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
  session.Open = 0;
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
  session.Resumed = 1;
  SetDisposition(signal, OnStop);
  // An orphaned process group is not stopped at all; either way the run goes
  // on in key mode.
  TakeTerminalAgain();
  errno = savedErrno;
}

PIRO_SIGNAL_HANDLER void OnContinue(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  session.Resumed = 1;
  TakeTerminalAgain();
  errno = savedErrno;
}

PIRO_SIGNAL_HANDLER void OnWindowChange(int, siginfo_t*, void*) {
  session.WindowChanged = 1;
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
  HandledSignalsHeld() { ::sigprocmask(SIG_BLOCK, &session.Held, &Before); }
  ~HandledSignalsHeld() { ::sigprocmask(SIG_SETMASK, &Before, nullptr); }
  HandledSignalsHeld(const HandledSignalsHeld&) = delete;
  HandledSignalsHeld& operator=(const HandledSignalsHeld&) = delete;

 private:
  sigset_t Before;
};

}  // namespace

namespace {

void InstallHandlers(bool terminal) {
  stack_t stack{};
  stack.ss_sp = session.AlternateStack;
  stack.ss_size = sizeof session.AlternateStack;
  session.StackSet = ::sigaltstack(&stack, &session.PreviousStack) == 0;

  const HandledSignalsHeld held;
  session.EndingHandled = true;
  ForEachHandled(terminal, [](int signal) {
    struct sigaction& previous = session.Previous[signal];
    if (::sigaction(signal, nullptr, &previous) != 0) return;
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
    SetDisposition(signal, HandlerFor(signal));
    session.Installed[signal] = true;
  });
}

// For a session without a terminal: called when a file is armed for
// removal (console/RemoveOnSignal.h), before it is.
void HandleEndingSignals() {
  if (session.Open && !session.EndingHandled) InstallHandlers(false);
}

}  // namespace

TerminalSession::TerminalSession(int keyFd, int screenFd) {
  if (session.Open) return;
  Owner = true;

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &session.PreviousPipe);

  const bool terminal = keyFd >= 0 || screenFd >= 0;
  sigemptyset(&session.Held);
  ForEachHandled(true, [](int signal) { sigaddset(&session.Held, signal); });
  sigaddset(&session.Held, SIGTTOU);

  session.KeyFd = keyFd;
  session.ScreenFd = screenFd;
  session.Bright = 0;
  session.WindowChanged = 0;
  session.Resumed = 0;
  session.HaveModes = keyFd >= 0 && ::tcgetattr(keyFd, &session.Found) == 0;
  if (session.HaveModes) {
    termios keys = session.Found;
    // ISIG is left as found, so the interrupt and suspend keys keep working.
    keys.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    // Enter arrives as 13, the PC's Enter.
    keys.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    session.KeyMode = keys;
  }
  if (!session.ExitHookSet) {
    // Covers an exit that skips the console's destructor.
    session.ExitHookSet = std::atexit(AtExit) == 0;
  }

  session.Open = 1;
  // Without a terminal there is nothing to give back: the handlers come
  // only with a file to remove. That saves some 80 signal calls at every
  // start of a search to a pipe.
  if (terminal) {
    InstallHandlers(true);
  } else {
    SetRemovalPreparation(&HandleEndingSignals);
  }
  if (session.HaveModes) {
    InKeyMode = ::tcsetattr(keyFd, TCSANOW, &session.KeyMode) == 0;
    session.HaveModes = InKeyMode;
  }
}

void TerminalSession::End() {
  if (!Owner) return;
  Owner = false;
  // Signals that come during the hand-back wait until it is complete, and
  // then meet the dispositions we found.
  const HandledSignalsHeld held;
  if (session.HaveModes) ::tcsetattr(session.KeyFd, TCSANOW, &session.Found);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (session.Installed[signal]) ::sigaction(signal, &session.Previous[signal], nullptr);
    session.Installed[signal] = false;
  }
  ::sigaction(SIGPIPE, &session.PreviousPipe, nullptr);
  if (session.StackSet) ::sigaltstack(&session.PreviousStack, nullptr);
  session.StackSet = false;
  session.EndingHandled = false;
  SetRemovalPreparation(nullptr);
  session.HaveModes = false;
  session.Bright = 0;
  session.Open = 0;
}

void TerminalSession::NoteBright(bool bright) {
  session.Bright = bright ? 1 : 0;
}

bool TerminalSession::TakeWindowChange() {
  if (!session.WindowChanged) return false;
  session.WindowChanged = 0;
  return true;
}

bool TerminalSession::TakeResume() {
  if (!session.Resumed) return false;
  session.Resumed = 0;
  return true;
}

}  // namespace piro
