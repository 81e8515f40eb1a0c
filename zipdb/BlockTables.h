// The tables that let the block scan pass blocks over without looking at
// them (DatabaseView::BlockZips and the ones after it), and the names spelled
// out (DatabaseView::SpelledNames and after), worked out from a well-formed
// stream. The packer writes them into the built database; test fixtures
// work them out the same way (tests/support/AttachTables.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zipdb/Database.h"

namespace piro {

struct BlockTables {
  std::vector<std::uint32_t> Zips;
  std::vector<std::uint8_t> LastEnds;
  std::vector<std::uint32_t> Names;
  std::vector<std::uint32_t> StateRunStarts;
  std::vector<std::uint32_t> StateRuns;
  std::vector<std::uint16_t> NamePairs;
  std::vector<std::uint64_t> NamePairBlocks;
  std::vector<char> SpelledNames;  // SpelledNamePadding blanks after the last
  std::vector<std::uint32_t> NamesBefore;
  std::vector<std::uint64_t> EndBits;
  std::vector<std::uint8_t> SpelledLengths;
  std::vector<std::uint64_t> HeldZips;  // HeldZipWords words
  std::vector<ZipWord> ZipWords;        // HeldZipWords words
  std::vector<std::uint32_t> RecordStarts;
};

// `stream`: `total` bytes of well-formed records (see DatabaseView::CheckedStream),
// whose names spell out expansion codes from `table` (ExpansionCount entries);
// `fullNames`, in ascending order of record, those of DatabaseView::FullNames,
// whose pairs go in the index with the records' own.
BlockTables WorkOutBlockTables(const std::uint8_t* stream, std::size_t total,
                               const ExpansionString* table,
                               std::span<const FullName> fullNames = {});

}  // namespace piro
