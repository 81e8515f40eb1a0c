// The lines of a ZIP search to a pipe or a file (the line sink) for the
// matches a scan gives in bulk, each built in place in the sink as
// WriteZipLine writes it there, the names copied from their spellings.
#pragma once

#include <cstddef>

#include "console/OutputBuffer.h"
#include "run/RunState.h"
#include "zipdb/ScanContract.h"

namespace piro {

class ZipHitLines {
 public:
  // `spellings`: the view's (DatabaseView::SpelledNames).
  ZipHitLines(RunState& state, OutputBuffer& sink, const char* spellings)
      : State(state), Sink(sink), Spellings(spellings) {}

  // The lines of `count` matching records.
  Flow Write(const WholeMatch* records, std::size_t count);

 private:
  RunState& State;
  OutputBuffer& Sink;
  const char* Spellings;
};

}  // namespace piro
