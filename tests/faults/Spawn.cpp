// Fork, exec and bounded waits for the fault tests.
#include "tests/faults/Spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Emulator.h"

namespace piro::faults {

std::string PiroBinary() {
  return PIRO_BINARY;
}

// Failures leave through _exit, so the forked copy runs none of the test runner's exit handlers
// and flushes none of its buffered output.
void RedirectInChild(int fd, const std::string& path, int flags) {
  const int opened = ::open(path.c_str(), flags, 0644);
  if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(ChildSetupFailed);
  // When `fd` was closed beforehand, open may return that very number; dup2 then changes nothing,
  // and closing it would undo the redirection.
  if (opened != fd) ::close(opened);
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const ChildSetup& setup) {
  // Built before the fork: the child only sets up and executes.
  std::vector<std::string> words = testing::EmulatedCommand(program, arguments);
  // These pointers refer into `words`, which must stay alive and unchanged until execv.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (setup) setup();
    ::execv(argv[0], argv.data());
    ::_exit(ExecFailed);
  }
  // Only the parent gets here; -1 means that fork failed.
  return pid;
}

std::optional<Ending> EndedYet(pid_t pid) {
  Ending ending;
  // wait4 returns 0 while the child runs and -1 on an error, so both read as not ended.
  if (::wait4(pid, &ending.Status, WNOHANG, &ending.Usage) == pid) return ending;
  return std::nullopt;
}

std::optional<Ending> WaitForEnd(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before the deadline, so even a limit of zero notices a child that has already ended.
    if (auto ending = EndedYet(pid)) return ending;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

std::string DescribeStatus(int status) {
  std::ostringstream text;
  if (WIFEXITED(status)) {
    text << "exit " << WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    text << "signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status)) << ")";
  } else {
    // Stopped or continued children, which EndedYet does not ask wait4 to report.
    text << "wait status " << status;
  }
  return text.str();
}

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/piro-faults-XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FolderPath = pattern;
}

TempFolder::~TempFolder() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // A test may have left a folder read-only; it must still go.
  for (auto it = fs::recursive_directory_iterator(FolderPath, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Adding permissions follows links, so a link to a folder elsewhere is passed over. A real
    // folder gets them before the increment descends into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(FolderPath, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(FolderPath, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace piro::faults
