// The 56 states and territories a record can belong to, indexed 1 to 56 by
// ZipRecord::stateIndex. Index 0 is a placeholder so that the index is never
// shifted. The order is fixed by the packed data, not alphabetical.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace piro {

inline constexpr int StateCount = 56;
inline constexpr std::size_t StateCodeCapacity = 2;
inline constexpr std::size_t StateNameCapacity = 25;

extern const std::array<std::string_view, StateCount + 1> StateCodes;
extern const std::array<std::string_view, StateCount + 1> StateNames;

// 0 when `code` is not one of the table's codes.
int StateIndexOfCode(std::string_view code);

}  // namespace piro
