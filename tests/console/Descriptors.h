// Small helpers for console tests that run over real descriptors: pipes,
// pseudo-terminals, and reading what arrived on them.
#pragma once

#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

namespace piro::testing {

// A descriptor pair closed on destruction.
struct FdPair {
  int First = -1;
  int Second = -1;
  void CloseFirst() {
    if (First >= 0) ::close(First);
    First = -1;
  }
  void CloseSecond() {
    if (Second >= 0) ::close(Second);
    Second = -1;
  }
  ~FdPair() {
    CloseFirst();
    CloseSecond();
  }
};

// first: read end, second: write end.
inline bool OpenPipe(FdPair& pipe) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pipe.First = fds[0];
  pipe.Second = fds[1];
  return true;
}

// first: master, second: slave, with the given window size.
inline bool OpenPty(FdPair& pty, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return ::openpty(&pty.First, &pty.Second, nullptr, nullptr, &size) == 0;
}

// Everything readable on fd right now, without waiting.
inline std::string ReadAvailable(int fd) {
  std::string text;
  char bytes[4096];
  pollfd input{fd, POLLIN, 0};
  while (::poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got <= 0) break;
    text.append(bytes, static_cast<std::size_t>(got));
  }
  return text;
}

// Reads from fd into text until text contains marker or timeoutMs passes
// without any byte.
inline bool ReadUntil(int fd, std::string& text, const std::string& marker, int timeoutMs = 5000) {
  char bytes[4096];
  while (text.find(marker) == std::string::npos) {
    pollfd input{fd, POLLIN, 0};
    if (::poll(&input, 1, timeoutMs) <= 0) return false;
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got <= 0) return false;
    text.append(bytes, static_cast<std::size_t>(got));
  }
  return true;
}

inline void WriteText(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace piro::testing
