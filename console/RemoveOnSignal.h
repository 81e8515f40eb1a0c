// The one file that a signal ending the process removes on its way out: a
// file that is only half made (the export's new file before it takes its
// name). The signal handlers of the terminal session call RemoveArmedFile.
#pragma once

#include <cstddef>

namespace piro {

inline constexpr std::size_t RemovablePathCapacity = 64;

// From now on an ending signal removes `path` (relative to the current
// folder, which the program never changes). False, and nothing armed, when
// the path does not fit.
bool ArmRemovalOnSignal(const char* path);
// Creates `path` as open(path, flags, mode) does and arms it, with every
// signal held meanwhile, so that no signal finds the file made and not yet
// armed. The descriptor, or -1 with errno set (and nothing armed).
int CreateArmedForRemoval(const char* path, int flags, unsigned mode);
// The file is in place or gone: a signal leaves it alone.
void DisarmRemovalOnSignal();

// Removes the armed file, if any. Async-signal-safe: for signal handlers.
void RemoveArmedFile();

// What ArmRemovalOnSignal calls first (null: nothing): a terminal session
// without a terminal puts its handlers in place only then.
void SetRemovalPreparation(void (*prepare)());

}  // namespace piro
