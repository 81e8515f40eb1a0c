// Chooses the expansion strings: the up to ExpansionCount runs of upper-case
// letters and blanks that make the encoded names smallest under the shortest
// parse. Build-time code of the packer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace piro::packer {

inline constexpr std::size_t MinExpansionLength = 2;
inline constexpr std::size_t MaxExpansionLength = 7;

// `writtenNames` are the names as the stream writes them, one entry per
// occurrence. Returns at most `count` distinct strings in ascending order,
// each MinExpansionLength to MaxExpansionLength letters and blanks; fewer only
// when fewer strings save anything. The result depends on nothing but the
// multiset of names.
std::vector<std::string> ChooseExpansions(const std::vector<std::string_view>& writtenNames,
                                          std::size_t count);

}  // namespace piro::packer
