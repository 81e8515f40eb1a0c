// Looking up a state by its code.
#include "zipdb/StateTable.h"

namespace piro {

int StateIndexOfCode(std::string_view code) {
  for (int i = 1; i <= StateCount; ++i) {
    // Most codes differ from the one looked for in their first letter: a
    // test of it before the comparison (a call) of the texts.
    const std::string_view known = StateCodes[i];
    if (known.size() != code.size() || (!code.empty() && known[0] != code[0])) continue;
    if (known == code) return i;
  }
  return 0;
}

}  // namespace piro
