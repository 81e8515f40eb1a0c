// Reading and queueing terminal keys; the one place that waits for input.
#include "console/TerminalKeys.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

namespace piro {

TerminalKeys::TerminalKeys(int fd, int escapeTimeoutMilliseconds)
    : Fd(fd), EscapeTimeout(std::chrono::milliseconds(escapeTimeoutMilliseconds)) {
  if (Fd < 0) KeyboardLost = true;
}

void TerminalKeys::Push(DecodedKeys keys) {
  for (KeyCode code : keys) {
    Queue[(First + Count) % QueueCapacity] = code;
    ++Count;
  }
}

bool TerminalKeys::ReadSome(int timeoutMs) {
  const std::size_t room = (QueueCapacity - Count) / 2;
  if (KeyboardLost || room == 0) return false;
  pollfd input{Fd, POLLIN, 0};
  const int ready = ::poll(&input, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return true;  // the caller looks again
    // Any other failure would fail again at once: waiting on would spin.
    KeyboardLost = true;
    return false;
  }
  if (ready == 0) return false;
  if ((input.revents & POLLIN) == 0) {
    KeyboardLost = true;  // POLLHUP, POLLERR or POLLNVAL with nothing left to read
    return false;
  }
  std::uint8_t bytes[ReadChunk];
  const ssize_t got = ::read(Fd, bytes, std::min(room, ReadChunk));
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
    KeyboardLost = true;  // EIO (the terminal has gone away), or any failure that is no retry
    return false;
  }
  if (got == 0) {
    KeyboardLost = true;
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) Push(Decoder.Feed(bytes[i]));
  if (Decoder.Pending()) PendingSince = Clock::now();
  return true;
}

int TerminalKeys::PendingMillisecondsLeft() const {
  const auto left = PendingSince + EscapeTimeout - Clock::now();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::max<decltype(ms)>(ms, 0));
}

void TerminalKeys::SettlePending() {
  // More bytes may still finish the sequence; once none came in time it is
  // settled as it stands.
  while (Decoder.Pending() && !KeyboardLost) {
    const int left = PendingMillisecondsLeft();
    if (left == 0) break;
    ReadSome(left);
  }
  if (Decoder.Pending()) Push(Decoder.Expire());
}

bool TerminalKeys::Waiting() {
  while (ReadSome(0)) {
  }
  if (Count == 0) SettlePending();
  return Count > 0 && !KeyboardLost;
}

std::optional<CursorReport> TerminalKeys::AwaitCursorReport(int timeoutMs) {
  Decoder.AwaitReport();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!KeyboardLost) {
    if (const std::optional<CursorReport> report = Decoder.TakeReport()) return report;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    ReadSome(static_cast<int>(left));
  }
  // A late answer is still awaited, so that it is never taken for keys; it
  // tells nothing by then, as the screen may have changed since.
  return Decoder.TakeReport();
}

KeyCode TerminalKeys::Take() {
  while (Count == 0 && !KeyboardLost) {
    if (Decoder.Pending()) {
      SettlePending();
    } else {
      ReadSome(-1);
    }
  }
  if (KeyboardLost) return KeyEscape;
  const KeyCode code = Queue[First];
  First = (First + 1) % QueueCapacity;
  --Count;
  return code;
}

}  // namespace piro
