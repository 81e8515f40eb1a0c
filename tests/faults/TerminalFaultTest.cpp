// What happens around a run on a terminal: a hang-up, every signal that
// ends a process, a suspend and resume, resizes, storms of
// signals at a page prompt, and an interrupt in the middle of the output.
// Every time the terminal must get its modes back and be left in normal
// intensity, with no escape sequence left unfinished.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <thread>

#include "tests/faults/PtyJob.h"
#include "tests/faults/TerminalText.h"
#include "tests/support/Emulator.h"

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
  EXPECT_TRUE(intensity.EverBright) << "the state codes are shown bright";
  EXPECT_FALSE(intensity.BrightAtEnd) << "left in high intensity";
  EXPECT_FALSE(EndsInsideSequence(job.Output())) << "an escape sequence left unfinished";
}

// The same, as one verdict, for loops of many runs that report the first
// failures only.
::testing::AssertionResult TerminalGivenBack(const PtyJob& job) {
  if (!SameModes(job.Modes(), job.ModesBefore())) {
    return ::testing::AssertionFailure() << "modes now " << DescribeModes(job.Modes())
                                         << ", before " << DescribeModes(job.ModesBefore());
  }
  if (IntensityOf(job.Output()).BrightAtEnd) {
    return ::testing::AssertionFailure() << "left in high intensity";
  }
  if (EndsInsideSequence(job.Output())) {
    return ::testing::AssertionFailure() << "an escape sequence left unfinished";
  }
  return ::testing::AssertionSuccess();
}

// One run of many: it failed unless `signal` ended it and the terminal was
// given back. Only the first few failures are told in full.
void CountFailedRun(const PtyJob& job, const Ending& ending, int signal, int run, int& failures) {
  const bool killed = KilledBy(ending.Status, signal);
  const ::testing::AssertionResult givenBack = TerminalGivenBack(job);
  if (killed && givenBack) return;
  ++failures;
  if (failures <= 3) {
    ADD_FAILURE() << "run " << run << ": " << DescribeStatus(ending.Status) << "; "
                  << givenBack.message();
  }
}

// Signals that dump core would leave core files in the test's folder.
void NoCoreFiles() {
  rlimit core{};
  ::getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  ::setrlimit(RLIMIT_CORE, &core);
}

// piro inherits what the test ignores; a signal under test must have its
// default action here.
void DefaultActionFor(int signal) {
  ::signal(signal, SIG_DFL);
}

bool Emulated() {
  return !piro::testing::EmulatorWords().empty();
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
  const char* Name;
  PtyJob::ShellHangUp Shell;
};

void PrintTo(const HangUpCase& c, std::ostream* out) {
  *out << c.Name;
}

class HangUpAtPrompt : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpAtPrompt, EndsAtOnceAndSleepsUntilThen) {
  PtyJob job(StateSearch, 80, 25, GetParam().Shell);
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
  if (GetParam().Shell == PtyJob::ShellHangUp::PassOn) {
    // The signal races with piro finding its terminal gone: either end is
    // right.
    EXPECT_TRUE(KilledBy(ending->Status, SIGHUP) || ExitedWithZero(ending->Status))
        << DescribeStatus(ending->Status);
  } else {
    // No signal: piro finds its terminal gone and ends the run itself.
    EXPECT_TRUE(ExitedWithZero(ending->Status)) << DescribeStatus(ending->Status);
  }
  const double total = static_cast<double>(ending->Usage.ru_utime.tv_sec) +
                       static_cast<double>(ending->Usage.ru_stime.tv_sec) +
                       static_cast<double>(ending->Usage.ru_utime.tv_usec) / 1e6 +
                       static_cast<double>(ending->Usage.ru_stime.tv_usec) / 1e6;
  // /proc counts whole clock ticks, so `afterWait` may be short by one.
  EXPECT_LT(total - afterWait, 0.25) << "busy after the hang-up";
}

INSTANTIATE_TEST_SUITE_P(
    TerminalFault, HangUpAtPrompt,
    ::testing::Values(HangUpCase{"ShellPassesTheSignalOn", PtyJob::ShellHangUp::PassOn},
                      HangUpCase{"SignalIgnoredAsUnderNohup", PtyJob::ShellHangUp::Ignore}),
    [](const ::testing::TestParamInfo<HangUpCase>& info) { return info.param.Name; });

struct EndingSignalCase {
  const char* Name;
  char Key;    // typed on the terminal, or 0
  int Signal;  // sent with kill when no key is typed; the signal that ends piro
};

void PrintTo(const EndingSignalCase& c, std::ostream* out) {
  *out << c.Name;
}

