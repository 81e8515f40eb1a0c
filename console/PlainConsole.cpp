// Plain output for pipes and files.
#include "console/PlainConsole.h"

namespace piro {

void PlainConsole::ConWrite(std::string_view text) {
  output_.Append(text);
  for (std::size_t i = 0; i < text.size(); ++i) cursor_.Advance();
}

void PlainConsole::ConWriteLine() {
  output_.Append('\n');
  cursor_.NextRow();
}

}  // namespace piro
