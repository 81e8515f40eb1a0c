// Scanning terminal output for its text and its SGR sequences.
#include "tests/faults/TerminalText.h"

namespace piro::faults {
namespace {

constexpr char Escape = '\x1b';
constexpr char Cancel = '\x18';      // CAN
constexpr char Substitute = '\x1a';  // SUB

// Calls `onSequence(parameters, final)` for each CSI sequence and
// `onText(c)` for every other byte; returns false when the bytes end inside
// a sequence. As in a VT100, xterm, tmux or the Linux console, CAN or SUB
// inside a sequence cancels it, and an ESC cancels it and starts another.
template <typename Sequence, typename Text>
bool Scan(std::string_view raw, Sequence onSequence, Text onText) {
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != Escape) {
      onText(raw[i]);
      ++i;
      continue;
    }
    if (i + 1 == raw.size()) return false;  // a lone ESC at the very end
    if (raw[i + 1] != '[') {
      // ESC and one byte; another ESC starts again there.
      if (raw[i + 1] == Cancel || raw[i + 1] == Substitute) {
        i += 2;
      } else if (raw[i + 1] == Escape) {
        i += 1;
      } else {
        i += 2;
      }
      continue;
    }
    std::size_t end = i + 2;
    while (end < raw.size() && (raw[end] < 0x40 || raw[end] > 0x7e) && raw[end] != Cancel &&
           raw[end] != Substitute && raw[end] != Escape) {
      ++end;
    }
    if (end == raw.size()) return false;  // cut off: nothing after it to read
    if (raw[end] == Cancel || raw[end] == Substitute) {
      i = end + 1;
    } else if (raw[end] == Escape) {
      i = end;
    } else {
      onSequence(raw.substr(i + 2, end - i - 2), raw[end]);
      i = end + 1;
    }
  }
  return true;
}

}  // namespace

std::string VisibleText(std::string_view raw) {
  std::string text;
  Scan(
      raw, [](std::string_view, char) {},
      [&](char c) {
        if (c != '\r' && c != '\n' && c != Cancel && c != Substitute) text += c;
      });
  return text;
}

int CountOf(std::string_view text, std::string_view piece) {
  int count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++count;
  }
  return count;
}

Intensity IntensityOf(std::string_view raw) {
  Intensity intensity;
  Scan(
      raw,
      [&](std::string_view parameters, char final) {
        if (final != 'm') return;
        // Each ';'-separated parameter in turn; an empty one means 0.
        std::size_t start = 0;
        for (;;) {
          const std::size_t stop = parameters.find(';', start);
          const std::string_view p = parameters.substr(start, stop - start);
          if (p == "1") {
            intensity.BrightAtEnd = true;
            intensity.EverBright = true;
          } else if (p.empty() || p == "0" || p == "22") {
            intensity.BrightAtEnd = false;
          }
          if (stop == std::string_view::npos) break;
          start = stop + 1;
        }
      },
      [](char) {});
  return intensity;
}

bool EndsInsideSequence(std::string_view raw) {
  return !Scan(
      raw, [](std::string_view, char) {}, [](char) {});
}

}  // namespace piro::faults
