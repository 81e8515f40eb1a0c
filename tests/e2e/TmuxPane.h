// One run of the real piro binary in a pane (80x25 unless asked otherwise) of
// a private tmux server:
// the wrapper script that records the terminal modes and the exit status
// around the run, keys sent to the pane, the screen read back through tmux's
// terminal emulator, and bounded waits for what the screen or the script
// shows. Each pane has a server, socket and working folder of its own, gone
// when the pane is destroyed.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/PaneScreen.h"

namespace piro::e2e {

// How a pane is set up, beyond the default.
struct PaneOptions {
  int Columns = 80;
  int Rows = 25;
  std::string Term = "xterm-256color";
  // The wrapper shell runs piro as a job of its own: Ctrl-Z stops it, and
  // the shell then reads lines and runs each (send "fg" and Enter to resume
  // it, "bg" to continue it in the background, any other command), until
  // piro has ended.
  bool JobControl = false;
  // Every byte written to the pane is kept, from before piro starts.
  bool RecordBytes = false;
  // Shell commands run in the pane just before piro (stty, variables).
  std::string BeforeRun = "";
};

class TmuxPane {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;
  // What the wrapper script writes once piro has ended and its state is saved.
  static constexpr std::string_view EndMarker = "== end of run ==";

  // Starts `piro arguments...` in a new pane. StartError() says why not.
  explicit TmuxPane(const std::vector<std::string>& arguments)
      : TmuxPane(arguments, PaneOptions{}) {}
  TmuxPane(const std::vector<std::string>& arguments, const PaneOptions& options);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Empty when the pane runs.
  const std::string& StartError() const { return StartErrorText; }

  // The visible rows; with history, everything written since the pane
  // started, scrolled-off rows first.
  PaneScreen Screen() const { return Capture(false); }
  PaneScreen Transcript() const { return Capture(true); }

  // Sends tmux key names ("Space", "Escape", "C-c") to the pane.
  bool SendKeys(const std::vector<std::string>& keys) const;
  // Gives the window a new size, as a user dragging its edge would.
  bool Resize(int columns, int rows) const;
  // With RecordBytes: everything written to the pane so far.
  std::string RecordedBytes() const { return ReadFile("pane.bytes"); }

  // Polls the screen until `done` holds, for at most the time limit; `last`
  // is the screen the verdict was made on.
  bool WaitForScreen(const std::function<bool(const PaneScreen&)>& done, PaneScreen& last) const;
  // The same over the transcript.
  bool WaitForTranscript(const std::function<bool(const PaneScreen&)>& done,
                         PaneScreen& last) const;

  // Waits until the wrapper script has recorded the end of the run.
  bool WaitForEnd() const;

  // The shell's $? for piro (128 + n when a signal n ended it), once ended.
  std::optional<int> ExitStatus() const;
  // `stty -g` in the pane just before piro started and just after it ended.
  std::string ModesBefore() const { return ReadFile("stty.before"); }
  std::string ModesAfter() const { return ReadFile("stty.after"); }

  // Sends `signal` to the running piro (the wrapper shell's child).
  bool SignalRun(int signal) const;

  // The pane terminal's modes as they are now, read from outside the pane, so
  // that they can be seen while piro waits for a key.
  std::optional<termios> CurrentModes() const;

 private:
  PaneScreen Capture(bool withHistory) const;
  std::string ReadFile(const std::string& name) const;
  bool WaitUntil(const std::function<bool()>& done) const;

  std::string Folder;
  std::string Socket;
  std::string StartErrorText;
  bool ServerStarted = false;
};

// How long any wait on the pane may take before the test fails.
inline constexpr std::chrono::seconds WaitLimit{10};

}  // namespace piro::e2e
