// The program's entry point: the real console, the built-in database, one run.
#include <span>

#include "console/StandardConsole.h"
#include "driver/Run.h"
#include "zipdb/Database.h"

int main(int argc, char** argv) {
  int status = 0;
  {
    // The console is closed, and the terminal given back as it was found,
    // before the process ends.
    auto console = piro::OpenStandardConsole();
    const std::span<const char* const> arguments(argv + 1, argc > 0 ? argc - 1 : 0);
    status = piro::Run(arguments, *console, piro::BuiltDatabase());
  }
  return status;
}
