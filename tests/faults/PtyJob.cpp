// The pseudo-terminal, the job-control shell and the reading of piro's output.
#include "tests/faults/PtyJob.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/faults/TerminalText.h"
#include "tests/support/Emulator.h"

namespace piro::faults {
namespace {

// The shell's job, for its hang-up handler: a handler reaches only what lives
// at namespace scope. Set in the forked shell only.
volatile std::sig_atomic_t shellJob = 0;

// The negative pid addresses the job's whole process group. Until the job's pid is stored shellJob
// is 0, and kill(-0) would hit the shell's own group, hence the test. SIGCONT follows because a
// stopped job cannot act on SIGHUP until it is resumed.
void PassHangUpOn(int) {
  if (shellJob > 0) {
    ::kill(-shellJob, SIGHUP);
    ::kill(-shellJob, SIGCONT);
  }
}

// Goes through the report pipe as raw bytes. Writer and reader are forks of one program, so both
// see the same layout.
struct EndReport {
  int Status;
  rusage Usage;
};

// Carries on after short writes and signals. False can follow a partial write, and on the
// non-blocking master a full terminal counts as failure instead of a wait.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The session leader: takes the terminal, starts piro as the foreground job,
// reports its pid, waits for it and reports how it ended.
[[noreturn]] void RunShell(int slave, int report, PtyJob::ShellHangUp hangUp,
                           const std::string& folder, const std::string& program,
                           char* const* argv) {
  // The order matters: only a session leader without a controlling terminal can take one with
  // TIOCSCTTY.
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0) ::_exit(ChildSetupFailed);
  // Either way the shell outlives the hang-up, since it still has to reap the job and report its
  // end.
  if (hangUp == PtyJob::ShellHangUp::PassOn) {
    struct sigaction action = {};
    action.sa_handler = PassHangUpOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
  } else {
    ::signal(SIGHUP, SIG_IGN);
  }

  const pid_t job = ::fork();
  // An ignored signal stays ignored across exec, so the job puts SIGHUP back to its default before
  // piro starts.
  if (job == 0) {
    ::signal(SIGHUP, SIG_DFL);
    ::setpgid(0, 0);
    // A background group that sets the foreground group gets SIGTTOU.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::close(report);
    if (::dup2(slave, STDIN_FILENO) < 0 || ::dup2(slave, STDOUT_FILENO) < 0 ||
        ::dup2(slave, STDERR_FILENO) < 0) {
      ::_exit(ChildSetupFailed);
    }
    // A slave that is itself descriptor 0, 1 or 2 is now a standard stream and must stay open.
    if (slave > STDERR_FILENO) ::close(slave);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(ChildSetupFailed);
    ::execv(program.c_str(), argv);
    ::_exit(ExecFailed);
  }
  if (job < 0) ::_exit(ChildSetupFailed);
  ::setpgid(job, job);
  // Parent and child both call setpgid, so the group exists whichever runs first. Only then may
  // the handler learn its number.
  shellJob = job;
  ::close(slave);
  WriteAll(report, &job, sizeof job);

  EndReport end{};
  // Without WUNTRACED a stopped job does not end this wait; only its real end does.
  while (::wait4(job, &end.Status, 0, &end.Usage) < 0) {
    if (errno != EINTR) ::_exit(ChildSetupFailed);
  }
  WriteAll(report, &end, sizeof end);
  ::_exit(0);
}

// Reads exactly `size` bytes, waiting at most until `deadline`.
bool ReadExactly(int fd, void* data, std::size_t size,
                 std::chrono::steady_clock::time_point deadline) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so 0.6 ms counts as 0 and fails, even if bytes
    // are ready.
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out anew.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

// Each failed step returns early and leaves JobPid at -1; the destructor frees whatever was
// opened. A failed exec still yields a pid and shows up later as exit status ExecFailed.
PtyJob::PtyJob(const std::vector<std::string>& arguments, int columns, int rows, ShellHangUp hangUp,
               const std::string& folder, bool outputStopped) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (::openpty(&Master, &Slave, nullptr, nullptr, &size) != 0) return;
  ::fcntl(Master, F_SETFD, FD_CLOEXEC);
  ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
  ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
  ::tcgetattr(Slave, &Before);
  // The line discipline acts on XOFF as it arrives, reader or none.
  if (outputStopped) Send("\x13");

  int reportPipe[2];
  if (::pipe2(reportPipe, O_CLOEXEC) != 0) return;

