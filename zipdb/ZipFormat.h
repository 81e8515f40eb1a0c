// ZIP codes as text: five digits with leading zeros, shared by the result
// lines and the export.
#pragma once

#include <cstdint>

#include "zipdb/ShortText.h"

namespace piro {

// A 32-bit ZIP needs ten digits at the most; only a damaged stream has more
// than five.
ShortText<10> FormatZip5(std::int32_t zip);

}  // namespace piro
