// Which console the program gets: plain output for a pipe or a file, the
// screen for a terminal, and keys only where there is a controlling terminal.
#include "console/StandardConsole.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>

#include "tests/console/Descriptors.h"

namespace piro {
namespace {

using testing::FdPair;
using testing::OpenPipe;
using testing::OpenPty;

// Runs body in a child with stdout on fd; the child's exit status, or -1 when
// a signal ended it.
int RunWithStdout(int fd, const std::function<int()>& body, bool dropTerminal = false) {
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    // A new session has no controlling terminal, so /dev/tty cannot open.
    if (dropTerminal) ::setsid();
    ::dup2(fd, STDOUT_FILENO);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(StandardConsole, APipeGetsPlainOutput) {
  FdPair pipe;
  ASSERT_TRUE(OpenPipe(pipe));
  EXPECT_EQ(RunWithStdout(pipe.Second,
                          [] {
                            auto con = OpenStandardConsole();
                            return (!con->HasScreen() && !con->HasKeyboard()) ? 0 : 1;
                          }),
            0);
}

TEST(StandardConsole, ATerminalWithoutAControllingTerminalHasAScreenButNoKeyboard) {
  FdPair pty;
  ASSERT_TRUE(OpenPty(pty, 90, 30));
  EXPECT_EQ(RunWithStdout(
                pty.Second,
                [] {
                  auto con = OpenStandardConsole();
                  if (!con->HasScreen() || con->HasKeyboard()) return 1;
                  if (con->ScreenColumns() != 90 || con->ScreenRows() != 30) return 2;
                  return (con->TakeKey() == KeyEscape && !con->KeyWaiting()) ? 0 : 3;
                },
                /*dropTerminal=*/true),
            0);
}

// `piro a | head -1`: the reader leaves, and the program sees Lost and ends
// with status 0 instead of being killed by SIGPIPE.
TEST(StandardConsole, AClosedPipeMakesItLostWithoutKillingTheProcess) {
  FdPair pipe;
  ASSERT_TRUE(OpenPipe(pipe));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipe.Second, STDOUT_FILENO);
    ::close(pipe.First);
    ::close(pipe.Second);
    auto con = OpenStandardConsole();
    if (con->HasScreen() || con->HasKeyboard()) ::_exit(2);
    for (int line = 0; line < 1000000 && !con->Lost(); ++line) {
      con->ConWrite("CRATER LAKE          OR 97604 OREGON");
      con->ConWriteLine();
    }
    ::_exit(con->Lost() ? 0 : 3);
  }
  char first[16];
  ASSERT_EQ(::read(pipe.First, first, sizeof first), static_cast<ssize_t>(sizeof first));
  pipe.CloseFirst();
  pipe.CloseSecond();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace piro
