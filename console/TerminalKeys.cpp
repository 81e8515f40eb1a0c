// Reading and queueing terminal keys; the one place that waits for input.
#include "console/TerminalKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

namespace piro {

TerminalKeys::TerminalKeys(int fd, int escapeTimeoutMilliseconds)
    : fd_(fd), escapeTimeout_(std::chrono::milliseconds(escapeTimeoutMilliseconds)) {
  if (fd_ < 0) lost_ = true;
}

void TerminalKeys::Push(DecodedKeys keys) {
  for (KeyCode code : keys) {
    queue_[(first_ + count_) % QueueCapacity] = code;
    ++count_;
  }
}

bool TerminalKeys::ReadSome(int timeoutMs) {
  const std::size_t room = (QueueCapacity - count_) / 2;
  if (lost_ || room == 0) return false;
  pollfd input{fd_, POLLIN, 0};
  const int ready = ::poll(&input, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;  // the caller looks again
    // Any other failure would fail again at once: waiting on would spin.
    lost_ = true;
    return false;
  }
  if (ready == 0) return false;
  if ((input.revents & POLLIN) == 0) {
    lost_ = true;  // POLLHUP, POLLERR or POLLNVAL with nothing left to read
    return false;
  }
  std::uint8_t bytes[ReadChunk];
  const ssize_t got = ::read(fd_, bytes, std::min(room, ReadChunk));
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
    lost_ = true;  // EIO (the terminal has gone away), or any failure that is no retry
    return false;
  }
  if (got == 0) {
    lost_ = true;
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) Push(decoder_.Feed(bytes[i]));
  if (decoder_.Pending()) pendingSince_ = Clock::now();
  return true;
}

int TerminalKeys::PendingMillisecondsLeft() const {
  const auto left = pendingSince_ + escapeTimeout_ - Clock::now();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::max<decltype(ms)>(ms, 0));
}

void TerminalKeys::SettlePending() {
  // More bytes may still finish the sequence; once none came in time it is
  // settled as it stands.
  while (decoder_.Pending() && !lost_) {
    const int left = PendingMillisecondsLeft();
    if (left == 0) break;
    ReadSome(left);
  }
  if (decoder_.Pending()) Push(decoder_.Expire());
}

bool TerminalKeys::Waiting() {
  while (ReadSome(0)) {
  }
  if (count_ == 0) SettlePending();
  return count_ > 0 && !lost_;
}

std::optional<CursorReport> TerminalKeys::AwaitCursorReport(int timeoutMs) {
  decoder_.AwaitReport();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!lost_) {
    if (const std::optional<CursorReport> report = decoder_.TakeReport()) return report;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    ReadSome(static_cast<int>(left));
  }
  decoder_.StopAwaitingReport();
  return decoder_.TakeReport();
}

KeyCode TerminalKeys::Take() {
  while (count_ == 0 && !lost_) {
    if (decoder_.Pending()) {
      SettlePending();
    } else {
      ReadSome(-1);
    }
  }
  if (lost_) return KeyEscape;
  const KeyCode code = queue_[first_];
  first_ = (first_ + 1) % QueueCapacity;
  --count_;
  return code;
}

}  // namespace piro
