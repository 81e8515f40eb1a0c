// Points a fixture's view at the block tables worked out for it
// (WorkOutBlockTables), as the built database's generated view points at
// the tables the packer wrote: the tests' way to a view the block scan and
// the skipping loop take. The tables must outlive the view.
#pragma once

#include "zipdb/BlockTables.h"
#include "zipdb/Database.h"

namespace piro {

// The spellings and the tables that come with them (DatabaseView::SpelledNames
// and after) only, for a view that must not take the block tables.
inline void AttachSpellings(const BlockTables& tables, DatabaseView& view) {
  view.SpelledNames = tables.SpelledNames.data();
  view.NamesBefore = tables.NamesBefore.data();
  view.BlockEndBits = tables.EndBits.data();
  view.SpelledLengths = tables.SpelledLengths.data();
}

// Every table.
inline void AttachBlockTables(const BlockTables& tables, DatabaseView& view) {
  view.BlockZips = tables.Zips.data();
  view.BlockLastEnds = tables.LastEnds.data();
  view.BlockNames = tables.Names.data();
  view.StateRunStarts = tables.StateRunStarts.data();
  view.StateRuns = tables.StateRuns.data();
  view.NamePairs = tables.NamePairs.data();
  view.NamePairBlocks = tables.NamePairBlocks.data();
  view.NamePairCount = static_cast<std::int32_t>(tables.NamePairs.size());
  view.HeldZips = tables.HeldZips.data();
  view.ZipWords = tables.ZipWords.data();
  view.RecordStarts = tables.RecordStarts.data();
  AttachSpellings(tables, view);
}

}  // namespace piro
