// Plain output for pipes and files.
#include "console/PlainConsole.h"

namespace piro {

void PlainConsole::ConWrite(std::string_view text) {
  output_.Append(text);
  cursor_.AdvanceBy(text.size());
}

void PlainConsole::ConWriteLine() {
  output_.Append('\n');
  cursor_.NextRow();
}

}  // namespace piro
