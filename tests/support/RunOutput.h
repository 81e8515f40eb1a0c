// Helpers to run the program in-process on a virtual console and read back
// what it left on the screen.
#pragma once

#include <string>
#include <vector>

#include "console/VirtualConsole.h"
#include "driver/Run.h"

namespace piro::testing {

inline int RunPiro(Console& con, const DatabaseView& database, std::vector<const char*> arguments) {
  return Run(arguments, con, database);
}

// Every row from the one the run started on (the bottom row of a fresh
// virtual console) to the last row written, scrolled-off rows included.
inline std::vector<std::string> Written(const VirtualConsole& con, int rows, bool bright = false) {
  std::vector<std::string> lines = bright ? con.BrightLines() : con.Lines();
  lines.erase(lines.begin(), lines.begin() + (rows - 1));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace piro::testing
