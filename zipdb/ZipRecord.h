// One decoded record as the cursor hands it to the rest of the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace piro {

// Decoded place names never exceed this many characters.
inline constexpr std::size_t NameCapacity = 20;

struct ZipRecord {
  std::int32_t zip = 0;
  std::uint8_t stateIndex = 0;  // 1 to StateCount
  // Points into the cursor's own buffer: valid until the next ReadRecord or Reset.
  std::string_view name;
};

}  // namespace piro
