// The terminal is given back as it was found: after a normal end, on the
// signals that end the process, and across a suspend and resume. Each case
// runs the console in a child whose controlling terminal is a
// pseudo-terminal, as the foreground job of a tiny job-control shell.
#include "console/TerminalSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include "console/StandardConsole.h"
#include "tests/console/Descriptors.h"

namespace piro {
namespace {

using testing::FdPair;
using testing::OpenPipe;
using testing::OpenPty;
using testing::ReadUntil;
using testing::WriteText;

// What the job-control shell tells the test about its job.
struct JobReport {
  char Kind = 0;  // 'P' the job's pid in status, 'Z' stopped, 'E' ended with status
  int Status = 0;
};

bool ReadReport(int fd, JobReport& report, int timeoutMs = 5000) {
  pollfd input{fd, POLLIN, 0};
  if (::poll(&input, 1, timeoutMs) <= 0) return false;
  return ::read(fd, &report, sizeof report) == static_cast<ssize_t>(sizeof report);
}

// A body run by the job: the console is open on the pseudo-terminal. It
// writes "ready" when it waits for keys and ends on 'q'; 's' shows the
// screen size, 'r' whether a resume was seen since the last 'r'.
int WaitForQuit() {
  auto con = OpenStandardConsole();
  if (!con->HasScreen() || !con->HasKeyboard()) return 2;
  con->SetBright();
  con->ConWrite("ready");
  for (;;) {
    const KeyCode key = con->WaitKey();
    if (con->Lost()) return 10;
    if (key == 'q') return 0;
    if (key == 's') {
      const std::string size = "size " + std::to_string(con->ScreenColumns()) + "x" +
                               std::to_string(con->ScreenRows()) + ".";
      con->ConWrite(size);
      con->Flush();
    }
    if (key == 'r') {
      con->ConWrite(TerminalSession::TakeResume() ? "resumed." : "not resumed.");
      con->Flush();
    }
  }
}

// A body that shows text for the moment after "line" (as a page prompt
// after a result line): "ready". 'o' writes more output after it, and 'q'
// ends the run. A byte on `flushed` says that a flush has returned: the
// text can reach the screen before the console has noted how to erase it,
// and a signal sent in between (which an emulator's slowness makes likely)
// would find nothing to erase yet.
int ShowTransientText(int flushed) {
  auto con = OpenStandardConsole();
  con->ConWrite("line");
  con->BeginTransient();
  con->ConWrite("ready");
  con->Flush();
  WriteText(flushed, "f");
  for (;;) {
    const KeyCode key = con->WaitKey();
    if (con->Lost() || key == 'q') return 0;
    if (key == 'o') {
      con->ConWriteLine();
      con->ConWrite("more");
      con->Flush();
      WriteText(flushed, "f");
    }
  }
}

// Far deeper than any stack: the recursion ends by running out of stack.
volatile int DepthLimit = 1 << 30;

// Calls itself until the stack runs out; each frame keeps a page of its own.
[[gnu::noinline]] int Deeper(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth >= DepthLimit) return frame[0];
  return Deeper(depth + 1) + frame[0];
}

// A body that overflows its stack once the console has the terminal.
int OverflowTheStack() {
  auto con = OpenStandardConsole();
  con->SetBright();
  con->ConWrite("ready");
  con->Flush();
  return Deeper(0);
}

class TerminalJob : public ::testing::Test {
 protected:
  void Start(const std::function<int()>& body, bool ignoreHangUp = false) {
    ASSERT_TRUE(OpenPty(Pty, 80, 25));
    ASSERT_EQ(::tcgetattr(Pty.Second, &Found), 0);
    FdPair reports;
    ASSERT_TRUE(OpenPipe(reports));
    Shell = ::fork();
    ASSERT_GE(Shell, 0);
    if (Shell == 0) RunShell(body, ignoreHangUp, reports.Second);
    reports.CloseSecond();
    ReportFd = reports.First;
    reports.First = -1;
    JobReport report;
    ASSERT_TRUE(ReadReport(ReportFd, report));
    ASSERT_EQ(report.Kind, 'P');
    Job = report.Status;
    ASSERT_TRUE(ReadUntil(Pty.First, Screen, "ready"));
  }