  std::vector<std::string> words = testing::EmulatedCommand(PiroBinary(), arguments);
  const std::string program = words[0];
  // These pointers lead into `words`, which must not change before the fork copies both.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child drops its copy of the master, because HangUp takes effect only when the last copy is
  // closed.
  Shell = ::fork();
  if (Shell == 0) {
    ::close(Master);
    ::close(reportPipe[0]);
    ::signal(SIGPIPE, SIG_DFL);
    // The slave and the pipe must survive into the shell; only exec closes
    // them, and the job has its own copies by then.
    ::fcntl(Slave, F_SETFD, 0);
    RunShell(Slave, reportPipe[1], hangUp, folder, program, argv.data());
  }
  ::close(reportPipe[1]);
  // With the parent's write end closed, a shell that dies early reads as end of file at once, not
  // as a timeout.
  Report = reportPipe[0];
  if (Shell < 0) return;
  pid_t job = -1;
  if (ReadExactly(Report, &job, sizeof job,
                  std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
    JobPid = job;
  }
}

PtyJob::~PtyJob() {
  // Once the end is reported the job has been reaped and its number may be reused, so the group is
  // killed only before that.
  if (JobPid > 0 && !Ended) ::kill(-JobPid, SIGKILL);
  if (Shell > 0) {
    ::kill(Shell, SIGKILL);
    ::waitpid(Shell, nullptr, 0);
  }
  for (int fd : {Master, Slave, Report}) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyJob::ReadAvailable(int waitMilliseconds) {
  // After HangUp there is nothing to read, but the wait is still slept so that polling callers do
  // not spin.
  if (Master < 0) {
    if (waitMilliseconds > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMilliseconds));
    return;
  }
  pollfd ready{Master, POLLIN, 0};
  if (::poll(&ready, 1, waitMilliseconds) <= 0) return;
  char buffer[4096];
  for (;;) {
    // The master is non-blocking, so a drained terminal gives an error here and ends the loop.
    const ssize_t got = ::read(Master, buffer, sizeof buffer);
    if (got > 0) {
      OutputText.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

int PtyJob::PromptsShown() const {
  // Searching the whole text each time also finds a prompt that arrived split over two reads.
  return CountOf(VisibleText(OutputText), Prompt);
}

bool PtyJob::WaitForPrompts(int count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ReadAvailable(0);
    if (PromptsShown() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadAvailable(20);
  }
}

bool PtyJob::Send(std::string_view bytes) {
  return Master >= 0 && WriteAll(Master, bytes.data(), bytes.size());
}

bool PtyJob::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return Master >= 0 && ::ioctl(Master, TIOCSWINSZ, &size) == 0;
}

void PtyJob::HangUp() {
  // Output still waiting in the terminal would be lost with the close.
  ReadAvailable(0);
  if (Master >= 0) ::close(Master);
  Master = -1;
}

termios PtyJob::Modes() const {
  termios modes{};
  ::tcgetattr(Slave, &modes);
  return modes;
}

namespace {

// The fields of /proc/PID/stat after the command name, which may itself hold
// blanks and parentheses.
std::vector<std::string> StatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // For "42 (a) b) S 1" the cut falls after the last parenthesis, leaving "S" and "1". A process
  // that is gone gives no line and so no fields.
  const std::size_t close = line.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

char PtyJob::State() const {
  const auto fields = StatFields(JobPid);
  return fields.empty() ? '?' : fields[0][0];
}

double PtyJob::CpuSeconds() const {
  // utime and stime are fields 14 and 15 of the line, 12th and 13th here.
  const auto fields = StatFields(JobPid);
  if (fields.size() < 13) return -1;
  // At 100 ticks a second, 150 user and 50 system ticks make 2.0 seconds.
  const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool PtyJob::WaitForState(char state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Draining on every turn keeps a job that is blocked on a full terminal moving towards the
    // awaited state.
    ReadAvailable(0);
    if (State() == state) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadAvailable(10);
  }
}

// Past the limit the job is left running for the destructor to kill. The end is reported once: a
// second call finds the pipe at end of file and returns empty.
std::optional<Ending> PtyJob::WaitForEnd(std::chrono::milliseconds limit) {
  if (Report < 0 || JobPid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    ReadAvailable(0);
    pollfd ready{Report, POLLIN, 0};
    // The poll also wakes when the shell dies without a report; ReadExactly then fails on end of
    // file.
    if (::poll(&ready, 1, 10) > 0) break;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  EndReport end{};
  // The extra second is for a report that arrives just as the limit runs out.
  if (!ReadExactly(Report, &end, sizeof end, deadline + std::chrono::seconds(1))) {
    return std::nullopt;
  }
  Ended = true;
  ::waitpid(Shell, nullptr, 0);
  // The shell is reaped, so the destructor must not signal its old number.
  Shell = -1;
  // Collects what piro wrote just before it ended.
  ReadAvailable(0);
  return Ending{end.Status, end.Usage};
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// Control characters and speeds are left out, so two modes that SameModes tells apart can read the
// same here.
std::string DescribeModes(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag "
       << modes.c_cflag << " lflag " << modes.c_lflag;
  return text.str();
}

}  // namespace piro::faults
