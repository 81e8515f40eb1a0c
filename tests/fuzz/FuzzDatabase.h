// Databases for the fuzz targets: a byte stream cut into chunks of given
// sizes, each chunk in a heap block of exactly its own size so that a read
// one byte past a chunk is a heap overflow for the address sanitizer; an
// expansion table with entries of every length the format allows; and
// well-formed streams made from fuzzer input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zipdb/Database.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro::fuzz {

// Entries of every length from 1 to 15, so that an expansion can run a name
// past NameCapacity from any length, spelled in A, B, C, L and blanks, so
// that expanded names and queries over those letters meet often.
const std::vector<ExpansionString>& FuzzExpansionTable();

// Packs records made from `data` that a checked stream may hold: deltas of
// at least 1, ZIPs of at most five digits, states 1 to 56, names of at most
// NameCapacity bytes and characters. Each record takes a delta byte, a state
// byte and a name length byte, then that many name bytes, each passed
// through `nameByte` (a 0 becomes 1).
std::vector<std::uint8_t> WellFormedStream(const std::uint8_t* data, std::size_t size,
                                           std::uint8_t (*nameByte)(std::uint8_t) = nullptr);

// What the chunk-entry handler was called with: each call must name the
// chunk after the last one.
struct HandlerLog {
  int Calls = 0;
  bool OutOfOrder = false;
};
void LogChunkEntry(void* context, int chunk);  // context: a HandlerLog

// The chunk layout that opens the inputs of the stream targets: one byte for
// the number of chunks (1 to 8), then one byte for each chunk but the last,
// its size (0 to 63). `at` is left on the first byte after them.
std::vector<std::size_t> ReadChunkSizes(const std::uint8_t* data, std::size_t size,
                                        std::size_t& at);

class FuzzDatabase {
 public:
  // The chunks take `sizes` bytes each, in order, as far as the stream
  // goes; one more chunk after them takes whatever is left. With `checked`,
  // the whole stream is instead one block of its own, exactly its size plus
  // CheckedStreamPadding, offered as the view's checked stream (the chunks
  // then lie back to back in it).
  FuzzDatabase(const std::vector<std::size_t>& sizes, const std::vector<std::uint8_t>& stream,
               bool checked);

  const DatabaseView& View() const { return BuiltView; }
  int ChunkCount() const { return static_cast<int>(Chunks.size()); }
  // The 1-based chunk that holds stream offset `byte`; empty chunks hold
  // nothing.
  int ChunkOf(std::size_t byte) const;

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> Blocks;
  std::unique_ptr<std::uint8_t[]> Whole;
  std::vector<DataChunk> Chunks;
  std::vector<std::size_t> Starts;
  DatabaseView BuiltView{};
};

}  // namespace piro::fuzz
