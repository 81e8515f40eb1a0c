// Plain output for pipes and files.
#include "console/PlainConsole.h"

namespace piro {

void PlainConsole::ConWrite(std::string_view text) {
  Output.Append(text);
  Pending += text.size();
  OfferSink();
}

}  // namespace piro
