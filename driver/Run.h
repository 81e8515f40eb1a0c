// One run of the program, from the command-line arguments to its end, on the
// console and database it is given. main() calls it with the real terminal
// and the built-in database; tests call it with a virtual console and fixtures.
#pragma once

#include <span>

#include "console/Console.h"
#include "zipdb/Database.h"

namespace piro {

void ShowUsage(Console& con);

// Returns the exit status, which is 0 on every path.
int Run(std::span<const char* const> arguments, Console& con, const DatabaseView& database);

}  // namespace piro
