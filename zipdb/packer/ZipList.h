// Reads the committed ZIP list (zipdb/ziplist.txt) into validated records
// with normalised names. Every fault stops the packer with the line number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace piro::packer {

struct ListRecord {
  std::int32_t zip = 0;
  std::uint8_t stateIndex = 0;
  std::string name;      // normalised
  int Line = 0;          // 1-based line of the list
  std::string FullName;  // the normalised name before shortening; empty if not shortened
};

struct ZipList {
  std::vector<ListRecord> Records;  // ascending ZIP order, as in the list
  int ShortenedCount = 0;           // records whose name was over NameCapacity
  int CutCount = 0;                 // of those, cut because no abbreviation made it fit
  int FoldedCount = 0;              // records whose name had a folded character
};

// The list format: lines starting with '#' are comments; every other line is
// ZIP <TAB> state code <TAB> place name. A trailing carriage return is ignored.
// The ZIPs must be five digits, 00001 to 99999, strictly ascending, each one
// within 65535 of the one before (the first within 65535 of 0); the state code
// must be one of StateCodes. Returns an empty string on success, otherwise
// "line N: reason".
std::string ParseZipList(std::string_view text, ZipList& list);

}  // namespace piro::packer
