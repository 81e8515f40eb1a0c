// The armed path lives at namespace scope because a signal handler can reach
// nothing else; the flag is written after the path is complete and cleared
// before it changes, so a handler never reads half a path.
#include "console/RemoveOnSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace piro {
namespace {

char armedPath[RemovablePathCapacity] = {};
volatile std::sig_atomic_t armed = 0;
void (*preparation)() = nullptr;  // set by the open terminal session

}  // namespace

bool ArmRemovalOnSignal(const char* path) {
  if (preparation != nullptr) preparation();
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t length = std::strlen(path);
  if (length >= RemovablePathCapacity) return false;
  std::memcpy(armedPath, path, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
  return true;
}

int CreateArmedForRemoval(const char* path, int flags, unsigned mode) {
  if (std::strlen(path) >= RemovablePathCapacity) {
    errno = ENAMETOOLONG;
    return -1;
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const int fd = ::open(path, flags, static_cast<mode_t>(mode));
  const int openError = errno;
  if (fd >= 0) ArmRemovalOnSignal(path);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = openError;
  return fd;
}

void DisarmRemovalOnSignal() {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RemoveArmedFile() {
  if (!armed) return;
  armed = 0;
  ::unlink(armedPath);
}

void SetRemovalPreparation(void (*prepare)()) {
  preparation = prepare;
}

}  // namespace piro
