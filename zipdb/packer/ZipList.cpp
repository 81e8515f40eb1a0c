// Parsing and validation of the ZIP list.
#include "zipdb/packer/ZipList.h"

#include <array>

#include "zipdb/StateTable.h"
#include "zipdb/packer/NameNormaliser.h"

namespace piro::packer {

namespace {

constexpr std::int32_t MaxDelta = 65535;  // the 16-bit delta of the record header

std::string AtLine(int line, std::string_view reason) {
  return "line " + std::to_string(line) + ": " + std::string(reason);
}

// Five digits cannot exceed 99999, so the sum cannot overflow and the result fits the caller's
// line table. 00000 passes here and is refused by the caller. On failure zip may hold a partial
// value.
bool ParseZip(std::string_view text, std::int32_t& zip) {
  if (text.size() != 5) return false;
  zip = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    zip = zip * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Checks and converts the text in one pass, stopping at the first fault; list then still holds the
// records accepted before it.
std::string ParseZipList(std::string_view text, ZipList& list) {
  list = {};
  // Indexed by ZIP, 0 to 99999. Zero means not seen yet, which works because line numbers start at
  // 1.
  std::vector<int> lineOfZip(100000, 0);
  std::int32_t previousZip = 0;
  int previousLine = 0;
  int line = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline is still read; a newline at the very end adds no empty row.
    if (end == std::string_view::npos) end = text.size();
    std::string_view row = text.substr(start, end - start);
    start = end + 1;
    // Counted before comments are skipped, so reported numbers match the file.
    ++line;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    if (!row.empty() && row.front() == '#') continue;

    const std::size_t tab1 = row.find('\t');
    // Passes a missing first tab on as npos; searching from npos + 1 would wrap round to the start
    // of the row.
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : row.find('\t', tab1 + 1);
    // Exactly two tabs are required, so a blank line is an error too.
    if (tab2 == std::string_view::npos || row.find('\t', tab2 + 1) != std::string_view::npos) {
      return AtLine(line, "expected ZIP<TAB>state<TAB>place name");
    }
    const std::string_view zipText = row.substr(0, tab1);
    const std::string_view code = row.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string_view rawName = row.substr(tab2 + 1);

    ListRecord record;
    record.Line = line;
    if (!ParseZip(zipText, record.zip) || record.zip == 0) {
      return AtLine(line, "ZIP \"" + std::string(zipText) + "\" is not five digits 00001 to 99999");
    }
    // Tested before the order, so a ZIP that returns later is reported as repeated rather than out
    // of order. It also leaves the next test only smaller values to catch.
    if (lineOfZip[record.zip] != 0) {
      return AtLine(line, "ZIP " + std::string(zipText) + " repeated (first on line " +
                              std::to_string(lineOfZip[record.zip]) + ")");
    }
    if (record.zip < previousZip) {
      return AtLine(line, "ZIP " + std::string(zipText) + " is below the ZIP of line " +
                              std::to_string(previousLine) + ": the list must be in ZIP order");
    }
    // The first record is measured from 0, so its ZIP can be at most 65535. After 00001, 65536 is
    // accepted and 65537 is refused.
    if (record.zip - previousZip > MaxDelta) {
      return AtLine(line, "ZIP " + std::string(zipText) + " is more than " +
                              std::to_string(MaxDelta) + " above the previous ZIP");
    }
    const int stateIndex = StateIndexOfCode(code);
    // Index 0 stands for a code that was not found, so no accepted record has state index 0.
    if (stateIndex == 0) {
      return AtLine(line, "state \"" + std::string(code) + "\" is not in the state table");
    }
    record.stateIndex = static_cast<std::uint8_t>(stateIndex);

    NormalisedName name;
    if (std::string reason = NormaliseName(rawName, name); !reason.empty()) {
      return AtLine(line, "place name \"" + std::string(rawName) + "\": " + reason);
    }
    record.name = std::move(name.Text);
    record.FullName = std::move(name.Full);
    // Each flag adds 0 or 1, so these count records, not changes within a name.
    list.ShortenedCount += name.Shortened;
    list.CutCount += name.Cut;
    list.FoldedCount += name.Folded;

    lineOfZip[record.zip] = line;
    previousZip = record.zip;
    previousLine = line;
    list.Records.push_back(std::move(record));
  }
  // Reached with no records when the text is empty or holds only comments.
  if (list.Records.empty()) return "the list holds no records";
  return {};
}

}  // namespace piro::packer
