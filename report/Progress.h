// The progress line a long search shows on the screen at each chunk the
// scan enters ("Searching (39%)"), on the row below the last output, where
// the next line or the end of the run wipes it.
#pragma once

#include "run/RunState.h"
#include "zipdb/Database.h"

namespace piro {

void ShowProgress(RunState& state, int chunk);

// The share of the data read before `chunk` begins, in whole per cent.
int ProgressPercent(const DatabaseView& database, int chunk);

}  // namespace piro
