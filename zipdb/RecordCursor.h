// The sequential reader of a packed database: one pass from the first byte to
// the last, one record at a time, reporting each chunk it enters. It checks
// what it reads, so it takes any view; the export reads the database with
// it, and the tests hold the searches' faster readers to it.
#pragma once

#include <cstdint>

#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Called with k (1 to ChunkCount) as the cursor enters chunk k, before any byte
// of it is read. A plain function and a context keep the cursor free of
// allocation and of any knowledge of its caller.
struct ChunkEntryHandler {
  void (*Call)(void* context, int chunk) = nullptr;
  void* Context = nullptr;
};

class RecordCursor {
 public:
  // `texts` are those of the view's expansion table; the cursor keeps a
  // reference to them.
  RecordCursor(const DatabaseView& database, const NameTexts& texts,
               ChunkEntryHandler handler = {});

  void Reset();
  // Decodes the next record into `record`; false at the end of the database.
  // On a stream that is not a valid database it stays within the chunks and
  // the name's capacity: see RecordCursor.cpp for what it does then.
  bool ReadRecord(ZipRecord& record);

 private:
  void EnterNextChunk();
  bool MakeByteReady();
  bool Abandon();

  DatabaseView Database;
  const NameTexts& Texts;
  ChunkEntryHandler Handler;

  int ChunkIndex = 0;                        // 0 before the first chunk, then 1 to ChunkCount
  std::int32_t ChunkPos = 1;                 // 1-based position of the next byte in the chunk
  std::int32_t CurrentSize = 0;              // size of the current chunk
  const std::uint8_t* ChunkBytes = nullptr;  // the current chunk's first byte
  std::int32_t RunningZip = 0;
  // The name of the last record that carried one. Its first CurrentNameLength
  // (at most NameCapacity) characters are the name; the slack behind them
  // lets an expansion be copied as one 16-byte entry and a character past
  // the capacity be stored and then dropped, with no test before the write.
  std::size_t CurrentNameLength = 0;
  char CurrentName[NameCapacity + sizeof(ExpansionString)] = {};
};

}  // namespace piro
