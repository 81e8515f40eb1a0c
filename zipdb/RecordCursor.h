// The sequential reader of a packed database: one pass from the first byte to
// the last, one record at a time, reporting each chunk it enters. It checks
// what it reads, so it takes any view; the export reads a view without
// spellings with it, and the tests hold the faster readers to it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/StateTable.h"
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
  //
  // Nearly every record lies wholly in its chunk with room to spare and is
  // well formed: that one is read here, inline, with the cursor's fields in
  // locals (name bytes copied into CurrentName could alias them otherwise).
  // Anything else is read carefully, from the same position.
  bool ReadRecord(ZipRecord& record) {
    constexpr std::int32_t MaxRecordBytes = 3 + static_cast<std::int32_t>(NameCapacity) + 1;
    if (ChunkPos - 1 + MaxRecordBytes > CurrentSize) [[unlikely]]
      return ReadCarefully(record);
    const std::uint8_t* const start = ChunkBytes + ChunkPos - 1;
    const std::uint8_t stateIndex = start[2];
    const std::uint8_t* p = start + 3;
    std::size_t length = CurrentNameLength;
    if (*p != 0) {
      // Each byte's text is copied as a whole padded entry while the name
      // is short of NameCapacity, so no copy leaves the slack; the length
      // is held to the capacity once, at the end.
      const ExpansionString* const texts = Texts.Texts;
      char* const name = CurrentName;
      const std::uint8_t* const stop = p + NameCapacity;
      length = 0;
      for (std::uint8_t byte; p != stop && (byte = *p) != 0 && length < NameCapacity; ++p) {
        std::memcpy(name + length, &texts[byte], sizeof(ExpansionString));
        length += texts[byte].Length;
      }
      length = length < NameCapacity ? length : NameCapacity;
    }
    if (*p != 0 || stateIndex < 1 || stateIndex > StateCount) [[unlikely]]
      return ReadCarefully(record);
    // The sum is taken unsigned, so a bad stream that runs the ZIP past 2^31
    // wraps instead of overflowing.
    const std::uint32_t delta = start[0] | static_cast<std::uint32_t>(start[1]) << 8;
    RunningZip = static_cast<std::int32_t>(static_cast<std::uint32_t>(RunningZip) + delta);
    ChunkPos += static_cast<std::int32_t>(p + 1 - start);
    CurrentNameLength = length;
    record.zip = RunningZip;
    record.stateIndex = stateIndex;
    record.name = std::string_view(CurrentName, length);
    return true;
  }

 private:
  [[gnu::noinline]] bool ReadCarefully(ZipRecord& record);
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
