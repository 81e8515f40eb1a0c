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

// Where a write to a terminal goes on when it was cut short after the bytes
// before `done`, having begun at `from`. A signal cuts a write: a stop
// (Ctrl-Z), a window change. If the bytes written end inside an escape
// sequence, whatever the terminal gets next (our own mode changes on the way
// out, the shell's prompt) makes garbage of it, and its rest would show as
// text once the write goes on. So it goes on from the sequence's ESC
// instead: an ESC in the middle of a sequence abandons it, which makes
// sending its start twice harmless when nothing came between. Only an ESC
// after `from` counts, so that every write gains ground. Otherwise `done`.
std::size_t ResumeAfterCut(const char* bytes, std::size_t from, std::size_t done);

class OutputBuffer {
 public:
  // A long result (some 900 KB for a query of one digit) goes out in a few
  // dozen writes; a larger buffer saves no more time than its first-touch
  // page faults cost.
  static constexpr std::size_t Capacity = 32768;

  // `terminal`: the bytes go to a terminal, which reads escape sequences
  // in them (see Flush).
  explicit OutputBuffer(int fd, bool terminal = false) : TargetFd(fd), ToTerminal(terminal) {}

  void Append(std::string_view bytes) {
    // Most texts are short and fit: one copy, no loop.
    if (bytes.size() <= Capacity - Used && !IsLost) {
      std::memcpy(Bytes.data() + Used, bytes.data(), bytes.size());
      Used += bytes.size();
      return;
    }
    AppendInParts(bytes);
  }
  // A line of at most 64 bytes and its line end, copied without a loop or a
  // call while there is room (result lines come by the thousand).
  void AppendLine(std::string_view line) {
    const std::size_t n = line.size();
    if (n <= 64 && n < Capacity - Used && !IsLost) [[likely]] {
      char* const to = Bytes.data() + Used;
      const char* const from = line.data();
      if (n >= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
      } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
      } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
      }
      to[n] = '\n';
      Used += n + 1;
      return;
    }
    Append(line);
    Append('\n');
  }
  // Bytes a padded line may be read from and stored beyond its length.
  static constexpr std::size_t LineSlack = 64;
  // A line of at most LineSlack bytes whose LineSlack bytes from its start
  // may all be read, and its line end: one copy of a fixed size while there
  // is room (the buffer has the slack after its capacity for the bytes
  // stored past the line). After a lost write the bytes go at the next
  // flush, like every other.
  void AppendPaddedLine(const char* line, std::size_t n) {
    if (n <= LineSlack && n < Capacity - Used) [[likely]] {
      char* const to = Bytes.data() + Used;
      std::memcpy(to, line, LineSlack);
      to[n] = '\n';
      Used += n + 1;
      return;
    }
    Append({line, n});
    Append('\n');
  }
  // The room a line built in place may take, bytes stored past its end
  // included.
  static constexpr std::size_t LineRoom = 96;
  // Where a line may be built in place: at the end of what is gathered,
  // with LineRoom bytes of room (after a flush when there are not). Only
  // TakeLine gathers it.
  char* LineSpace() {
    if (Capacity - Used < LineRoom) [[unlikely]]
      Flush();
    return Bytes.data() + Used;
  }
  // For lines built in place one after the other from LineSpace(): the
  // last place where one may begin, with LineRoom bytes of room. Only
  // TakeLines gathers them.
  const char* LastLineSpace() const { return Bytes.data() + Capacity - LineRoom; }
  // Gathers the n bytes built from LineSpace() on, line ends included.
  void TakeLines(std::size_t n) { Used += n; }
  // Gathers the line of n bytes (fewer than LineRoom) built at LineSpace(),
  // and its line end.
  void TakeLine(std::size_t n) {
    Bytes[Used + n] = '\n';
    Used += n + 1;
  }
  // Gathers once more the line of n bytes (fewer than LineSlack) and its
  // line end that the gathered bytes end with, in one copy of a fixed size;
  // returns where the copy starts, or null when it would need a flush.
  char* RepeatLine(std::size_t n) {
    if (Capacity - Used < LineRoom || Used <= n || n >= LineSlack) [[unlikely]]
      return nullptr;
    char* const to = Bytes.data() + Used;
    // Read whole before the overlapping store: four loads, four stores.
    char line[LineSlack];
    std::memcpy(line, to - (n + 1), LineSlack);
    std::memcpy(to, line, LineSlack);
    Used += n + 1;
    return to;
  }
  // How many bytes have been gathered since the start, flushed ones
  // included: a line that ends there is still the last one in the buffer.
  std::size_t Gathered() const { return FlushedBefore + Used; }
  // How many of them have been written out.
  std::size_t Flushed() const { return FlushedBefore; }
  void Append(char byte) {
    if (Used == Capacity) Flush();
    if (!IsLost) Bytes[Used++] = byte;
  }
  // Writes everything gathered; waits while the descriptor cannot take more.
  // To a terminal, a write cut short inside an escape sequence goes on from
  // the sequence's start (see ResumeAfterCut).
  void Flush();
  bool Lost() const { return IsLost; }
  // The errno of the write that made the output lost (EIO for a write that
  // took nothing without saying why); 0 while it is not lost.
  int Error() const { return ErrorNumber; }
  int Fd() const { return TargetFd; }

 private:
  void AppendInParts(std::string_view bytes);

  int TargetFd;
  bool IsLost = false;
  int ErrorNumber = 0;
  bool ToTerminal;
  std::size_t Used = 0;
  std::size_t FlushedBefore = 0;  // bytes gathered before the last flush
  std::array<char, Capacity + LineSlack> Bytes;
};

}  // namespace piro
