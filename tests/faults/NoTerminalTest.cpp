// Runs with no terminal to answer a prompt: no controlling terminal, input
// from /dev/null, output to a file, to a pipe that its reader closes early,
// to a device that refuses it, or to a terminal that is not the process's
// own; and the exit status each way.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "tests/faults/Spawn.h"

namespace piro::faults {
namespace {

constexpr auto Bound = std::chrono::seconds(10);

int CountLines(const std::string& text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

// A new session has no controlling terminal, so /dev/tty cannot be opened
// either: nothing can answer a page prompt, and the run must not ask.
TEST(NoTerminal, RunsToTheEndWithoutWaiting) {
  TempFolder folder;
  const std::string out = folder / "out.txt";
  const std::string err = folder / "err.txt";
  const pid_t pid = Spawn(PiroBinary(), {"ga"}, [&] {
    if (::setsid() < 0) ::_exit(ChildSetupFailed);
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    RedirectInChild(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
  });
  ASSERT_GT(pid, 0);
  const auto ending = WaitForEnd(pid, Bound);
  ASSERT_TRUE(ending.has_value()) << "still running after 10 s: waiting for a key?";
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == 0)
      << DescribeStatus(ending->Status);

  const std::string output = ReadFile(out);
  // Far more than a page of Georgia, with no prompt and no escape sequence.
  EXPECT_GT(CountLines(output), 100);
  EXPECT_EQ(output.find("Space = more"), std::string::npos);
  EXPECT_EQ(output.find('\x1b'), std::string::npos);
  EXPECT_NE(output.find("ATLANTA"), std::string::npos);
  EXPECT_EQ(ReadFile(err), "");
}

// `setsid piro ga > /dev/pts/N`: a screen to write to, but no controlling
// terminal, so no keyboard. The screen is not the process's own terminal, so
// it has to show every page without a prompt.
TEST(NoTerminal, ScreenWithoutKeyboardShowsEveryPage) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  TempFolder folder;
  const std::string err = folder / "err.txt";
  const pid_t pid = Spawn(PiroBinary(), {"ga"}, [&] {
    if (::setsid() < 0) ::_exit(ChildSetupFailed);
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    // Opened before the new session, and with no TIOCSCTTY, the slave is
    // only a descriptor, not a controlling terminal.
    if (::dup2(slave, STDOUT_FILENO) < 0) ::_exit(ChildSetupFailed);
    ::close(slave);
    ::close(master);
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
  });
  ASSERT_GT(pid, 0);
  ::close(slave);

  // The screen is read all along, so that piro never waits for room.
  std::string screen;
  std::optional<Ending> ending;
  const auto deadline = std::chrono::steady_clock::now() + Bound;
  while (!ending && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0) {
      char buffer[4096];
      ssize_t got;
      while ((got = ::read(master, buffer, sizeof buffer)) > 0) {
        screen.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ending = EndedYet(pid);
  }
  ::close(master);
  if (!ending) WaitForEnd(pid, std::chrono::milliseconds(0));  // kills and reaps it
  ASSERT_TRUE(ending.has_value()) << "still running after 10 s: waiting for a key?";
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == 0)
      << DescribeStatus(ending->Status);
  EXPECT_EQ(screen.find("Space = more"), std::string::npos);
  EXPECT_GT(CountLines(screen), 100);
  EXPECT_EQ(ReadFile(err), "");
}

// `piro a | head -1`: the reader goes away after one line while piro still
// has most of the database to write.
TEST(NoTerminal, OutputClosedAfterOneLineEndsQuietly) {
  TempFolder folder;
  const std::string err = folder / "err.txt";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = Spawn(PiroBinary(), {"a"}, [&] {
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (::dup2(pipeFds[1], STDOUT_FILENO) < 0) ::_exit(ChildSetupFailed);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
  });
  ASSERT_GT(pid, 0);
  ::close(pipeFds[1]);

  std::string firstLine;
  char c;
  while (firstLine.size() < 200 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') firstLine += c;
  ::close(pipeFds[0]);
  EXPECT_NE(firstLine.find('A'), std::string::npos) << firstLine;

  const auto ending = WaitForEnd(pid, Bound);
  ASSERT_TRUE(ending.has_value()) << "still running after 10 s with nobody reading";
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == 0)
      << DescribeStatus(ending->Status);
  EXPECT_EQ(ReadFile(err), "");
}

// Output that cannot be written is a failure the exit status tells, with one
// line on standard error; a reader that leaves (above) is not, and neither
// is a search without results.
struct StatusCase {
  const char* Name;
  std::vector<std::string> Arguments;
  const char* Output;  // where standard output goes; nullptr: closed
  int Status;
  int Error;  // the errno whose text the message gives; 0: no message
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.Name;
}

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, SaysWhetherTheOutputWasWritten) {
  const StatusCase& c = GetParam();
  TempFolder folder;
  const std::string err = folder / "err.txt";
  const std::string output = c.Output == nullptr ? "" : c.Output;
  const pid_t pid = Spawn(PiroBinary(), c.Arguments, [&] {
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (output.empty()) {
      ::close(STDOUT_FILENO);
    } else {
      RedirectInChild(STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC);
    }
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
  });
  ASSERT_GT(pid, 0);
  const auto ending = WaitForEnd(pid, Bound);
  ASSERT_TRUE(ending.has_value()) << "still running after 10 s";
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == c.Status)
      << DescribeStatus(ending->Status);
  const std::string expected =
      c.Error == 0 ? "" : std::string("piro: write error: ") + std::strerror(c.Error) + "\n";
  EXPECT_EQ(ReadFile(err), expected);
}

INSTANTIATE_TEST_SUITE_P(
    NoTerminal, ExitStatus,
    testing::Values(StatusCase{"FullDevice", {"ga"}, "/dev/full", 1, ENOSPC},
                    StatusCase{"ClosedOutput", {"ga"}, nullptr, 1, EBADF},
                    StatusCase{"NotFoundIntoAFullDevice", {"qxqxq"}, "/dev/full", 1, ENOSPC},
                    StatusCase{"NotFound", {"qxqxq"}, "/dev/null", 0, 0},
                    StatusCase{"Found", {"ga"}, "/dev/null", 0, 0},
                    StatusCase{"Usage", {}, "/dev/null", 0, 0}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace piro::faults
