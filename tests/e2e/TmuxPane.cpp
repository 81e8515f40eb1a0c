// Driving a private tmux server: started with no user configuration and a
// known shell, spoken to through its own socket, killed at the end.
#include "tests/e2e/TmuxPane.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Emulator.h"

extern char** environ;

namespace piro::e2e {

namespace {

constexpr std::string_view SessionName = "piro";
constexpr std::chrono::milliseconds PollInterval{20};

struct ToolResult {
  int Status = -1;  // the exit status, or -1 when it did not exit normally
  std::string Output;
};

// The environment tmux runs in: the caller's, without what would tie it to a
// tmux the tests may themselves run in, and with a plain shell, so that the
// user's shell and its start-up files never touch the pane.
std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("TMUX=") || text.starts_with("TMUX_PANE=") || text.starts_with("SHELL=") ||
        text.starts_with("TERM=") || text.starts_with("ENV=")) {
      continue;
    }
    environment.emplace_back(text);
  }
  environment.emplace_back("SHELL=/bin/sh");
  environment.emplace_back("TERM=xterm-256color");
  return environment;
}

// Runs tmux on our socket with `arguments`, collecting its standard output
// and error together.
ToolResult RunTmux(const std::string& socket, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {PIRO_TMUX, "-S", socket, "-f", "/dev/null"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ToolEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int channel[2];
  if (pipe(channel) != 0) return {-1, std::string("pipe: ") + std::strerror(errno)};
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return {-1, std::string("fork: ") + std::strerror(errno)};
  }
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    dup2(channel[1], STDOUT_FILENO);
    dup2(channel[1], STDERR_FILENO);
    close(channel[0]);
    close(channel[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(channel[1]);
  ToolResult result;
  char buffer[4096];
  while (true) {
    const ssize_t count = read(channel[0], buffer, sizeof buffer);
    if (count > 0) {
      result.Output.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;
    }
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

// Socket paths are limited to about a hundred bytes, so a long TMPDIR is
// passed over for /tmp.
std::string TemporaryRoot() {
  std::error_code error;
  std::string root = std::filesystem::temp_directory_path(error).string();
  if (error || root.empty() || root.size() > 60) root = "/tmp";
  return root;
}

// The wrapper: records the modes and the status around the run. The INT trap
// keeps the script alive when Ctrl-C ends piro (the shell is in the same
// process group and would die with it otherwise); a trapped signal goes back
// to its default in piro, so piro gets Ctrl-C as it would from a shell. The
// status file appears last, and only whole, so that it marks the end. The
// marker starts with a carriage return because an interrupted piro may leave
// the cursor anywhere on its row, and a wrapped marker could not be found.
// The run begins once the file "go" exists, so that a recording of the
// pane's bytes is in place first. With job control, while piro is stopped
// (status 148, SIGTSTP) the shell reads lines and runs them; the status of
// an fg is piro's.
std::string WrapperScript(const std::string& folder, const std::vector<std::string>& arguments,
                          const PaneOptions& options) {
  std::string command;
  for (const std::string& word : testing::EmulatedCommand(PIRO_BINARY, arguments)) {
    if (!command.empty()) command += ' ';
    command += ShellQuoted(word);
  }
  std::ostringstream script;
  script << "cd " << ShellQuoted(folder) << " || exit 1\n"
         << "while [ ! -e go ]; do sleep 0.01; done\n"
         << "TERM=" << ShellQuoted(options.Term) << "; export TERM\n"
         << "stty -g > stty.before\n"
         << "trap : INT\n"
         << options.BeforeRun << "\n"
         << (options.JobControl ? "set -m\n" : "") << command << "\n"
         << "status=$?\n"
         << (options.JobControl ? "while [ \"$status\" -eq 148 ]; do read line; eval \"$line\"; "
                                  "s=$?; case \"$line\" in fg*) status=$s;; esac; done\n"
                                : "")
         << "stty -g > stty.after\n"
         << "printf '%s\\n' \"$status\" > status.part && mv status.part status\n"
         << "printf '\\r%s\\n' " << ShellQuoted(TmuxPane::EndMarker) << "\n"
         << "exec sleep 100000\n";
  return script.str();
}

}  // namespace

TmuxPane::TmuxPane(const std::vector<std::string>& arguments, const PaneOptions& options) {
  std::string pattern = TemporaryRoot() + "/piro-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    StartErrorText = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  Folder = pattern;
  Socket = Folder + "/tmux";
  const std::string scriptPath = Folder + "/run.sh";
  {
    std::ofstream script(scriptPath);
    script << WrapperScript(Folder, arguments, options);
    if (!script) {
      StartErrorText = "cannot write " + scriptPath;
      return;
    }
  }
  const ToolResult started =
      RunTmux(Socket, {"new-session", "-d", "-s", std::string(SessionName), "-x",
                       std::to_string(options.Columns), "-y", std::to_string(options.Rows),
                       "exec /bin/sh " + ShellQuoted(scriptPath)});
  ServerStarted = true;
  if (started.Status != 0) {
    StartErrorText = "tmux new-session failed: " + started.Output;
    return;
  }
  if (options.RecordBytes) {
    const ToolResult piped = RunTmux(Socket, {"pipe-pane", "-o", "-t", std::string(SessionName),
                                              "cat >> " + ShellQuoted(Folder + "/pane.bytes")});
    if (piped.Status != 0) {
      StartErrorText = "tmux pipe-pane failed: " + piped.Output;
      return;
    }
  }
  std::ofstream go(Folder + "/go");
  if (!go) StartErrorText = "cannot write " + Folder + "/go";
}

bool TmuxPane::Resize(int columns, int rows) const {
  return RunTmux(Socket, {"resize-window", "-t", std::string(SessionName), "-x",
                          std::to_string(columns), "-y", std::to_string(rows)})
             .Status == 0;
}

TmuxPane::~TmuxPane() {
  if (ServerStarted) RunTmux(Socket, {"kill-server"});
  if (!Folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
}

PaneScreen TmuxPane::Capture(bool withHistory) const {
  std::vector<std::string> arguments = {"capture-pane", "-p", "-e", "-t", std::string(SessionName)};
  if (withHistory) arguments.insert(arguments.end(), {"-S", "-"});
  return PaneScreen::Parse(RunTmux(Socket, arguments).Output);
}

bool TmuxPane::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", std::string(SessionName)};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return RunTmux(Socket, arguments).Status == 0;
}

bool TmuxPane::WaitUntil(const std::function<bool()>& done) const {
  const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(PollInterval);
  }
}

bool TmuxPane::WaitForScreen(const std::function<bool(const PaneScreen&)>& done,
                             PaneScreen& last) const {
  return WaitUntil([&] {
    last = Screen();
    return done(last);
  });
}

bool TmuxPane::WaitForTranscript(const std::function<bool(const PaneScreen&)>& done,
                                 PaneScreen& last) const {
  return WaitUntil([&] {
    last = Transcript();
    return done(last);
  });
}

bool TmuxPane::WaitForEnd() const {
  return WaitUntil([&] {
    return std::filesystem::exists(Folder + "/status") &&
           Screen().Find(EndMarker) != PaneScreen::NoRow;
  });
}

std::optional<int> TmuxPane::ExitStatus() const {
  const std::string text = ReadFile("status");
  if (text.empty()) return std::nullopt;
  return std::atoi(text.c_str());
}

bool TmuxPane::SignalRun(int signal) const {
  const ToolResult shell =
      RunTmux(Socket, {"display-message", "-p", "-t", std::string(SessionName), "#{pane_pid}"});
  const std::string pid = std::to_string(std::atoi(shell.Output.c_str()));
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  int child = 0;
  return children >> child && child > 0 && ::kill(child, signal) == 0;
}

std::optional<termios> TmuxPane::CurrentModes() const {
  const ToolResult tty =
      RunTmux(Socket, {"display-message", "-p", "-t", std::string(SessionName), "#{pane_tty}"});
  std::string path = tty.Output;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (tty.Status != 0 || path.empty()) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  termios modes{};
  const bool read = tcgetattr(fd, &modes) == 0;
  close(fd);
  if (!read) return std::nullopt;
  return modes;
}

std::string TmuxPane::ReadFile(const std::string& name) const {
  std::ifstream file(Folder + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace piro::e2e
