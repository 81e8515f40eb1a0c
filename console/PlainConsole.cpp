// Plain output for pipes and files.
#include "console/PlainConsole.h"

namespace piro {

void PlainConsole::ConWrite(std::string_view text) {
  output_.Append(text);
  pending_ += text.size();
}

}  // namespace piro
