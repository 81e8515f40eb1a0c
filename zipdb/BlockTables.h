// The tables that let the block scan pass blocks over without looking at
// them (DatabaseView::BlockZips and the ones after it), worked out from a
// well-formed stream. The packer writes them into the built database; test
// fixtures work them out the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace piro {

struct BlockTables {
  std::vector<std::uint32_t> Zips;
  std::vector<std::uint8_t> LastEnds;
  std::vector<std::uint32_t> Names;
  std::vector<std::uint32_t> StateRunStarts;
  std::vector<std::uint32_t> StateRuns;
};

// `stream`: `total` bytes of well-formed records (see DatabaseView::CheckedStream).
BlockTables WorkOutBlockTables(const std::uint8_t* stream, std::size_t total);

}  // namespace piro