  void TearDown() override {
    if (Job > 0) ::kill(Job, SIGKILL);
    if (Shell > 0) ::waitpid(Shell, nullptr, 0);
    if (ReportFd >= 0) ::close(ReportFd);
  }

  // The child: a session leader owning the pseudo-terminal, which starts the
  // job in a process group of its own, gives it the terminal, and reports
  // each stop and the end.
  [[noreturn]] void RunShell(const std::function<int()>& body, bool ignoreHangUp, int reportFd) {
    ::close(Pty.First);
    ::setsid();
    ::ioctl(Pty.Second, TIOCSCTTY, 0);
    ::signal(SIGTTOU, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    FdPair go;
    if (!OpenPipe(go)) ::_exit(100);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      char byte;
      if (::read(go.First, &byte, 1) != 1) ::_exit(101);
      ::signal(SIGTTOU, SIG_DFL);
      if (!ignoreHangUp) ::signal(SIGHUP, SIG_DFL);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(Pty.Second, fd);
      ::close(Pty.Second);
      ::close(reportFd);
      const rlimit noCore{0, 0};  // SIGQUIT would leave a core file behind
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::_exit(body());
    }
    ::setpgid(child, child);
    ::tcsetpgrp(Pty.Second, child);
    WriteText(go.Second, "g");
    JobReport started{'P', child};
    ::write(reportFd, &started, sizeof started);
    for (;;) {
      int status = 0;
      if (::waitpid(child, &status, WUNTRACED) != child) ::_exit(102);
      JobReport report{WIFSTOPPED(status) ? 'Z' : 'E', status};
      ::write(reportFd, &report, sizeof report);
      if (!WIFSTOPPED(status)) ::_exit(0);
    }
  }

  // The job's end, as waitpid gave it.
  int EndStatus() {
    JobReport report;
    while (ReadReport(ReportFd, report)) {
      if (report.Kind == 'E') {
        Job = -1;
        return report.Status;
      }
    }
    ADD_FAILURE() << "the job did not end";
    return -1;
  }

  termios Modes() {
    termios now{};
    ::tcgetattr(Pty.Second, &now);
    return now;
  }

  bool InKeyMode() {
    const termios now = Modes();
    return (now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_lflag & ISIG) != 0;
  }

  // Modes can change a moment after the signal that asks for them.
  bool EventuallyInKeyMode() {
    for (int tries = 0; tries < 500 && !InKeyMode(); ++tries) ::usleep(10000);
    return InKeyMode();
  }

  void ExpectModesAsFound() {
    const termios now = Modes();
    EXPECT_EQ(now.c_lflag, Found.c_lflag);
    EXPECT_EQ(now.c_iflag, Found.c_iflag);
    EXPECT_EQ(now.c_oflag, Found.c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], Found.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], Found.c_cc[VTIME]);
  }

  FdPair Pty;
  termios Found{};
  std::string Screen;
  pid_t Shell = -1;
  pid_t Job = -1;
  int ReportFd = -1;
};

TEST_F(TerminalJob, KeyModeWhileOpenAndTheModesAsFoundAfterANormalEnd) {
  Start(WaitForQuit);
  EXPECT_TRUE(InKeyMode());
  EXPECT_NE(Screen.find("\x1b[1mready"), std::string::npos);
  WriteText(Pty.First, "q");
  const int status = EndStatus();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectModesAsFound();
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "ready\x1b[22m")) << "normal intensity at the end";
}

TEST_F(TerminalJob, TheInterruptKeyStillInterruptsAndTheModesComeBack) {
  Start(WaitForQuit);
  WriteText(Pty.First, "\x03");
  const int status = EndStatus();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ExpectModesAsFound();
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "\x1b[22m"));
}

