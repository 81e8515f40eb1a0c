// The record cursor: one forward pass over the chunks of a
// database view, decoding a record per call.
//
// On a stream that is not a valid database the cursor never reads past a
// chunk and never writes past a capacity:
// - a name that expands past NameCapacity keeps its first NameCapacity
//   characters; the rest are dropped (the record is still handed on);
// - a stream that ends inside a record (after the first byte of its header,
//   before its 0) ends the scan: ReadRecord reports the end, and keeps doing
//   so until Reset; the partial record is not handed on;
// - a state index outside 1 to StateCount ends the scan the same way, so that
//   no reader ever indexes the state tables with it.
// A chunk of size 0 is entered (the handler is called) and passed over.
#include "zipdb/RecordCursor.h"

#include <algorithm>
#include <cstring>

#include "zipdb/StateTable.h"

namespace piro {

RecordCursor::RecordCursor(const DatabaseView& database, const NameTexts& texts,
                           ChunkEntryHandler handler)
    : Database(database), Texts(texts), Handler(handler) {
  Reset();
}

void RecordCursor::Reset() {
  ChunkIndex = 0;
  CurrentSize = 0;
  ChunkPos = 1;  // past the end of "chunk 0", so the first read enters chunk 1
  ChunkBytes = nullptr;
  RunningZip = 0;
  CurrentNameLength = 0;
}

void RecordCursor::EnterNextChunk() {
  ++ChunkIndex;
  // The view's own size of chunk k: FullChunkSize for all but the last and
  // LastChunkSize for the last in the built database.
  const DataChunk& chunk = Database.Chunks[static_cast<std::size_t>(ChunkIndex - 1)];
  ChunkBytes = chunk.Bytes;
  CurrentSize = std::max<std::int32_t>(chunk.Size, 0);
  ChunkPos = 1;
  if (Handler.Call != nullptr) Handler.Call(Handler.Context, ChunkIndex);
}

// Enters chunks until ChunkPos is at a byte; false when the stream is used up.
bool RecordCursor::MakeByteReady() {
  while (ChunkPos > CurrentSize) {
    if (ChunkIndex >= Database.ChunkCount()) return false;
    EnterNextChunk();
  }
  return true;
}

// Ends the scan of a stream that is not valid: from now on ReadRecord finds
// itself past the end of the last chunk.
bool RecordCursor::Abandon() {
  ChunkIndex = Database.ChunkCount();
  ChunkPos = CurrentSize + 1;
  return false;
}

bool RecordCursor::ReadCarefully(ZipRecord& record) {
  // The end of the database is found only here, at the start of a record.
  if (ChunkPos > CurrentSize && !MakeByteReady()) return false;

  // The header: in one step when its three bytes lie in the chunk.
  std::uint32_t delta;
  std::uint8_t stateIndex;
  if (ChunkPos < CurrentSize - 1) {
    const std::uint8_t* header = ChunkBytes + ChunkPos - 1;
    delta = header[0] | static_cast<std::uint32_t>(header[1]) << 8;
    stateIndex = header[2];
    ChunkPos += 3;
  } else {
    delta = ChunkBytes[ChunkPos - 1];
    ++ChunkPos;
    if (!MakeByteReady()) return Abandon();
    delta |= static_cast<std::uint32_t>(ChunkBytes[ChunkPos - 1]) << 8;
    ++ChunkPos;
    if (!MakeByteReady()) return Abandon();
    stateIndex = ChunkBytes[ChunkPos - 1];
    ++ChunkPos;
  }
  if (stateIndex < 1 || stateIndex > StateCount) return Abandon();

  // The name may begin in the next chunk.
  if (!MakeByteReady()) return Abandon();

  // The name: an empty field keeps CurrentName, which has the slack after
  // NameCapacity that AppendNameByte writes into.
  if (ChunkBytes[ChunkPos - 1] != 0) {
    std::size_t length = 0;
    bool nameDone = false;
    if (ChunkPos < CurrentSize - 19) {
      // At least 21 bytes are left: a valid name (at most 20 bytes, each
      // standing for at least one character) and its 0 lie in the chunk, so
      // there is no end-of-chunk test. The loop stops after 20 bytes all
      // the same, so that an overlong name of a bad stream cannot carry it
      // past the chunk; the checked loop below takes over then.
      const std::uint8_t* const start = ChunkBytes + ChunkPos - 1;
      const std::uint8_t* const stop = start + NameCapacity;
      char* const name = CurrentName;
      const std::uint8_t* p = start;
      std::uint8_t byte;
      while (p != stop && (byte = *p) != 0) {
        AppendNameByte(Texts, byte, name, length);
        ++p;
      }
      ChunkPos += static_cast<std::int32_t>(p - start);
      nameDone = p != stop;
    }
    while (!nameDone) {
      if (!MakeByteReady()) return Abandon();
      const std::uint8_t byte = ChunkBytes[ChunkPos - 1];
      if (byte == 0) break;
      AppendNameByte(Texts, byte, CurrentName, length);
      ++ChunkPos;
    }
    CurrentNameLength = length;
  }

  // ChunkPos is at the record's 0. The sum is taken unsigned, so a bad
  // stream that runs the ZIP past 2^31 wraps instead of overflowing.
  RunningZip = static_cast<std::int32_t>(static_cast<std::uint32_t>(RunningZip) + delta);
  ++ChunkPos;
  record.zip = RunningZip;
  record.stateIndex = stateIndex;
  record.name = std::string_view(CurrentName, CurrentNameLength);
  return true;
}

}  // namespace piro
