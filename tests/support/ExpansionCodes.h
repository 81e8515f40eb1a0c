// Whether a name byte stands for an expansion (FirstExpansionCode to
// LastExpansionCode) rather than for itself: the tests' own decoders tell
// the bytes apart by the record format alone, not by the product's decoder.
#pragma once

#include <cstdint>

#include "zipdb/Database.h"

namespace piro {

constexpr bool IsExpansionCode(std::uint8_t byte) {
  return byte >= FirstExpansionCode && byte <= LastExpansionCode;
}

}  // namespace piro
