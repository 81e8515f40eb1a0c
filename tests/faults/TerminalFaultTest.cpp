// What happens around a run on a terminal: a hang-up, the ending signals, a
// suspend and resume, and resizes, each while piro waits at a page prompt.
// Every time the terminal must get its modes back and be left in normal
// intensity.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "tests/faults/PtyJob.h"
#include "tests/faults/TerminalText.h"

namespace piro::faults {
namespace {

using namespace std::chrono_literals;

constexpr char CtrlC = '\x03';
constexpr char CtrlZ = '\x1a';
constexpr std::string_view Space = " ";
constexpr std::string_view Escape = "\x1b";

// Georgia fills several pages, so every run below stops at a prompt.
const std::vector<std::string> StateSearch{"ga"};

bool ExitedWithZero(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool KilledBy(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// At a prompt the terminal must be in key mode; otherwise a check that the
// modes come back afterwards proves nothing.
void ExpectKeyMode(const PtyJob& job) {
  const termios modes = job.Modes();
  EXPECT_FALSE(modes.c_lflag & ICANON) << DescribeModes(modes);
  EXPECT_FALSE(modes.c_lflag & ECHO) << DescribeModes(modes);
}

void ExpectTerminalGivenBack(const PtyJob& job) {
  EXPECT_TRUE(SameModes(job.Modes(), job.ModesBefore()))
      << "now " << DescribeModes(job.Modes()) << ", before " << DescribeModes(job.ModesBefore());
  const Intensity intensity = IntensityOf(job.Output());
  EXPECT_TRUE(intensity.everBright) << "the state codes are shown bright";
  EXPECT_FALSE(intensity.brightAtEnd) << "left in high intensity";
}

bool WaitForModes(const PtyJob& job, const termios& wanted, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!SameModes(job.Modes(), wanted)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct HangUpCase {
  const char* name;
  PtyJob::ShellHangUp shell;
};

void PrintTo(const HangUpCase& c, std::ostream* out) {
  *out << c.name;
}

class HangUpAtPrompt : public testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpAtPrompt, EndsAtOnceAndSleepsUntilThen) {
  PtyJob job(StateSearch, 80, 25, GetParam().shell);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
  ASSERT_TRUE(job.WaitForState('S')) << "state " << job.State();

  // Waiting for a key takes no processor time.
  const double atPrompt = job.CpuSeconds();
  ASSERT_GE(atPrompt, 0) << "no processor times in /proc";
  std::this_thread::sleep_for(500ms);
  const double afterWait = job.CpuSeconds();
  EXPECT_LT(afterWait - atPrompt, 0.1) << "busy while waiting at the prompt";

  job.HangUp();
  const auto ending = job.WaitForEnd(1s);
  ASSERT_TRUE(ending.has_value()) << "still running a second after the hang-up, state "
                                  << job.State();
  if (GetParam().shell == PtyJob::ShellHangUp::PassOn) {
    // The signal races with piro finding its terminal gone: either end is
    // right.
    EXPECT_TRUE(KilledBy(ending->status, SIGHUP) || ExitedWithZero(ending->status))
        << DescribeStatus(ending->status);
  } else {
    // No signal: piro finds its terminal gone and ends the run itself.
    EXPECT_TRUE(ExitedWithZero(ending->status)) << DescribeStatus(ending->status);
  }
  const double total = static_cast<double>(ending->usage.ru_utime.tv_sec) +
                       static_cast<double>(ending->usage.ru_stime.tv_sec) +
                       static_cast<double>(ending->usage.ru_utime.tv_usec) / 1e6 +
                       static_cast<double>(ending->usage.ru_stime.tv_usec) / 1e6;
  // /proc counts whole clock ticks, so `afterWait` may be short by one.
  EXPECT_LT(total - afterWait, 0.25) << "busy after the hang-up";
}

INSTANTIATE_TEST_SUITE_P(
    TerminalFault, HangUpAtPrompt,
    testing::Values(HangUpCase{"ShellPassesTheSignalOn", PtyJob::ShellHangUp::PassOn},
                    HangUpCase{"SignalIgnoredAsUnderNohup", PtyJob::ShellHangUp::Ignore}),
    [](const testing::TestParamInfo<HangUpCase>& info) { return info.param.name; });

struct EndingSignalCase {
  const char* name;
  char key;    // typed on the terminal, or 0
  int signal;  // sent with kill when no key is typed; the signal that ends piro
};

void PrintTo(const EndingSignalCase& c, std::ostream* out) {
  *out << c.name;
}

class EndingSignalAtPrompt : public testing::TestWithParam<EndingSignalCase> {};

// The signal keeps its default effect, ending piro by that signal, but only
// after the terminal has been given back.
TEST_P(EndingSignalAtPrompt, GivesTheTerminalBackAndEndsBySignal) {
  const EndingSignalCase& c = GetParam();
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
  ExpectKeyMode(job);

  if (c.key != 0) {
    ASSERT_TRUE(job.Send(std::string_view(&c.key, 1)));
  } else {
    ASSERT_EQ(::kill(job.Pid(), c.signal), 0);
  }
  const auto ending = job.WaitForEnd(5s);
  ASSERT_TRUE(ending.has_value()) << "not ended by " << c.name;
  EXPECT_TRUE(KilledBy(ending->status, c.signal)) << DescribeStatus(ending->status);
  ExpectTerminalGivenBack(job);
}

INSTANTIATE_TEST_SUITE_P(TerminalFault, EndingSignalAtPrompt,
                         testing::Values(EndingSignalCase{"CtrlC", CtrlC, SIGINT},
                                         EndingSignalCase{"Interrupt", 0, SIGINT},
                                         EndingSignalCase{"Terminate", 0, SIGTERM},
                                         EndingSignalCase{"HangUpSignal", 0, SIGHUP}),
                         [](const testing::TestParamInfo<EndingSignalCase>& info) {
                           return info.param.name;
                         });

// Ctrl-Z at two prompts in a row: the second stop needs the handler that the
// first one used up to be armed again.
TEST(TerminalFault, CtrlZThenResumeGivesTheTerminalBackEachTime) {
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  for (int prompt = 1; prompt <= 2; ++prompt) {
    SCOPED_TRACE("prompt " + std::to_string(prompt));
    ASSERT_TRUE(job.WaitForPrompts(prompt)) << VisibleText(job.Output());
    ExpectKeyMode(job);
    const termios keyMode = job.Modes();

    ASSERT_TRUE(job.Send(std::string_view(&CtrlZ, 1)));
    ASSERT_TRUE(job.WaitForState('T')) << "Ctrl-Z did not stop piro, state " << job.State();
    ExpectTerminalGivenBack(job);

    ASSERT_EQ(::kill(job.Pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitForModes(job, keyMode, 5s)) << "key mode not taken again after resume";
    ASSERT_TRUE(job.Send(Space));
  }
  ASSERT_TRUE(job.WaitForPrompts(3)) << "Space after the resume did not page on";
  ASSERT_TRUE(job.Send(Escape));
  const auto ending = job.WaitForEnd(5s);
  ASSERT_TRUE(ending.has_value()) << "Escape after the resume did not end the run";
  EXPECT_TRUE(ExitedWithZero(ending->status)) << DescribeStatus(ending->status);
  ExpectTerminalGivenBack(job);
}

// Smaller than a page and a line, then larger than the start: the prompt
// keys keep working and the run ends cleanly.
TEST(TerminalFault, ResizeAtPromptsBreaksNothing) {
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());

  ASSERT_TRUE(job.Resize(40, 10));
  ASSERT_TRUE(job.Send(Space));
  ASSERT_TRUE(job.WaitForPrompts(2)) << "Space after shrinking did not page on";

  ASSERT_TRUE(job.Resize(132, 50));
  ASSERT_TRUE(job.Send(Space));
  ASSERT_TRUE(job.WaitForPrompts(3)) << "Space after growing did not page on";

  ASSERT_TRUE(job.Send(Escape));
  const auto ending = job.WaitForEnd(5s);
  ASSERT_TRUE(ending.has_value()) << "Escape after the resizes did not end the run";
  EXPECT_TRUE(ExitedWithZero(ending->status)) << DescribeStatus(ending->status);
  EXPECT_EQ(job.PromptsShown(), 3) << "a page after Escape";
  ExpectTerminalGivenBack(job);
}

}  // namespace
}  // namespace piro::faults
