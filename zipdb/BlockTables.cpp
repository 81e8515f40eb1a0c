// The block tables, from one walk over the records.
#include "zipdb/BlockTables.h"

#include <array>

#include "zipdb/Database.h"
#include "zipdb/StateTable.h"

namespace piro {

namespace {

// Blocks of a state at most this far apart go in one run: a jump costs
// about as much as looking at a few blocks.
constexpr std::size_t RunGap = 4;

}  // namespace

BlockTables WorkOutBlockTables(const std::uint8_t* stream, std::size_t total) {
  constexpr auto Block = static_cast<std::size_t>(ZipBlockSize);
  const std::size_t blocks = (total + Block - 1) / Block;
  BlockTables tables;
  tables.Zips.assign(blocks, 0);
  tables.LastEnds.assign(blocks, 0);
  tables.Names.assign(blocks, NoNameRecord);
  // The blocks where a record of each state starts, in order.
  std::array<std::vector<std::uint32_t>, StateCount + 1> stateBlocks;

  std::uint32_t zip = 0;
  std::uint32_t named = NoNameRecord;  // the last record so far with a name of its own
  std::size_t zipsFilled = 0;          // blocks before it have their ZIP
  std::size_t namesFilled = 1;         // blocks from 1 to before it have their name
  for (std::size_t record = 0; record < total;) {
    const std::size_t block = record / Block;
    // The blocks before this record's have the ZIP before it.
    for (; zipsFilled < block; ++zipsFilled) tables.Zips[zipsFilled] = zip;
    zip += static_cast<std::uint32_t>(stream[record] | stream[record + 1] << 8);
    std::vector<std::uint32_t>& ofState = stateBlocks[stream[record + 2]];
    if (ofState.empty() || ofState.back() != block)
      ofState.push_back(static_cast<std::uint32_t>(block));
    std::size_t end = record + 3;
    while (stream[end] != 0) ++end;
    // This record is the first with a byte in the blocks that begin within
    // it; the name in force there is the one before it.
    for (; namesFilled <= end / Block && namesFilled < blocks; ++namesFilled)
      tables.Names[namesFilled] = named;
    if (end > record + 3) named = static_cast<std::uint32_t>(record);
    tables.LastEnds[end / Block] = static_cast<std::uint8_t>(end % Block);
    record = end + 1;
  }
  for (; zipsFilled < blocks; ++zipsFilled) tables.Zips[zipsFilled] = zip;
  for (const std::vector<std::uint32_t>& ofState : stateBlocks) {
    tables.StateRunStarts.push_back(static_cast<std::uint32_t>(tables.StateRuns.size() / 2));
    for (std::size_t i = 0; i < ofState.size(); ++i) {
      if (i == 0 || ofState[i] > tables.StateRuns.back() + RunGap) {
        tables.StateRuns.push_back(ofState[i]);
        tables.StateRuns.push_back(ofState[i]);
      } else {
        tables.StateRuns.back() = ofState[i];
      }
    }
  }
  tables.StateRunStarts.push_back(static_cast<std::uint32_t>(tables.StateRuns.size() / 2));
  return tables;
}

}  // namespace piro
