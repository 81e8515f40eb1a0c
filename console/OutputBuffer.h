// Console output gathered in one fixed buffer and written to a file
// descriptor in as few writes as possible. A failed write (a closed pipe, a
// hung-up terminal, a full disk) marks the output lost; from then on bytes
// are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace piro {

class OutputBuffer {
 public:
  static constexpr std::size_t Capacity = 8192;

  explicit OutputBuffer(int fd) : fd_(fd) {}

  void Append(std::string_view bytes) {
    // Most texts are short and fit: one copy, no loop.
    if (bytes.size() <= Capacity - used_ && !lost_) {
      std::memcpy(bytes_.data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    AppendInParts(bytes);
  }
  void Append(char byte) {
    if (used_ == Capacity) Flush();
    if (!lost_) bytes_[used_++] = byte;
  }
  // Writes everything gathered; waits while the descriptor cannot take more.
  void Flush();
  bool Lost() const { return lost_; }
  int Fd() const { return fd_; }

 private:
  void AppendInParts(std::string_view bytes);

  int fd_;
  bool lost_ = false;
  std::size_t used_ = 0;
  std::array<char, Capacity> bytes_;
};

}  // namespace piro
