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

void OutputBuffer::Flush() {
  std::size_t done = 0;
  while (done < Used && !IsLost) {
    const ssize_t written = ::write(TargetFd, Bytes.data() + done, Used - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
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
