// The sequential reader of a packed database: one pass from the first byte to
// the last, one record at a time, reporting each chunk it enters.
#pragma once

#include <cstdint>

#include "zipdb/Database.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Called with k (1 to ChunkCount) as the cursor enters chunk k, before any byte
// of it is read. A plain function and a context keep the cursor free of
// allocation and of any knowledge of its caller.
struct ChunkEntryHandler {
  void (*call)(void* context, int chunk) = nullptr;
  void* context = nullptr;
};

class RecordCursor {
 public:
  explicit RecordCursor(const DatabaseView& database, ChunkEntryHandler handler = {});

  void Reset();
  // Decodes the next record into `record`; false at the end of the database.
  bool ReadRecord(ZipRecord& record);

 private:
  void EnterNextChunk();
  // (implementation state: chunk index, position, current size, running ZIP,
  // current name buffer)
};

}  // namespace piro
