// Helpers to run the program in-process on a virtual console, read back
// what it left on the screen, and say where two outputs part.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/PlainConsole.h"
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

// What a run writes to a file through the plain console of pipes and
// files, read back.
inline std::string PlainOutput(const DatabaseView& view, const std::vector<const char*>& arguments,
                               SearchEntry search = RunSearch) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return "no temporary file";
  {
    PlainConsole con(fileno(file));
    Run(arguments, con, view, search);
  }
  std::string text;
  std::rewind(file);
  char bytes[4096];
  for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, file)) > 0;)
    text.append(bytes, got);
  std::fclose(file);
  return text;
}

// Empty when the rows are the same; otherwise the first row where they
// part, as each has it, so that a failure among thousands of lines says
// where in one line.
inline std::string FirstDifference(const std::vector<std::string>& got,
                                   const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    const std::string a = i < got.size() ? "\"" + got[i] + "\"" : "missing";
    const std::string b = i < expected.size() ? "\"" + expected[i] + "\"" : "missing";
    if (a != b) return "row " + std::to_string(i + 1) + " is " + a + ", expected " + b;
  }
  return "";
}

// The same for texts, line by line.
inline std::string FirstDifference(std::string_view got, std::string_view expected) {
  if (got == expected) return "";
  const auto lines = [](std::string_view text) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      rows.emplace_back(text.substr(at, end - at));
      at = end + 1;
    }
    return rows;
  };
  return FirstDifference(lines(got), lines(expected));
}

}  // namespace piro::testing
