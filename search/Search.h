// The one entry of the searches: the search of the run's mode over the whole
// database, with the fastest reader this processor and this view allow.
#pragma once

#include "run/RunState.h"
#include "zipdb/RecordCursor.h"

namespace piro {

// Runs the search of state.QueryMode (any mode but ExportAll) over
// state.Database, writing a result line for every match and calling
// `handler` at each chunk entry, as the record cursor would. The searches
// read a checked stream (DatabaseView::CheckedStream) only: a view without
// one is not searched, and nothing is found in it. Quit when the run must end.
Flow RunSearch(RunState& state, ChunkEntryHandler handler);

}  // namespace piro