class TerminalJobEndingSignal : public TerminalJob, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalJobEndingSignal, RestoresTheModesThenTakesItsDefaultCourse) {
  const int signal = GetParam();
  Start(WaitForQuit);
  ::kill(Job, signal);
  const int status = EndStatus();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), signal);
  ExpectModesAsFound();
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "\x1b[22m")) << "normal intensity again";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalJobEndingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT));

// An ending signal takes away the text shown for the moment: back to where
// it began, the rest of the screen cleared, and a line end after the text
// before it. Once more output has followed, nothing is erased.
TEST_F(TerminalJob, AnEndingSignalErasesTheTextShownForTheMomentOnly) {
  for (const bool moreOutput : {false, true}) {
    SCOPED_TRACE(moreOutput ? "more output after it" : "at once");
    Screen.clear();
    FdPair flushed;
    ASSERT_TRUE(OpenPipe(flushed));
    Start([&flushed] { return ShowTransientText(flushed.Second); });
    std::string flushes;
    ASSERT_TRUE(ReadUntil(flushed.First, flushes, "f"));
    if (moreOutput) {
      WriteText(Pty.First, "o");
      ASSERT_TRUE(ReadUntil(Pty.First, Screen, "more"));
      ASSERT_TRUE(ReadUntil(flushed.First, flushes, "ff"));
    }
    ::kill(Job, SIGTERM);
    const int status = EndStatus();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(ReadUntil(Pty.First, Screen, "\x1b[22m")) << "normal intensity again";
    const std::string afterText = Screen.substr(Screen.rfind(moreOutput ? "more" : "ready"));
    if (moreOutput) {
      EXPECT_EQ(afterText.find("\x1b[J"), std::string::npos) << afterText;
    } else {
      // The terminal's ONLCR makes the line end CR CR LF.
      EXPECT_NE(afterText.find("\x18\r\x1b[4C\x1b[J\r\r\n\x1b[22m"), std::string::npos)
          << ::testing::PrintToString(afterText);
    }
    TearDown();
    Shell = -1;
    Job = -1;
    ReportFd = -1;
    Pty.CloseFirst();
    Pty.CloseSecond();
  }
}

// The handler runs on a stack of its own: on the exhausted one it could not
// run at all, and the terminal would stay in key mode.
TEST_F(TerminalJob, AStackOverflowGivesTheTerminalBackAndEndsBySegmentationFault) {
  Start(OverflowTheStack);
  const int status = EndStatus();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  ExpectModesAsFound();
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "\x1b[22m")) << "normal intensity again";
}

TEST_F(TerminalJob, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
  Start(WaitForQuit);
  WriteText(Pty.First, "r");
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "not resumed."));
  WriteText(Pty.First, "\x1a");
  JobReport report;
  ASSERT_TRUE(ReadReport(ReportFd, report));
  ASSERT_EQ(report.Kind, 'Z');
  ExpectModesAsFound();
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "\x1b[22m"));

  ::kill(Job, SIGCONT);
  EXPECT_TRUE(EventuallyInKeyMode());
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "\x1b[22m\x1b[1m")) << "bright again after resume";
  // Once, so that a prompt is shown again after each resume and only then.
  WriteText(Pty.First, "rr");
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "resumed.not resumed."));
  WriteText(Pty.First, "q");
  const int status = EndStatus();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectModesAsFound();
}

TEST_F(TerminalJob, AResizeReachesTheConsole) {
  Start(WaitForQuit);
  winsize size{};
  size.ws_col = 132;
  size.ws_row = 300;
  ASSERT_EQ(::ioctl(Pty.First, TIOCSWINSZ, &size), 0);
  WriteText(Pty.First, "s");
  EXPECT_TRUE(ReadUntil(Pty.First, Screen, "size 132x300."));
  WriteText(Pty.First, "q");
  EXPECT_EQ(EndStatus(), 0);
}

TEST_F(TerminalJob, AHungUpTerminalMakesTheConsoleLostWhenHangUpsAreIgnored) {
  Start(WaitForQuit, /*ignoreHangUp=*/true);
  Pty.CloseFirst();
  const int status = EndStatus();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 10) << "Lost seen after the wait ended";
}

}  // namespace
}  // namespace piro
