// The key source when the system refuses to wait or to read: every such
// failure that is not a retry loses the keyboard, so that no wait for a key
// can go on for ever. Each case runs in a child, bounded by an alarm.
#include "console/TerminalKeys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/console/Descriptors.h"

namespace piro {
namespace {

using testing::FdPair;
using testing::OpenPipe;

// What the child reports with its exit status.
constexpr int LostAndEscape = 0;
constexpr int NotLost = 1;
constexpr int SetUpFailed = 2;

struct FailureCase {
  const char* Name;
  // Gives the descriptor to read keys from, after making the system refuse
  // what the case is about; -1 when the set-up failed.
  int (*Prepare)(FdPair& pipe);
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.Name;
}

// poll fails with EINVAL once it is asked about more descriptors than
// RLIMIT_NOFILE allows, which a limit of 0 makes true for one.
int PollFails(FdPair& pipe) {
  if (!OpenPipe(pipe)) return -1;
  rlimit none{};
  ::getrlimit(RLIMIT_NOFILE, &none);
  none.rlim_cur = 0;
  return ::setrlimit(RLIMIT_NOFILE, &none) == 0 ? pipe.First : -1;
}

// A folder polls as readable, and read fails with EISDIR.
int ReadFails(FdPair&) {
  return ::open("/", O_RDONLY | O_DIRECTORY);
}

class KeySourceFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KeySourceFailure, LosesTheKeyboardInsteadOfWaitingForEver) {
  const FailureCase& c = GetParam();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(5);  // a key source that spins or sleeps for ever ends here
    FdPair pipe;
    const int fd = c.Prepare(pipe);
    if (fd < 0) ::_exit(SetUpFailed);
    TerminalKeys waiting(fd);
    const bool waitingSaysNo = !waiting.Waiting() && waiting.Lost();
    TerminalKeys taking(fd);
    const bool takeGivesEscape = taking.Take() == KeyEscape && taking.Lost();
    ::_exit(waitingSaysNo && takeGivesEscape ? LostAndEscape : NotLost);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
      << "still waiting for a key after 5 s";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  ASSERT_NE(WEXITSTATUS(status), SetUpFailed);
  EXPECT_EQ(WEXITSTATUS(status), LostAndEscape);
}

INSTANTIATE_TEST_SUITE_P(TerminalKeys, KeySourceFailure,
                         ::testing::Values(FailureCase{"PollFails", PollFails},
                                           FailureCase{"ReadFails", ReadFails}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return info.param.Name;
                         });

}  // namespace
}  // namespace piro
