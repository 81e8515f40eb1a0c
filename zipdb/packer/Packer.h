// Packs validated list records into the record stream of the database
// format: the expansion table, the shortest-parse name encoding, the stream
// and its split into chunks. Build-time code of the packer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zipdb/Database.h"
#include "zipdb/packer/ZipList.h"

namespace piro::packer {

// ExpansionCount strings; entry i is the string of code FirstExpansionCode + i.
// Unused entries are empty and never occur in a stream.
using ExpansionStrings = std::vector<std::string>;

// The whole name of a record whose name the list gives too long
// (ListRecord::FullName), for a record that writes name bytes: the offset
// of the record in the stream.
struct PackedFullName {
  std::uint32_t Record;
  std::string Text;
};

struct PackedDatabase {
  std::vector<std::uint8_t> Stream;
  ExpansionStrings Expansions;
  std::vector<PackedFullName> FullNames;  // in stream order
  std::int32_t RecordCount = 0;
  std::int32_t NamesWritten = 0;  // records whose name field is not empty
};

// Whether `record` is written with an empty name field after `previous`:
// it has the same name, and the same full name (none, or one and the same),
// so that a record never carries a full name that is not its own.
bool CarriesName(const ListRecord& record, const ListRecord& previous);

// The names the stream writes, in order: a record that carries the name
// before it is written empty and is not listed.
std::vector<std::string_view> WrittenNames(const std::vector<ListRecord>& records);

// The stream of `records` under `expansions` (padded to ExpansionCount).
// Each name is written with the fewest bytes under `expansions` (a shortest
// parse; among equally short ones, the longest expansion first at each
// position), characters as themselves.
PackedDatabase PackRecords(const std::vector<ListRecord>& records, ExpansionStrings expansions);

// Chooses the expansion table for `records`, then packs them.
PackedDatabase Pack(const std::vector<ListRecord>& records);

// The sizes of the chunks of a stream of `totalSize` bytes: all `chunkSize`
// but the last, which holds the rest (a full chunk when nothing is left over).
std::vector<std::int32_t> ChunkSizes(std::int32_t totalSize, std::int32_t chunkSize);

// The padded form the cursor reads.
std::array<ExpansionString, ExpansionCount> PaddedExpansionTable(
    const ExpansionStrings& expansions);

}  // namespace piro::packer
