// Scanning terminal output for its text and its SGR sequences.
#include "tests/faults/TerminalText.h"

namespace piro::faults {
namespace {

// Calls `onSequence(parameters, final)` for each CSI sequence and
// `onText(c)` for every other byte.
template <typename Sequence, typename Text>
void Scan(std::string_view raw, Sequence onSequence, Text onText) {
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < raw.size() && (raw[end] < 0x40 || raw[end] > 0x7e)) ++end;
      if (end == raw.size()) return;  // cut off: nothing after it to read
      onSequence(raw.substr(i + 2, end - i - 2), raw[end]);
      i = end + 1;
    } else {
      onText(raw[i]);
      ++i;
    }
  }
}

}  // namespace

std::string VisibleText(std::string_view raw) {
  std::string text;
  Scan(
      raw, [](std::string_view, char) {},
      [&](char c) {
        if (c != '\r' && c != '\n') text += c;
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
            intensity.brightAtEnd = true;
            intensity.everBright = true;
          } else if (p.empty() || p == "0" || p == "22") {
            intensity.brightAtEnd = false;
          }
          if (stop == std::string_view::npos) break;
          start = stop + 1;
        }
      },
      [](char) {});
  return intensity;
}

}  // namespace piro::faults
