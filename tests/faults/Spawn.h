// Starting the real piro binary with descriptors, folders and identity set up
// in the child, and waiting for its end with a bound, so that a run that
// hangs fails its test instead of the whole suite.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace piro::faults {

// The binary under test.
std::string PiroBinary();

// Runs in the forked child before exec: descriptors, folder, session. It may
// call _exit with ChildSetupFailed when the set-up cannot be done.
using ChildSetup = std::function<void()>;
inline constexpr int ChildSetupFailed = 125;
inline constexpr int ExecFailed = 127;

// For a ChildSetup: `fd` becomes `path` opened with `flags` (mode 0644 when
// created), or the child ends with ChildSetupFailed.
void RedirectInChild(int fd, const std::string& path, int flags);

// Forks and executes `program arguments...` after `setup`; `program` is a
// piro binary, run through the tests' emulator when there is one
// (tests/support/Emulator.h). SIGPIPE has its default disposition in the
// child whatever the test runner's is.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const ChildSetup& setup);

struct Ending {
  int Status = 0;  // as from waitpid
  rusage Usage{};
};

// The end of `pid` if it has ended (and is now reaped); never waits.
std::optional<Ending> EndedYet(pid_t pid);

// Waits for `pid` to end for at most `limit`; past it the process is killed
// and reaped, and the result is empty.
std::optional<Ending> WaitForEnd(pid_t pid, std::chrono::milliseconds limit);

// "exit 0", "exit 3", "signal 13 (Broken pipe)": for assertion messages.
std::string DescribeStatus(int status);

// A private folder under the temporary folder, removed with everything in it
// (write permission given back first) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return FolderPath; }
  std::string operator/(const std::string& name) const { return FolderPath + "/" + name; }

 private:
  std::string FolderPath;
};

std::string ReadFile(const std::string& path);

}  // namespace piro::faults
