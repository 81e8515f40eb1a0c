// What every console does the same way, out of the headers: through the
// primitives each console provides.
#include "console/Console.h"

#include <algorithm>

namespace piro {

void Console::WriteHighlighted(std::string_view text, std::size_t from, std::size_t count) {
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
  ClearLineTail();
  WriteHighlighted(text, from, count);
  ConWriteLine();
}

}  // namespace piro
