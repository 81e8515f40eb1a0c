// Reading zipdb/ziplist.txt: comment lines start with '#', records are
// ZIP<TAB>state<TAB>place.
#include "tests/e2e/ZipList.h"

#include <fstream>

namespace piro::e2e {

std::vector<ListedZip> ReadZipList() {
  std::vector<ListedZip> list;
  std::ifstream file(PIRO_ZIP_LIST);
  std::string line;
  while (std::getline(file, line)) {
    // getline drops only the line feed; a carriage return left here would end up in Name and keep
    // a blank line from being empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    // One record with fewer than two tabs discards the whole list, not just that line.
    if (tab2 == std::string::npos) return {};
    // In 00501<TAB>NY<TAB>HOLTSVILLE the tabs are at 5 and 8, so the state is 2 characters from 6.
    list.push_back(
        {line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
  }
  return list;
}

// The match is exact and case-sensitive; an unlisted code gives an empty result.
std::vector<std::string> ZipsOfState(const std::vector<ListedZip>& list, const std::string& code) {
  std::vector<std::string> zips;
  for (const ListedZip& record : list) {
    if (record.State == code) zips.push_back(record.Zip);
  }
  return zips;
}

}  // namespace piro::e2e
