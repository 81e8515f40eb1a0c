// The record stream: headers, shortest-parse names, terminators, and chunks.
#include "zipdb/packer/Packer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "zipdb/packer/ExpansionChooser.h"

namespace piro::packer {

namespace {

// Turns a name into stream bytes, choosing between characters and expansion codes. The map keys
// are views into the strings given to the constructor, so those strings must outlive the encoder
// and stay unchanged.
class NameEncoder {
 public:
  explicit NameEncoder(const ExpansionStrings& expansions) {
    for (std::size_t i = 0; i < expansions.size() && i < ExpansionCount; ++i) {
      // Skipping an empty entry leaves i, and so the codes of later entries, in step with the
      // table.
      if (expansions[i].empty()) continue;
      CodeOf.emplace(expansions[i], static_cast<std::uint8_t>(FirstExpansionCode + i));
      Longest = std::max(Longest, expansions[i].size());
    }
  }

  void Encode(std::string_view name, std::vector<std::uint8_t>& out) const {
    // cost[i]: fewest bytes for name[i..]; step[i]: how many characters the
    // first byte of that encoding stands for.
    std::vector<std::size_t> cost(name.size() + 1, 0), step(name.size() + 1, 1);
    // Works from the end, so the cost of each shorter tail is final when it is needed. With
    // expansions AB and BCD, ABCD costs 2 bytes (A, then BCD), where taking AB first would cost 3.
    for (std::size_t i = name.size(); i-- > 0;) {
      cost[i] = cost[i + 1] + 1;
      step[i] = 1;
      // Longest first with a strict comparison: among equally cheap expansions the longest stays,
      // and a plain character keeps a tie with an expansion.
      for (std::size_t length = std::min(Longest, name.size() - i); length >= 2; --length) {
        if (cost[i + length] + 1 < cost[i] && CodeOf.count(name.substr(i, length))) {
          cost[i] = cost[i + length] + 1;
          step[i] = length;
        }
      }
    }
    for (std::size_t i = 0; i < name.size(); i += step[i]) {
      // Expansions used here have at least two characters, so step 1 can only mean a plain
      // character. Other steps were set from a key that was found, so the lookup succeeds.
      out.push_back(step[i] == 1 ? static_cast<std::uint8_t>(name[i])
                                 : CodeOf.at(name.substr(i, step[i])));
    }
  }

 private:
  std::unordered_map<std::string_view, std::uint8_t> CodeOf;
  std::size_t Longest = 0;
};

}  // namespace

bool CarriesName(const ListRecord& record, const ListRecord& previous) {
  // Different long names can shorten to the same text, so equal short names alone are not enough.
  return record.name == previous.name && record.FullName == previous.FullName;
}

std::vector<std::string_view> WrittenNames(const std::vector<ListRecord>& records) {
  std::vector<std::string_view> names;
  const ListRecord none;  // before the first record: ZIP 0, no name
  const ListRecord* previous = &none;
  for (const ListRecord& record : records) {
    // PackRecords makes the same test, so the table is chosen from exactly the names that get
    // encoded.
    if (!CarriesName(record, *previous)) names.push_back(record.name);
    previous = &record;
  }
  return names;
}

PackedDatabase PackRecords(const std::vector<ListRecord>& records, ExpansionStrings expansions) {
  PackedDatabase database;
  expansions.resize(ExpansionCount);
  database.Expansions = std::move(expansions);
  // Built from the moved strings in the database, not from the parameter, because the encoder
  // keeps views of them.
  const NameEncoder encoder(database.Expansions);
  std::vector<std::uint8_t>& stream = database.Stream;
  const ListRecord none;  // before the first record: ZIP 0, no name
  const ListRecord* previous = &none;
  for (const ListRecord& record : records) {
    // Taken before the header is written, since a full name is filed under the offset of its
    // record's first byte.
    const std::size_t start = stream.size();
    // ParseZipList guarantees 0 < delta <= 65535.
    const auto delta = static_cast<std::uint32_t>(record.zip - previous->zip);
    // Low byte first: a delta of 300 is written as 44, 1.
    stream.push_back(static_cast<std::uint8_t>(delta & 0xFF));
    stream.push_back(static_cast<std::uint8_t>(delta >> 8));
    stream.push_back(record.stateIndex);
    if (!CarriesName(record, *previous)) {
      encoder.Encode(record.name, stream);
      ++database.NamesWritten;
      if (!record.FullName.empty())
        database.FullNames.push_back({static_cast<std::uint32_t>(start), record.FullName});
    }
    // Written even when the name is carried over, so such a record takes four bytes.
    stream.push_back(0);
    previous = &record;
    ++database.RecordCount;
  }
  return database;
}

PackedDatabase Pack(const std::vector<ListRecord>& records) {
  return PackRecords(records, ChooseExpansions(WrittenNames(records), ExpansionCount));
}

std::vector<std::int32_t> ChunkSizes(std::int32_t totalSize, std::int32_t chunkSize) {
  std::vector<std::int32_t> sizes;
  // Needs a positive chunkSize, or left would never reach zero. A total of 10 in chunks of 4 gives
  // 4, 4, 2; a total of 0 gives no chunks.
  for (std::int32_t left = totalSize; left > 0; left -= chunkSize) {
    sizes.push_back(std::min(left, chunkSize));
  }
  return sizes;
}

std::array<ExpansionString, ExpansionCount> PaddedExpansionTable(
    const ExpansionStrings& expansions) {
  std::array<ExpansionString, ExpansionCount> table{};
  for (std::size_t i = 0; i < expansions.size() && i < ExpansionCount; ++i) {
    const std::size_t length = std::min(expansions[i].size(), ExpansionCapacity);
    std::memcpy(table[i].Text, expansions[i].data(), length);
    table[i].Length = static_cast<std::uint8_t>(length);
  }
  return table;
}

}  // namespace piro::packer
