// Key mode on the terminal and the signal handlers that restore it.
#include "console/TerminalSession.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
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
// SIGTTIN and SIGTTOU stop the process as SIGTSTP does, and are met the
// same way: the terminal given back first, key mode again on the resume.
constexpr int StopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int TerminalSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH};

constexpr char CancelSequence = '\x18';  // CAN: aborts a control sequence in progress
constexpr char NormalIntensity[] = "\x1b[22m";
constexpr char HighIntensity[] = "\x1b[1m";

// Enough for the handler, which calls little more than tcsetattr and write,
// on top of what the system puts on the stack for a signal.
constexpr std::size_t AlternateStackSize = 64 * 1024;

// Enough for the bytes that take a page prompt or the progress line away.
constexpr std::size_t EraseCapacity = 48;
// How long an answer to a position request that is still due is waited for
// on the way out or before a stop: the terminal's own answer, left unread,
// would be read by the shell as typed text.
constexpr int DueReportWaitMilliseconds = 500;

// A signal handler can reach only what lives at namespace scope, so the
// little it needs to give the terminal back lives here: the descriptors, the
// modes found and set, the intensity in force, what takes away the text
// shown only for the moment, whether an answer from the terminal is due,
// the window-change and resume flags, the dispositions found, and the stack
// the handlers run on (so that they run after a stack overflow too). There
// is one terminal per process, hence one session at a time.
struct SessionState {
  volatile std::sig_atomic_t Open = 0;
  volatile std::sig_atomic_t Bright = 0;
  volatile std::sig_atomic_t WindowChanged = 0;
  volatile std::sig_atomic_t Resumed = 0;
  // Key mode is set on the terminal now: only then are the modes found put
  // back, so that a run resumed in the background never sets the modes the
  // shell has chosen meanwhile.
  volatile std::sig_atomic_t ModesInForce = 0;
  volatile std::sig_atomic_t ReportDue = 0;
  // EraseLength bytes of Erase are valid; 0 while they change.
  volatile std::sig_atomic_t EraseLength = 0;
  char Erase[EraseCapacity] = {};
  int KeyFd = -1;
  int ScreenFd = -1;
  // The screen's terminal opened again, on a file description of our own
  // that never blocks, for the bytes the handlers send: a terminal that
  // takes no output (XOFF, nobody reading) must not hold up the end.
  int ResetFd = -1;
  bool HaveModes = false;
  bool ExitHookSet = false;
  termios Found{};
  termios KeyMode{};
  // Every handled signal: each handler runs with all of them held, so that
  // no ending signal comes between the halves of a stop or a resume, and no
  // resume between giving the terminal back and ending; with SIGTTOU held,
  // the modes are given back from the background too instead of stopping
  // the process on its way out.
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

long MillisecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// The rest run inside signal handlers too: async-signal-safe calls only.

// Reads and drops the terminal's answer to a position request (ESC [ row ;
// column R) that is still due, waiting for it a little; anything before it
// on the keyboard goes too. One byte at a time, so that nothing after the
// answer is taken from the shell.
void TakeDueReport() {
  if (!session.ReportDue || session.KeyFd < 0) return;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  int stage = 0;  // 0 before ESC, 1 after it, 2 inside the parameters
  for (;;) {
    const long left = DueReportWaitMilliseconds - MillisecondsSince(start);
    if (left <= 0) break;
    pollfd input{session.KeyFd, POLLIN, 0};
    const int ready = ::poll(&input, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) break;
    char byte = 0;
    const ssize_t got = ::read(session.KeyFd, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    if (byte == '\x1b') {
      stage = 1;
    } else if (stage == 1) {
      stage = byte == '[' ? 2 : 0;
    } else if (stage == 2 && byte == 'R') {
      break;
    } else if (stage == 2 && !((byte >= '0' && byte <= '9') || byte == ';')) {
      stage = 0;
    }
  }
  session.ReportDue = 0;
}

// How long the handlers wait for a terminal to take their few bytes: one
// that reads slowly gets them, one that takes none (XOFF, nobody reading)
// does not hold up the end.
constexpr int ScreenWaitMilliseconds = 200;

// Sends `bytes` as far as the terminal takes them within the wait.
void WriteWithoutWaiting(const char* bytes, std::size_t size) {
  if (session.ResetFd >= 0) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (size > 0) {
      const ssize_t written = ::write(session.ResetFd, bytes, size);
      if (written > 0) {
        bytes += written;
        size -= static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written == 0 || errno != EAGAIN) return;
      const long left = ScreenWaitMilliseconds - MillisecondsSince(start);
      if (left <= 0) return;
      pollfd output{session.ResetFd, POLLOUT, 0};
      if (::poll(&output, 1, static_cast<int>(left)) <= 0) return;
    }
    return;
  }
  // A screen that could not be opened again (a pipe in place of one): only
  // what it has room for now.
  pollfd output{session.ScreenFd, POLLOUT, 0};
  if (::poll(&output, 1, 0) == 1 && (output.revents & POLLOUT)) {
    [[maybe_unused]] const ssize_t ignored = ::write(session.ScreenFd, bytes, size);
  }
}

// Never waits on the screen, and on the keyboard only for an answer still
// due, with a bound: an ending signal must end the process whatever the
// terminal does.
void GiveTerminalBack() {
  if (!session.Open) return;
  // The answer is read while echo is still off: once the modes are back it
  // would be echoed, and left for the shell.
  TakeDueReport();
  if (session.HaveModes && session.ModesInForce) {
    ::tcsetattr(session.KeyFd, TCSANOW, &session.Found);
    session.ModesInForce = 0;
  }
  if (session.ScreenFd >= 0) {
    // The output may have been cut anywhere, inside an escape sequence too,
    // and what reached the terminal is not known: the sequence is cancelled,
    // the text shown only for the moment taken away, then normal intensity
    // set, whatever the program had asked for.
    char bytes[1 + EraseCapacity + sizeof NormalIntensity];
    std::size_t size = 0;
    bytes[size++] = CancelSequence;
    const auto erase = static_cast<std::size_t>(session.EraseLength);
    for (std::size_t i = 0; i < erase && i < EraseCapacity; ++i) bytes[size++] = session.Erase[i];
    session.EraseLength = 0;
    for (std::size_t i = 0; i + 1 < sizeof NormalIntensity; ++i) bytes[size++] = NormalIntensity[i];
    WriteWithoutWaiting(bytes, size);
  }
}

void TakeTerminalAgain() {
  if (!session.Open) return;
  // In the background (resumed with bg) changing the modes would stop the
  // process again; the resume that brings it to the foreground does it.
  if (session.HaveModes && ::tcgetpgrp(session.KeyFd) == ::getpgrp()) {
    session.ModesInForce = ::tcsetattr(session.KeyFd, TCSANOW, &session.KeyMode) == 0;
  }
  if (session.Bright && session.ScreenFd >= 0) {
    WriteWithoutWaiting(HighIntensity, sizeof HighIntensity - 1);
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

// `previous`, when not null, receives the disposition replaced.
bool SetDisposition(int signal, Handler handler, struct sigaction* previous = nullptr) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_mask = session.Held;
  action.sa_flags = SA_RESTART | SA_SIGINFO | SA_ONSTACK;
  return ::sigaction(signal, &action, previous) == 0;
}

void SetAction(int signal, void (*action)(int)) {
  struct sigaction disposition = {};
  disposition.sa_handler = action;
  sigemptyset(&disposition.sa_mask);
  ::sigaction(signal, &disposition, nullptr);
}

void SetDefault(int signal) {
  SetAction(signal, SIG_DFL);
}

// Makes the signal pending again with its default action, now that the
// terminal is back: it is held while its handler runs.
void RaiseHeld(int signal) {
  SetDefault(signal);
  ::raise(signal);
}

// Lets the pending signal meet its default action. The other handled
// signals stay held meanwhile; the signal itself is held again if the
// process goes on (after a stop).
void DeliverHeld(int signal) {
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

// The kernel sends SIGXFSZ to the writer itself, as if from its own kill,
// when a write meets the file size limit (ulimit -f); the write then fails
// with EFBIG, which the program reports as a write error. Sent by anyone
// else, it ends the process as any ending signal does.
bool FileSizeLimitMet(int signal, const siginfo_t* info) {
  return signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
         info->si_pid == ::getpid();
}

PIRO_SIGNAL_HANDLER void OnEndingSignal(int signal, siginfo_t* info, void*) {
  if (FileSizeLimitMet(signal, info)) return;
  // First what cannot wait: a half-made file goes before anything that
  // might take time.
  RemoveArmedFile();
  GiveTerminalBack();
  // The run is over: a resume that slips in before the end changes nothing.
  session.Open = 0;
  // A fault the program made itself (si_code above 0: sent by the kernel,
  // not by kill or raise) comes back at once when the handler returns.
  if (IsFault(signal) && info != nullptr && info->si_code > 0) {
    SetDefault(signal);
    return;
  }
  RaiseHeld(signal);
  DeliverHeld(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

// A SIGTTIN or SIGTTOU the terminal sent (a key read or a change of modes
// made from the background) no longer holds once the shell's fg has made the
// process the foreground. The shell's SIGCONT comes after that, and stopping
// past it would leave the job stopped for good, with the shell waiting on it.
// One sent with kill, and SIGTSTP, always stop.
bool StopNoLongerDue(int signal, const siginfo_t* info) {
  return (signal == SIGTTIN || signal == SIGTTOU) && info != nullptr && info->si_code > 0 &&
         session.KeyFd >= 0 && ::tcgetpgrp(session.KeyFd) == ::getpgrp();
}

PIRO_SIGNAL_HANDLER void OnStop(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  GiveTerminalBack();
  RaiseHeld(signal);
  // Asked only now that the stop is pending: a SIGCONT from here on drops
  // it, and one that came before followed the shell's change of foreground,
  // which this sees. Asked any earlier, a fg landing in between was missed.
  if (StopNoLongerDue(signal, info)) {
    SetAction(signal, SIG_IGN);  // drops the pending stop
  } else {
    DeliverHeld(signal);  // stops here until SIGCONT
  }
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
  for (int stop : StopSignals) {
    if (signal == stop) return OnStop;
  }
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
    // One call a signal where most are found at their default: an export
    // or a terminal run puts some 50 handlers in place. The signals are
    // held meanwhile, so the handler set for a moment over an ignored one
    // never runs, and putting SIG_IGN back drops any that came.
    struct sigaction& previous = session.Previous[signal];
    if (!SetDisposition(signal, HandlerFor(signal), &previous)) return;
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
      ::sigaction(signal, &previous, nullptr);
      return;
    }
    session.Installed[signal] = true;
  });
}

// The terminal of `screenFd` on a file description of its own, writes to
// which never block; -1 when it is no terminal or cannot be opened.
int OpenWithoutWaiting(int screenFd) {
  char path[256];
  if (screenFd < 0 || ::ttyname_r(screenFd, path, sizeof path) != 0) return -1;
  return ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

  session.KeyFd = keyFd;
  session.ScreenFd = screenFd;
  session.Bright = 0;
  session.WindowChanged = 0;
  session.Resumed = 0;
  session.ModesInForce = 0;
  session.ReportDue = 0;
  session.EraseLength = 0;
  session.ResetFd = OpenWithoutWaiting(screenFd);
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
    const bool inKeyMode = ::tcsetattr(keyFd, TCSANOW, &session.KeyMode) == 0;
    session.HaveModes = inKeyMode;
    session.ModesInForce = inKeyMode;
  }
}

void TerminalSession::End() {
  if (!Owner) return;
  Owner = false;
  // Signals that come during the hand-back wait until it is complete, and
  // then meet the dispositions we found.
  const HandledSignalsHeld held;
  TakeDueReport();
  if (session.HaveModes && session.ModesInForce) {
    ::tcsetattr(session.KeyFd, TCSANOW, &session.Found);
  }
  session.ModesInForce = 0;
  session.EraseLength = 0;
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
  if (session.ResetFd >= 0) ::close(session.ResetFd);
  session.ResetFd = -1;
}

void TerminalSession::NoteBright(bool bright) {
  session.Bright = bright ? 1 : 0;
}

bool TerminalSession::TakeWindowChange() {
  if (!session.WindowChanged) return false;
  session.WindowChanged = 0;
  return true;
}

void TerminalSession::NoteReportDue(bool due) {
  session.ReportDue = due ? 1 : 0;
}

void TerminalSession::SetTransientErase(std::string_view bytes) {
  // The length is 0 while the bytes change, and the fences keep the
  // compiler from moving the copy across it: a handler never sends half.
  session.EraseLength = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (bytes.size() > EraseCapacity) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) session.Erase[i] = bytes[i];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  session.EraseLength = static_cast<std::sig_atomic_t>(bytes.size());
}

bool TerminalSession::TakeResume() {
  if (!session.Resumed) return false;
  session.Resumed = 0;
  return true;
}

}  // namespace piro
