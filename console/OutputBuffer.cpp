// Writing the gathered console output, with the retries a descriptor may need.
#include "console/OutputBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace piro {

void OutputBuffer::AppendInParts(std::string_view bytes) {
  while (!bytes.empty() && !IsLost) {
    if (Used == Capacity) Flush();
    if (IsLost) break;
    const std::size_t take = std::min(bytes.size(), Capacity - Used);
    std::memcpy(Bytes.data() + Used, bytes.data(), take);
    Used += take;
    bytes.remove_prefix(take);
  }
}

namespace {

// No sequence this program writes is longer: an escape further back than
// this from the cut has been ended.
constexpr std::size_t LongestSequence = 32;

// Whether the escape sequence starting at `sequence` (an ESC) is ended
// before `end`: a control sequence (ESC [) by its final byte, any other by
// its first byte that is not an intermediate one. A byte that fits neither
// ends it too, as it would garble it anyway.
bool SequenceEnded(const char* sequence, const char* end) {
  const char* p = sequence + 1;
  if (p == end) return false;
  if (*p == '[') {
    for (++p; p != end; ++p) {
      if (*p < 0x20 || *p > 0x3F) return true;  // the final byte, or garbage
    }
    return false;
  }
  for (; p != end; ++p) {
    if (*p < 0x20 || *p > 0x2F) return true;
  }
  return false;
}

}  // namespace

std::size_t ResumeAfterCut(const char* bytes, std::size_t from, std::size_t done) {
  const std::size_t floor = std::max(from + 1, done > LongestSequence ? done - LongestSequence : 0);
  for (std::size_t i = done; i-- > floor;) {
    if (bytes[i] == '\x1b') return SequenceEnded(bytes + i, bytes + done) ? done : i;
  }
  return done;
}

void OutputBuffer::Flush() {
  std::size_t done = 0;
  while (done < Used && !IsLost) {
    const ssize_t written = ::write(TargetFd, Bytes.data() + done, Used - done);
    if (written > 0) {
      const std::size_t from = done;
      done += static_cast<std::size_t>(written);
      if (done < Used && ToTerminal) [[unlikely]]
        done = ResumeAfterCut(Bytes.data(), from, done);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started us: wait for room
      // instead of spinning.
      pollfd room{TargetFd, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) {
        IsLost = true;
        ErrorNumber = errno;
      }
    } else {
      IsLost = true;  // EPIPE, EIO, ENOSPC, or a write that took nothing
      ErrorNumber = written < 0 ? errno : EIO;
    }
  }
  FlushedBefore += Used;
  Used = 0;
}

}  // namespace piro
