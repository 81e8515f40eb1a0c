// Writing the gathered console output, with the retries a descriptor may need.
#include "console/OutputBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace piro {

void OutputBuffer::AppendInParts(std::string_view bytes) {
  while (!bytes.empty() && !lost_) {
    if (used_ == Capacity) Flush();
    if (lost_) break;
    const std::size_t take = std::min(bytes.size(), Capacity - used_);
    std::memcpy(bytes_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
  }
}

void OutputBuffer::Flush() {
  std::size_t done = 0;
  while (done < used_ && !lost_) {
    const ssize_t written = ::write(fd_, bytes_.data() + done, used_ - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started us: wait for room
      // instead of spinning.
      pollfd room{fd_, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) {
        lost_ = true;
        error_ = errno;
      }
    } else {
      lost_ = true;  // EPIPE, EIO, ENOSPC, or a write that took nothing
      error_ = written < 0 ? errno : EIO;
    }
  }
  used_ = 0;
}

}  // namespace piro