// The signal keeps its default effect, ending piro by that signal, but only
// after the terminal has been given back.
void ExpectEndedBySignalWithTerminalBack(const EndingSignalCase& c) {
  NoCoreFiles();
  DefaultActionFor(c.Signal);
  PtyJob job(StateSearch);
  ASSERT_GT(job.Pid(), 0);
  ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
  ExpectKeyMode(job);

  if (c.Key != 0) {
    ASSERT_TRUE(job.Send(std::string_view(&c.Key, 1)));
  } else {
    ASSERT_EQ(::kill(job.Pid(), c.Signal), 0);
  }
  const auto ending = job.WaitForEnd(5s);
  ASSERT_TRUE(ending.has_value()) << "not ended by " << c.Name;
  EXPECT_TRUE(KilledBy(ending->Status, c.Signal)) << DescribeStatus(ending->Status);
  ExpectTerminalGivenBack(job);
}

class EndingSignalAtPrompt : public ::testing::TestWithParam<EndingSignalCase> {};

TEST_P(EndingSignalAtPrompt, GivesTheTerminalBackAndEndsBySignal) {
  ExpectEndedBySignalWithTerminalBack(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    TerminalFault, EndingSignalAtPrompt,
    ::testing::Values(
        EndingSignalCase{"CtrlC", CtrlC, SIGINT},
        EndingSignalCase{"CtrlBackslash", '\x1c', SIGQUIT},
        EndingSignalCase{"Interrupt", 0, SIGINT}, EndingSignalCase{"Terminate", 0, SIGTERM},
        EndingSignalCase{"HangUpSignal", 0, SIGHUP}, EndingSignalCase{"Quit", 0, SIGQUIT},
        EndingSignalCase{"User1", 0, SIGUSR1}, EndingSignalCase{"User2", 0, SIGUSR2},
        EndingSignalCase{"Alarm", 0, SIGALRM}, EndingSignalCase{"VirtualAlarm", 0, SIGVTALRM},
        EndingSignalCase{"Profiling", 0, SIGPROF}, EndingSignalCase{"CpuLimit", 0, SIGXCPU},
        EndingSignalCase{"FileSizeLimit", 0, SIGXFSZ}, EndingSignalCase{"BadSystemCall", 0, SIGSYS},
        EndingSignalCase{"Abort", 0, SIGABRT}, EndingSignalCase{"Trap", 0, SIGTRAP},
#ifdef SIGSTKFLT
        EndingSignalCase{"StackFault", 0, SIGSTKFLT},
#endif
#ifdef SIGPWR
        EndingSignalCase{"Power", 0, SIGPWR},
#endif
        EndingSignalCase{"Poll", 0, SIGPOLL}),
    [](const ::testing::TestParamInfo<EndingSignalCase>& info) { return info.param.Name; });

// The faults a program makes itself, sent with kill, and the real-time
// signals: an emulator takes the first for its own faults and keeps some of
// the second for itself, so they are tried on the native binary only.
class NativeSignalAtPrompt : public ::testing::TestWithParam<EndingSignalCase> {};

TEST_P(NativeSignalAtPrompt, GivesTheTerminalBackAndEndsBySignal) {
  if (Emulated()) GTEST_SKIP() << "an emulator handles these signals itself";
  ExpectEndedBySignalWithTerminalBack(GetParam());
}

INSTANTIATE_TEST_SUITE_P(TerminalFault, NativeSignalAtPrompt,
                         ::testing::Values(EndingSignalCase{"Segmentation", 0, SIGSEGV},
                                           EndingSignalCase{"Bus", 0, SIGBUS},
                                           EndingSignalCase{"FloatingPoint", 0, SIGFPE},
                                           EndingSignalCase{"IllegalInstruction", 0, SIGILL},
                                           EndingSignalCase{"FirstRealTime", 0, SIGRTMIN},
                                           EndingSignalCase{"LastRealTime", 0, SIGRTMAX}),
                         [](const ::testing::TestParamInfo<EndingSignalCase>& info) {
                           return info.param.Name;
                         });

// Many runs, each with a burst of signals at the first prompt: the ending
// one amid resumes, suspends or resizes. Bounded by a number of runs and a
// time budget, whichever comes first.
struct StormCase {
  const char* Name;
  int Ending;
  std::vector<int> Noise;
};

void PrintTo(const StormCase& c, std::ostream* out) {
  *out << c.Name;
}

constexpr int StormRuns = 150;

// Waits without sleeping, for gaps shorter than a sleep can be.
void SpinFor(std::chrono::microseconds gap) {
  const auto until = std::chrono::steady_clock::now() + gap;
  while (std::chrono::steady_clock::now() < until) {
  }
}
constexpr auto StormBudget = 4s;

class SignalStorm : public ::testing::TestWithParam<StormCase> {};

TEST_P(SignalStorm, LeavesTheTerminalAsFoundEveryTime) {
  const StormCase& c = GetParam();
  DefaultActionFor(c.Ending);
  std::mt19937 random(12345);
  const auto deadline = std::chrono::steady_clock::now() + StormBudget;
  int runs = 0;
  int failures = 0;
  while (runs < StormRuns && std::chrono::steady_clock::now() < deadline) {
    ++runs;
    PtyJob job(StateSearch);
    ASSERT_GT(job.Pid(), 0);
    ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
    // The ending signal goes somewhere in the middle of the burst, and the
    // burst is spread over a few dozen microseconds, so that the others come
    // while its handler runs.
    const int bursts = 24;
    const int endingAt = static_cast<int>(random() % bursts);
    for (int burst = 0; burst < bursts; ++burst) {
      if (burst == endingAt) ::kill(job.Pid(), c.Ending);
      for (int noise : c.Noise) ::kill(job.Pid(), noise);
      SpinFor(std::chrono::microseconds(random() % 8));
    }
    // A suspend that came last leaves piro stopped: it is resumed until it
    // has ended.
    std::optional<Ending> ending;
    for (int wait = 0; wait < 250 && !ending; ++wait) {
      ::kill(job.Pid(), SIGCONT);
      ending = job.WaitForEnd(20ms);
    }
    ASSERT_TRUE(ending.has_value()) << "run " << runs << " did not end";
    CountFailedRun(job, *ending, c.Ending, runs, failures);
  }
  std::printf("%s: %d runs, %d failed\n", c.Name, runs, failures);
  RecordProperty("runs", runs);
  EXPECT_EQ(failures, 0) << "of " << runs << " runs";
}

INSTANTIATE_TEST_SUITE_P(
    TerminalFault, SignalStorm,
    ::testing::Values(StormCase{"TerminateAmidResumes", SIGTERM, {SIGCONT}},
                      StormCase{"InterruptAmidResumes", SIGINT, {SIGCONT}},
                      StormCase{"TerminateAmidSuspends", SIGTERM, {SIGTSTP, SIGCONT}},
                      StormCase{"InterruptAmidSuspends", SIGINT, {SIGTSTP, SIGCONT}},
                      StormCase{"HangUpAmidSuspends", SIGHUP, {SIGTSTP, SIGCONT}},
                      StormCase{"TerminateAmidResizes", SIGTERM, {SIGWINCH, SIGCONT}}),
    [](const ::testing::TestParamInfo<StormCase>& info) { return info.param.Name; });

// An interrupt or a terminate while piro writes: several pages asked for at
// once on a tall terminal are more than the terminal takes at once, and the
// signal comes with the output cut wherever the writes stood.
TEST(TerminalFault, SignalDuringOutputLeavesNoBoldAndNoCutSequence) {
  DefaultActionFor(SIGINT);
  DefaultActionFor(SIGTERM);
  std::mt19937 random(54321);
  constexpr int Runs = 400;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int runs = 0;
  int failures = 0;
  while (runs < Runs && std::chrono::steady_clock::now() < deadline) {
    ++runs;
    // Where the terminal stops taking bytes is much the same place in the
    // output each time: the page height and the query move it about.
    static const char* const Queries[] = {"a", "ton", "e", "ville"};
    PtyJob job({Queries[random() % 4]}, 80, 100 + static_cast<int>(random() % 156));
    ASSERT_GT(job.Pid(), 0);
    ASSERT_TRUE(job.WaitForPrompts(1)) << VisibleText(job.Output());
    ASSERT_TRUE(job.Send(std::string(2 + random() % 10, ' ')));
    // Half the runs read the output meanwhile, so that the signal may find
    // piro between two writes; the others leave it waiting in one.
    const auto gap = std::chrono::milliseconds(random() % 6);
    if (random() % 2 == 0) {
      job.WaitForPrompts(1000, gap);
    } else {
      std::this_thread::sleep_for(gap);
    }
    const int signal = random() % 2 == 0 ? SIGINT : SIGTERM;
    ASSERT_EQ(::kill(job.Pid(), signal), 0);
    const auto ending = job.WaitForEnd(5s);
    ASSERT_TRUE(ending.has_value()) << "run " << runs << " did not end";
    CountFailedRun(job, *ending, signal, runs, failures);
  }
  std::printf("signal during output: %d runs, %d failed\n", runs, failures);
  RecordProperty("runs", runs);
  EXPECT_EQ(failures, 0) << "of " << runs << " runs";
}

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
  EXPECT_TRUE(ExitedWithZero(ending->Status)) << DescribeStatus(ending->Status);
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
  EXPECT_TRUE(ExitedWithZero(ending->Status)) << DescribeStatus(ending->Status);
  EXPECT_EQ(job.PromptsShown(), 3) << "a page after Escape";
  ExpectTerminalGivenBack(job);
}

}  // namespace
}  // namespace piro::faults
