// One run of the program, from the command-line arguments to its end, on the
// console and database it is given. main() calls it with the real terminal
// and the built-in database; tests call it with a virtual console and fixtures.
#pragma once

#include <span>

#include "console/Console.h"
#include "run/RunState.h"
#include "search/Search.h"
#include "zipdb/Database.h"
#include "zipdb/RecordCursor.h"

namespace piro {

void ShowUsage(Console& con);

// How a run searches: RunSearch (search/Search.h); the tests put a reference
// search in its place to hold it to.
using SearchEntry = Flow (*)(RunState& state, ChunkEntryHandler handler);

// Returns the exit status: 1 when an export failed or the output could not be
// written (a closed pipe aside), 0 on every other path.
int Run(std::span<const char* const> arguments, Console& con, const DatabaseView& database,
        SearchEntry search = RunSearch);

}  // namespace piro
