// What every console does the same way, out of the headers: through the
// primitives each console provides.
#include "console/Console.h"

#include <algorithm>

#include "console/CursorModel.h"

namespace piro {

std::string_view TextForScreen(std::string_view text, int columns) {
  const std::size_t end = text.find_last_not_of(' ');
  const std::size_t visible = end == std::string_view::npos ? 0 : end + 1;
  // Trailing blanks go all together or not at all: at 80 columns, 85 characters with 78 visible
  // become 78, saving a row, while 80 with 70 visible stay whole.
  if (RowsFor(visible, columns) < RowsFor(text.size(), columns)) return text.substr(0, visible);
  return text;
}

void Console::WriteHighlighted(std::string_view text, std::size_t from, std::size_t count) {
  // Clamped before `count`, so the subtraction cannot wrap: 10 characters, from 8, count 5 leaves
  // 2.
  from = std::min(from, text.size());
  count = std::min(count, text.size() - from);
  SetDim();
  ConWrite(text.substr(0, from));
  SetBright();
  ConWrite(text.substr(from, count));
  SetDim();
  ConWrite(text.substr(from + count));
}

void Console::WriteResultLine(std::string_view text, std::size_t from, std::size_t count) {
  // Must come before the text: a line that fills the row leaves the cursor on its last cell, which
  // clearing would blank.
  ClearLineTail();
  WriteHighlighted(HasScreen() ? TextForScreen(text, ScreenColumns()) : text, from, count);
  ConWriteLine();
}

}  // namespace piro
