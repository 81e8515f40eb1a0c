// Plain output for pipes and files.
#include "console/PlainConsole.h"

namespace piro {

void PlainConsole::ConWrite(std::string_view text) {
  output_.Append(text);
  pending_ += text.size();
}

void PlainConsole::ConWriteLine() {
  output_.Append('\n');
  // Whatever the line held, the next one starts at column 1; the row is the
  // last one all along, since nothing here moves the cursor up.
  pending_ = 0;
  cursor_.NextRow();
}

}  // namespace piro
