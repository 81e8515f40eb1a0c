// Looking up a state by its code.
#include "zipdb/StateTable.h"

namespace piro {

int StateIndexOfCode(std::string_view code) {
  for (int i = 1; i <= StateCount; ++i) {
    if (StateCodes[i] == code) return i;
  }
  return 0;
}

}  // namespace piro
