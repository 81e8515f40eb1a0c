// The real piro binary as the foreground job of a pseudo-terminal, the way a
// shell with job control runs it: a small "shell" process leads the session,
// owns the terminal and waits, and piro runs in a process group of its own
// that is the terminal's foreground group. So Ctrl-C and Ctrl-Z typed on the
// master reach piro through the line discipline, a stop really stops it (the
// group is not orphaned), and a hang-up reaches it only as the shell passes
// it on, or not at all.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/faults/Spawn.h"

namespace piro::faults {

class PtyJob {
 public:
  static constexpr std::string_view Prompt = "(Space = more, or Esc)";

  // What the shell does with the hang-up signal it gets when the master is
  // closed: pass it on to the job (as an interactive shell does), or ignore
  // it (as under nohup), so that the job only finds its terminal gone.
  enum class ShellHangUp { PassOn, Ignore };

  // `folder`: where piro runs, or empty for the test's own folder.
  // `outputStopped`: XOFF is typed before piro starts, so that the terminal
  // takes none of its output.
  PtyJob(const std::vector<std::string>& arguments, int columns = 80, int rows = 25,
         ShellHangUp hangUp = ShellHangUp::PassOn, const std::string& folder = "",
         bool outputStopped = false);
  ~PtyJob();
  PtyJob(const PtyJob&) = delete;
  PtyJob& operator=(const PtyJob&) = delete;

  // piro's process id, or -1 when it could not be started.
  pid_t Pid() const { return JobPid; }

  // Everything piro has written, escape sequences and all.
  const std::string& Output() const { return OutputText; }
  int PromptsShown() const;
  // Reads piro's output until it has shown `count` page prompts in all.
  bool WaitForPrompts(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

  bool Send(std::string_view bytes);
  // The kernel tells the foreground group with SIGWINCH.
  bool Resize(int columns, int rows);
  // Closes the master side, as a terminal window that is closed.
  void HangUp();

  // The terminal's modes as they are now, read on the slave side, and as
  // they were before piro started.
  termios Modes() const;
  const termios& ModesBefore() const { return Before; }

  // The state letter of /proc/PID/stat: 'S' sleeping, 'T' stopped, ...
  char State() const;
  // User and system time so far, in seconds.
  double CpuSeconds() const;
  bool WaitForState(char state, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // piro's end, reported by the shell that reaped it; empty when piro has
  // not ended within the limit.
  std::optional<Ending> WaitForEnd(std::chrono::milliseconds limit);

 private:
  void ReadAvailable(int waitMilliseconds);

  int Master = -1;
  int Slave = -1;
  int Report = -1;  // the shell's reports: piro's pid, then its end
  pid_t Shell = -1;
  pid_t JobPid = -1;
  bool Ended = false;
  termios Before{};
  std::string OutputText;
};

bool SameModes(const termios& a, const termios& b);
std::string DescribeModes(const termios& modes);

}  // namespace piro::faults
