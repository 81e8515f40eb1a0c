// What a bulk reader hands on, taken down to be compared with what the
// record cursor reads: the ZIP, the state, the name as spelled (blanks for
// a record before any name) and the chunks entered before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zipdb/ScanContract.h"
#include "zipdb/ZipRecord.h"

namespace piro::testing {

struct Taken {
  std::uint32_t Zip;
  int StateIndex;
  std::string Name;  // padded to the name column
  int ChunksEntered;

  bool operator==(const Taken&) const = default;
};

inline void CountChunk(void* context, int) {
  ++*static_cast<int*>(context);
}

// Appends a batch of `count` matches to `out`; whether the reader is to go
// on, which it is until `stopAfter` have been taken (0: never stops).
inline bool TakeDown(const WholeMatch* records, std::size_t count, const char* spellings,
                     int chunksEntered, std::size_t stopAfter, std::vector<Taken>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const WholeMatch& r = records[i];
    const std::string name =
        r.Spelling == WholeMatch::NoSpelling
            ? std::string(NameCapacity, ' ')
            : std::string(spellings + std::size_t{r.Spelling} * NameCapacity, NameCapacity);
    out.push_back({r.Zip, r.StateIndex(), name, chunksEntered});
  }
  return stopAfter == 0 || out.size() < stopAfter;
}

}  // namespace piro::testing
