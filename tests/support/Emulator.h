// The program that tests put in front of the piro binary they start: the
// build's cross-compiling emulator (qemu-user for a foreign architecture),
// or PIRO_TEST_EMULATOR from the environment, which wins when set (empty:
// none), so that a native binary can be run on an emulated processor without
// AVX2. Both are words separated by blanks.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#ifndef PIRO_EMULATOR
#define PIRO_EMULATOR ""
#endif

namespace piro::testing {

// The emulator's words, the first one as a path (looked up in PATH when it
// has no slash, so that a forked child can execv it); empty for none.
inline std::vector<std::string> EmulatorWords() {
  const char* chosen = std::getenv("PIRO_TEST_EMULATOR");
  const std::string_view text = chosen != nullptr ? chosen : PIRO_EMULATOR;
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty() || words[0].find('/') != std::string::npos) return words;
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = std::min(folders.find(':'), folders.size());
    const std::string candidate =
        std::string(colon == 0 ? "." : folders.substr(0, colon)) + "/" + words[0];
    if (::access(candidate.c_str(), X_OK) == 0) {
      words[0] = candidate;
      break;
    }
    folders.remove_prefix(std::min(colon + 1, folders.size()));
  }
  return words;
}

// The command line that runs `program arguments...`, emulator first.
inline std::vector<std::string> EmulatedCommand(const std::string& program,
                                                const std::vector<std::string>& arguments) {
  std::vector<std::string> words = EmulatorWords();
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace piro::testing
