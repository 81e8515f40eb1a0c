// The committed ZIP list that the built-in database is packed from, read
// independently of the packer, so that a screen can be checked against the
// records it ought to show.
#pragma once

#include <string>
#include <vector>

namespace piro::e2e {

struct ListedZip {
  std::string Zip;    // five digits, as listed
  std::string State;  // two-letter code
  std::string Name;   // as listed, before the packer's normalising
};

// Every record of the list, in its order (ascending ZIP). Empty when the list
// cannot be read.
std::vector<ListedZip> ReadZipList();

// The listed ZIPs of one state, in order.
std::vector<std::string> ZipsOfState(const std::vector<ListedZip>& list, const std::string& code);

}  // namespace piro::e2e
