// Choosing between the terminal and plain output, and tying the terminal
// console to the session that restores the terminal.
#include "console/StandardConsole.h"

#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "console/PlainConsole.h"
#include "console/TerminalConsole.h"
#include "console/TerminalSession.h"

namespace piro {
namespace {

// A terminal that says it takes no control sequences, such as a shell
// inside an editor.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term) == "dumb";
}

class StandardTerminal final : public TerminalConsole {
 public:
  explicit StandardTerminal(int keyFd)
      : TerminalConsole({.ScreenFd = STDOUT_FILENO, .KeyFd = keyFd, .Dumb = DumbTerminal()}),
        KeyFd(keyFd),
        Session(keyFd, STDOUT_FILENO) {}
  ~StandardTerminal() override {
    Finish();  // while the session still holds the terminal
    Session.End();
    if (KeyFd >= 0) ::close(KeyFd);
  }

 private:
  int KeyFd;
  TerminalSession Session;
};

class StandardPlain final : public PlainConsole {
 public:
  StandardPlain() : PlainConsole(STDOUT_FILENO), Session(-1, -1) {}
  ~StandardPlain() override { Flush(); }

 private:
  TerminalSession Session;  // keeps SIGPIPE from ending the process
};

}  // namespace

std::unique_ptr<Console> OpenStandardConsole() {
  if (!::isatty(STDOUT_FILENO)) return std::make_unique<StandardPlain>();
  const int keyFd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return std::make_unique<StandardTerminal>(keyFd);
}

}  // namespace piro
