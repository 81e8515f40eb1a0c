// Reading a captured pane back into rows of characters with their intensity.
#include "tests/e2e/PaneScreen.h"

#include <cstdlib>

namespace piro::e2e {

namespace {

constexpr char Escape = '\x1b';

// Applies one SGR parameter list to the bold flag. The extended colour forms
// (38;5;n, 38;2;r;g;b and the same for 48 and 58) carry numbers that must not
// be read as attributes of their own: 38;5;1 is a colour, not bold.
void ApplySgr(std::string_view parameters, bool& bold) {
  std::vector<int> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = parameters.find_first_of(";:", start);
    const std::string_view part = parameters.substr(start, end - start);
    values.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int value = values[i];
    if (value == 0 || value == 22) {
      bold = false;
    } else if (value == 1) {
      bold = true;
    } else if ((value == 38 || value == 48 || value == 58) && i + 1 < values.size()) {
      i += values[i + 1] == 5 ? 2 : values[i + 1] == 2 ? 4 : 1;
    }
  }
}

}  // namespace

PaneScreen PaneScreen::Parse(std::string_view captured) {
  PaneScreen screen;
  PaneRow row;
  bool bold = false;
  std::size_t i = 0;
  while (i < captured.size()) {
    const char c = captured[i];
    if (c == '\n') {
      screen.PaneRows.push_back(std::move(row));
      row = {};
      ++i;
    } else if (c == Escape && i + 1 < captured.size() && captured[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < captured.size() && (captured[end] < 0x40 || captured[end] > 0x7e)) ++end;
      if (end < captured.size() && captured[end] == 'm') {
        ApplySgr(captured.substr(i + 2, end - i - 2), bold);
      }
      i = end + 1;
    } else if (c == Escape && i + 1 < captured.size() && captured[i + 1] == ']') {
      // An operating-system command (a hyperlink, say) ends in BEL or ESC \.
      std::size_t end = i + 2;
      while (end < captured.size() && captured[end] != '\a' &&
             !(captured[end] == Escape && end + 1 < captured.size() && captured[end + 1] == '\\')) {
        ++end;
      }
      i = end + (end < captured.size() && captured[end] == '\a' ? 1 : 2);
    } else if (c == Escape) {
      i += 2;
    } else {
      row.Text.push_back(c);
      row.Bright.push_back(bold);
      ++i;
    }
  }
  if (!row.Text.empty()) screen.PaneRows.push_back(std::move(row));
  return screen;
}

std::size_t PaneScreen::Find(std::string_view part) const {
  for (std::size_t index = 0; index < PaneRows.size(); ++index) {
    if (PaneRows[index].Text.find(part) != std::string::npos) return index;
  }
  return NoRow;
}

std::string PaneScreen::Dump() const {
  std::string text;
  for (std::size_t index = 0; index < PaneRows.size(); ++index) {
    if (index < 9) text += ' ';
    text += std::to_string(index + 1);
    text += '|';
    text += PaneRows[index].Text;
    text += '\n';
  }
  return text;
}

std::string BrightMask(const PaneRow& row) {
  std::string mask;
  for (const bool bright : row.Bright) mask.push_back(bright ? '#' : '.');
  return mask;
}

std::string MaskWithSpan(std::size_t length, std::size_t from, std::size_t count) {
  std::string mask(length, '.');
  for (std::size_t i = from; i < from + count && i < length; ++i) mask[i] = '#';
  return mask;
}

}  // namespace piro::e2e
