// Translation of the bytes a terminal sends for keys into the key-code model:
// a plain key is its byte, an extended key is 0 and then its PC scan code.
// Pure: bytes in, codes out; the caller owns the clock that decides when a
// lone Escape has waited long enough.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/Console.h"

namespace piro {

// Second codes of the extended keys.
inline constexpr KeyCode ScanUp = 72;
inline constexpr KeyCode ScanDown = 80;
inline constexpr KeyCode ScanLeft = 75;
inline constexpr KeyCode ScanRight = 77;
inline constexpr KeyCode ScanHome = 71;
inline constexpr KeyCode ScanEnd = 79;
inline constexpr KeyCode ScanPageUp = 73;
inline constexpr KeyCode ScanPageDown = 81;
inline constexpr KeyCode ScanInsert = 82;
inline constexpr KeyCode ScanDelete = 83;
inline constexpr KeyCode ScanF1 = 59;  // F2 to F10 follow: 60 to 68
inline constexpr KeyCode ScanF11 = 133;
inline constexpr KeyCode ScanF12 = 134;
// Ctrl-Space and Ctrl-@ send a NUL byte; the PC gave that key 0 and then 3,
// which keeps 0 meaning "an extended key follows".
inline constexpr KeyCode ScanNul = 3;

// The codes one step gives: none, a plain key, or an extended key's two.
struct DecodedKeys {
  std::array<KeyCode, 2> Codes{};
  int Count = 0;

  void Plain(KeyCode code) { Codes[Count++] = code; }
  void Extended(KeyCode scan) {
    Codes[Count++] = 0;
    Codes[Count++] = scan;
  }
  const KeyCode* begin() const { return Codes.data(); }
  const KeyCode* end() const { return Codes.data() + Count; }
};

// A terminal's answer to a cursor position request (ESC [ row ; column R).
struct CursorReport {
  int Row = 0;
  int Column = 0;
};

class KeyDecoder {
 public:
  // From now until one comes, a position report is taken as the answer to
  // the request just sent, not as a key. Some terminals send the same bytes
  // for a modified F3, so the answer is only looked for while it is awaited.
  void AwaitReport() {
    Awaited = true;
    Report.reset();
  }
  bool ReportAwaited() const { return Awaited; }
  // The report, once, when it has come.
  std::optional<CursorReport> TakeReport() {
    const std::optional<CursorReport> report = Report;
    Report.reset();
    return report;
  }

  // One more byte from the terminal.
  DecodedKeys Feed(std::uint8_t byte);
  // No further byte came in time: a lone ESC is Escape, ESC O is Alt+O, any
  // other unfinished sequence gives nothing.
  DecodedKeys Expire();
  // True while the bytes so far may still be the start of a longer sequence.
  bool Pending() const { return CurrentState != State::Ground; }

 private:
  enum class State { Ground, Escape, Csi, CsiBracket, Ss3 };

  void StartSequence(State state);
  void Parameter(std::uint8_t byte);
  DecodedKeys Final(std::uint8_t byte);

  State CurrentState = State::Ground;
  int FirstNumber = 0;
  int SecondNumber = 0;
  int Separators = 0;
  bool InFirstNumber = true;
  bool Awaited = false;
  std::optional<CursorReport> Report;
  bool ParametersSeen = false;
  bool Unknown = false;  // a marker or intermediate no key uses: consumed silently
};

}  // namespace piro
