// The process-wide side of an open console: the terminal in key mode (no
// echo, no line editing, signals kept) and the signal handlers that give the
// terminal back as it was found on every way out: a normal end, every signal
// whose default action ends the process (a fault and a stack overflow too),
// and across a stop (SIGTSTP, SIGTTIN, SIGTTOU) and resume. Giving it back
// never waits for a terminal that takes no output. An ending signal also removes the file
// armed with ArmRemovalOnSignal, and then ends the process as it would have
// anyway. Also keeps a closed pipe from killing the process.
#pragma once

#include <string_view>

namespace piro {

class TerminalSession {
 public:
  // keyFd: the terminal whose modes change, or -1. screenFd: the terminal
  // that receives escape sequences, or -1. With neither, only the ending
  // signals are handled. Only one session is open at a time; a second one
  // while the first lasts changes nothing.
  TerminalSession(int keyFd, int screenFd);
  ~TerminalSession() { End(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Gives the terminal and the signal dispositions back; later calls do
  // nothing.
  void End();

  // The intensity now asked for, so that a resume can bring the bright text
  // back. (On the way out normal intensity is set whatever this says.)
  static void NoteBright(bool bright);
  // A position request has been sent and its answer has not come yet: a
  // signal that ends or stops the process, and the end of the session, wait
  // for it a little and take it, so that the shell never reads it.
  static void NoteReportDue(bool due);
  // What takes away the text now on the screen that is shown only for the
  // moment (a page prompt, the progress line), from where the cursor is;
  // sent on a signal that ends or stops the process. Empty: nothing to take
  // away. At most 48 bytes; a longer one is dropped.
  static void SetTransientErase(std::string_view bytes);
  // True once after each change of the window size.
  static bool TakeWindowChange();
  // True once after each resume from a suspend (SIGCONT), so that a prompt
  // the shell has written over can be shown again.
  static bool TakeResume();

 private:
  bool Owner = false;
};

}  // namespace piro
