// A database view for the fuzz targets: a byte stream cut into chunks of
// given sizes, each chunk in a heap block of exactly its own size so that a
// read one byte past a chunk is a heap overflow for the address sanitizer,
// and an expansion table with entries of every length the format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zipdb/Database.h"

namespace piro::fuzz {

// Entry i is i % 15 + 1 copies of one letter, so that an expansion can run a
// name past NameCapacity from any length.
const std::vector<ExpansionString>& FuzzExpansionTable();

class FuzzDatabase {
 public:
  // The chunks take `sizes` bytes each, in order, as far as the stream
  // goes; one more chunk after them takes whatever is left. With `checked`,
  // the whole stream is instead one block of its own, exactly its size plus
  // CheckedStreamPadding, offered as the view's checked stream (the chunks
  // then lie back to back in it).
  FuzzDatabase(const std::vector<std::size_t>& sizes, const std::vector<std::uint8_t>& stream,
               bool checked);

  const DatabaseView& View() const { return view_; }
  int ChunkCount() const { return static_cast<int>(chunks_.size()); }
  // The 1-based chunk that holds stream offset `byte`; empty chunks hold
  // nothing.
  int ChunkOf(std::size_t byte) const;

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::unique_ptr<std::uint8_t[]> whole_;
  std::vector<DataChunk> chunks_;
  std::vector<std::size_t> starts_;
  DatabaseView view_{};
};

}  // namespace piro::fuzz
