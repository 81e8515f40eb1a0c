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

// A size from the environment (LINES, COLUMNS): whole decimal digits only,
// 1 to 9999; `otherwise` when unset or anything else.
int SizeFromEnvironment(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  int value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || value > 999) return otherwise;
    value = value * 10 + (*c - '0');
  }
  return value > 0 ? value : otherwise;
}

// A terminal that does not tell its size (stty rows 0 cols 0) is taken to
// be what LINES and COLUMNS say, else the terminal's usual 80 by 24.
constexpr int UsualColumns = 80;
constexpr int UsualRows = 24;

TerminalDescriptors StandardDescriptors(int keyFd) {
  return {.ScreenFd = STDOUT_FILENO,
          .KeyFd = keyFd,
          .Dumb = DumbTerminal(),
          .UnknownColumns = SizeFromEnvironment("COLUMNS", UsualColumns),
          .UnknownRows = SizeFromEnvironment("LINES", UsualRows)};
}

class StandardTerminal final : public TerminalConsole {
 public:
  explicit StandardTerminal(int keyFd)
      : TerminalConsole(StandardDescriptors(keyFd)), KeyFd(keyFd), Session(keyFd, STDOUT_FILENO) {}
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
