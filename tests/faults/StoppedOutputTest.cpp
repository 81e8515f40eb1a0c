// A terminal that takes no output (XOFF typed, or nobody reading) and the
// stop signals sent with kill: an ending signal still ends piro at once,
// with the modes given back and no half-made export left; a stop by
// SIGTSTP, SIGTTIN or SIGTTOU gives the terminal back first and takes key
// mode again on the resume.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/PtyJob.h"
#include "tests/faults/TerminalText.h"
#include "tests/support/Emulator.h"

namespace piro::faults {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view StopOutput = "\x13";   // XOFF
constexpr std::string_view StartOutput = "\x11";  // XON
// Giving the terminal back may wait a moment for a terminal that reads
// slowly, never for one that takes nothing: well within this.
constexpr auto EndBound = 2s;

const std::vector<std::string> StateSearch{"ga"};

struct SignalCase {
  const char* Name;
  int Signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.Name;
}

std::string Modes(const PtyJob& job) {
  return "now " + DescribeModes(job.Modes()) + ", before " + DescribeModes(job.ModesBefore());
}

class EndingSignalWithOutputStopped : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignalWithOutputStopped, EndsAtOnceWithTheModesBack) {
  // qemu-user reports a signal that dumps core on the terminal itself, and
  // waits there.
  if (GetParam().Signal == SIGQUIT && !piro::testing::EmulatorWords().empty()) {
    GTEST_SKIP() << "an emulator writes its own report of the signal";
  }
  const rlimit noCore{0, 0};  // SIGQUIT would leave a core file behind
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(GetParam().Signal, SIG_DFL);
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
  ASSERT_TRUE(job.Send(StopOutput));
  ASSERT_EQ(::kill(job.Pid(), GetParam().Signal), 0);
  const auto ending = job.WaitForEnd(EndBound);
  ASSERT_TRUE(ending.has_value()) << "still running with the output stopped, state " << job.State();
  EXPECT_TRUE(WIFSIGNALED(ending->Status) && WTERMSIG(ending->Status) == GetParam().Signal)
      << DescribeStatus(ending->Status);
  EXPECT_TRUE(SameModes(job.Modes(), job.ModesBefore())) << Modes(job);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalFault, EndingSignalWithOutputStopped,
    ::testing::Values(SignalCase{"Terminate", SIGTERM}, SignalCase{"Interrupt", SIGINT},
                      SignalCase{"HangUp", SIGHUP}, SignalCase{"Quit", SIGQUIT}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.Name; });

TEST(TerminalFault, SuspendWithOutputStoppedStopsAtOnce) {
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
  ASSERT_TRUE(job.Send(StopOutput));
  ASSERT_EQ(::kill(job.Pid(), SIGTSTP), 0);
  ASSERT_TRUE(job.WaitForState('T', EndBound)) << "not stopped, state " << job.State();
  EXPECT_TRUE(SameModes(job.Modes(), job.ModesBefore())) << Modes(job);
  ASSERT_TRUE(job.Send(StartOutput));
  ASSERT_EQ(::kill(job.Pid(), SIGCONT), 0);
  ASSERT_TRUE(job.WaitForPrompts(2)) << "the prompt is not shown again after the resume";
  ASSERT_TRUE(job.Send("\x1b"));
  const auto ending = job.WaitForEnd(5s);
  ASSERT_TRUE(ending.has_value());
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == 0)
      << DescribeStatus(ending->Status);
}

// The export on a terminal that takes nothing: piro waits on its first
// progress line with the new file made, and the usual SIGTERM ends it with
// the file gone.
TEST(TerminalFault, ExportEndedWithOutputStoppedLeavesNoFile) {
  ::signal(SIGTERM, SIG_DFL);
  const TempFolder work;
  PtyJob job({"*"}, 80, 25, PtyJob::ShellHangUp::PassOn, work.Path(), true);
  ASSERT_GT(job.Pid(), 0);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool made = false;
  while (!made && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
      made = made || entry.path().filename().string().starts_with(".data.txt.");
    }
    job.WaitForState('Z', 10ms);
  }
  ASSERT_TRUE(made) << "no new file was made";
  ASSERT_EQ(::kill(job.Pid(), SIGTERM), 0);
  const auto ending = job.WaitForEnd(EndBound);
  ASSERT_TRUE(ending.has_value()) << "still running with the output stopped";
  EXPECT_TRUE(WIFSIGNALED(ending->Status) && WTERMSIG(ending->Status) == SIGTERM)
      << DescribeStatus(ending->Status);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(work.Path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "the new file was left";
  EXPECT_TRUE(SameModes(job.Modes(), job.ModesBefore())) << Modes(job);
}

// Sent with kill, the terminal's own stop signals stop piro as Ctrl-Z does:
// the modes given back first, key mode and the prompt again on the resume.
class StopSignalAtPrompt : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignalAtPrompt, GivesTheTerminalBackAndTakesItAgain) {
  ::signal(GetParam().Signal, SIG_DFL);
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
  const termios keyMode = job.Modes();
  ASSERT_FALSE(keyMode.c_lflag & (ICANON | ECHO)) << DescribeModes(keyMode);
  ASSERT_EQ(::kill(job.Pid(), GetParam().Signal), 0);
  ASSERT_TRUE(job.WaitForState('T')) << "not stopped, state " << job.State();
  EXPECT_TRUE(SameModes(job.Modes(), job.ModesBefore())) << Modes(job);
  ASSERT_EQ(::kill(job.Pid(), SIGCONT), 0);
  ASSERT_TRUE(job.WaitForPrompts(2)) << "the prompt is not shown again after the resume";
  EXPECT_TRUE(SameModes(job.Modes(), keyMode)) << DescribeModes(job.Modes());
  ASSERT_TRUE(job.Send(" "));
  ASSERT_TRUE(job.WaitForPrompts(3)) << "Space after the resume did not page on";
  ASSERT_TRUE(job.Send("\x1b"));
  const auto ending = job.WaitForEnd(5s);
  ASSERT_TRUE(ending.has_value());
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == 0)
      << DescribeStatus(ending->Status);
  EXPECT_TRUE(SameModes(job.Modes(), job.ModesBefore())) << Modes(job);
}

INSTANTIATE_TEST_SUITE_P(TerminalFault, StopSignalAtPrompt,
                         ::testing::Values(SignalCase{"Suspend", SIGTSTP},
                                           SignalCase{"BackgroundRead", SIGTTIN},
                                           SignalCase{"BackgroundWrite", SIGTTOU}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return info.param.Name;
                         });

}  // namespace
}  // namespace piro::faults
