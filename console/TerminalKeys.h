// Keys read from the terminal: bytes taken from a descriptor without ever
// blocking in read, sleeping in poll only when a key is asked for, decoded
// into key codes and queued. End of file, a hang-up, or any failure of poll
// or read that is not a retry (EINTR, EAGAIN) marks the keyboard lost.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "console/Console.h"
#include "console/KeyDecoder.h"

namespace piro {

inline constexpr int EscapeTimeoutMilliseconds = 50;

class TerminalKeys {
 public:
  TerminalKeys(int fd, int escapeTimeoutMilliseconds = EscapeTimeoutMilliseconds);

  // Reads whatever has arrived. When the bytes end in what may be the start
  // of a sequence (a lone ESC), waits out the rest of the escape timeout:
  // that is the only way to tell Escape from the first byte of a key.
  bool Waiting();
  // A decoded code is ready without reading anything.
  bool Ready() const { return Count > 0; }
  // The next code, sleeping until one comes. Once the keyboard is lost,
  // Waiting is false and Take gives KeyEscape at once.
  KeyCode Take();
  bool Lost() const { return KeyboardLost; }
  // Waits up to timeoutMs for the terminal's answer to a cursor position
  // request that the caller has just sent; keys that come meanwhile are
  // queued as usual. Nothing when the terminal does not answer in time; the
  // answer is then still due, and taken (and dropped) whenever it comes.
  std::optional<CursorReport> AwaitCursorReport(int timeoutMs);
  // An answer to a position request has not come yet.
  bool ReportDue() const { return Decoder.ReportAwaited(); }
  // The answer that came after AwaitCursorReport gave up, once.
  std::optional<CursorReport> TakeLateReport() { return Decoder.TakeReport(); }

 private:
  using Clock = std::chrono::steady_clock;

  // Waits up to timeoutMs (-1: without end) for bytes and decodes them; false
  // when the time ran out with nothing read.
  bool ReadSome(int timeoutMs);
  void Push(DecodedKeys keys);
  int PendingMillisecondsLeft() const;
  void SettlePending();

  static constexpr std::size_t QueueCapacity = 128;
  static constexpr std::size_t ReadChunk = 32;  // two codes at most per byte

  int Fd;
  Clock::duration EscapeTimeout;
  KeyDecoder Decoder;
  Clock::time_point PendingSince{};
  bool KeyboardLost = false;
  std::array<KeyCode, QueueCapacity> Queue{};
  std::size_t First = 0;
  std::size_t Count = 0;
};

}  // namespace piro
