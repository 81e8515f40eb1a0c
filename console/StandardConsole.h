// The console of the running program: the terminal when standard output is
// one, plain output otherwise.
#pragma once

#include <memory>

#include "console/Console.h"

namespace piro {

// Standard output a terminal: screen mode, with keys from the controlling
// terminal (/dev/tty) when it can be opened, so redirected input does not
// matter. Otherwise plain mode: no screen, no keyboard. Either way the
// terminal is given back as it was found when the console is destroyed, and
// on the signals that end or suspend the process.
std::unique_ptr<Console> OpenStandardConsole();

}  // namespace piro
