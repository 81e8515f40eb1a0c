// The export of the whole database to "data.txt": one line per record, in
// database order, written through one buffer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "run/RunState.h"
#include "zipdb/ShortText.h"
#include "zipdb/SpelledRecords.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"
#include "zipdb/ZipRecord.h"

namespace piro {

inline constexpr const char* ExportFileName = "data.txt";

// The new data.txt, made beside the old one under a name of its own and
// given the name only once every byte is on the disk: data.txt is always
// either the old file or the whole new one, and it is never written through
// a link. A new file that is not given the name is removed, on every path
// and on a signal that ends the process; only SIGKILL or a crash can leave
// it behind.
class ExportFile {
 public:
  ExportFile() = default;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile() { Discard(); }

  // Makes the new file in the current folder, for the name `name`; false
  // when it cannot be made.
  bool Open(const char* name);
  // Room for `count` bytes at the end of the buffer, written out first when
  // less is left; null when that fails. Keep(n) then keeps the first n
  // bytes put there: a line is built in place, not copied in.
  char* Room(std::size_t count) {
    if (static_cast<std::size_t>(Buffer + BufferSize - Filled) < count && !FlushBuffer())
      return nullptr;
    return Filled;
  }
  void Keep(std::size_t count) { Filled += count; }
  // The same for a writer that keeps its own place (ExportLines): the
  // buffer's unused part, from Unused() up to BufferEnd(); KeepTo(end)
  // keeps what was put there up to `end`.
  char* Unused() { return Filled; }
  const char* BufferEnd() const { return Buffer + BufferSize; }
  void KeepTo(char* end) { Filled = end; }
  // Writes out what the buffer holds; false when the system refuses it.
  bool FlushBuffer();
  // Everything written out and synced, the file closed, then renamed over
  // the name and the folder synced.
  enum class Outcome {
    Kept,      // failed before the rename: the new file gone, the old one untouched
    Replaced,  // the name is the new file, on the disk
    // The name is the new file, but the folder could not be synced: a crash
    // now could still bring the old name back. An error all the same.
    ReplacedUnsynced,
  };
  Outcome Commit();
  // The errno of the folder's failed sync, after ReplacedUnsynced.
  int SyncError() const { return FolderSyncError; }
  // Removes the new file and leaves the name alone; harmless when there is
  // none.
  void Discard();

  // A step failed: the file could not be made, written or put in place.
  bool Failed() const { return HasFailed; }

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;
  static constexpr std::size_t NewNameCapacity = 64;
  int Fd = -1;
  bool Made = false;  // the new file exists under NewName
  bool HasFailed = false;
  int FolderSyncError = 0;
  const char* Name = nullptr;
  char NewName[NewNameCapacity] = {};
  char* Filled = Buffer;  // the end of what the buffer holds
  char Buffer[BufferSize];
};

Flow OpenExport(RunState& state, ExportFile& file);
void FinishExport(RunState& state, ExportFile& file);
// A line could not be written: the new file goes, the console says so.
[[gnu::cold]] Flow FailExport(RunState& state, ExportFile& file);

namespace export_detail {

// For each state index, the blank and the code that follow five digits, in
// the top three bytes of the word FiveDigits fills the low five of: one
// load where taking the two letters costs five instructions a line.
inline constexpr auto CodeWords = [] {
  std::array<std::uint64_t, StateCount + 1> words{};
  for (std::size_t i = 1; i <= StateCount; ++i) {
    words[i] = std::uint64_t{' '} << 40 |
               std::uint64_t{static_cast<std::uint8_t>(StateCodes[i][0])} << 48 |
               std::uint64_t{static_cast<std::uint8_t>(StateCodes[i][1])} << 56;
  }
  return words;
}();

// The ZIP, a blank, the state code and a blank at `line`, which has room for
// 14 bytes; returns how many it took.
inline std::size_t WriteLineHead(char* line, std::int32_t zip, std::uint8_t stateIndex) {
  // Every code has two letters: the record's index is 1 to StateCount.
  std::size_t n;
  const auto magnitude = static_cast<std::uint32_t>(zip);
  if (magnitude < 100000) [[likely]] {
    // The five digits, the blank and the code: one word.
    const std::uint64_t inMemory = InMemoryOrder(FiveDigits(magnitude) | CodeWords[stateIndex]);
    std::memcpy(line, &inMemory, sizeof inMemory);
    n = 8;
  } else {
    const ShortText<10> digits = FormatZip5(zip);
    std::memcpy(line, digits.Chars, sizeof digits.Chars);
    n = digits.Length;
    line[n] = ' ';
    std::memcpy(line + n + 1, StateCodes[stateIndex].data(), StateCodeCapacity);
    n += 1 + StateCodeCapacity;
  }
  line[n] = ' ';
  return n + 1;
}

}  // namespace export_detail

// Inline, and built in the file's buffer: the driver calls it for each of
// some 41,000 records, and a call, a frame and a second copy of the line
// cost about as much as the line itself.
inline Flow ExportRecord(RunState& state, ExportFile& file, const ZipRecord& record) {
  // ZIP (up to 10 digits), blank, code, blank, name, CR LF.
  constexpr std::size_t LineCapacity = 10 + 1 + StateCodeCapacity + 1 + NameCapacity + 2;
  char* const line = file.Room(LineCapacity);
  if (line == nullptr) [[unlikely]]
    return FailExport(state, file);
  std::size_t n = export_detail::WriteLineHead(line, record.zip, record.stateIndex);
  const std::size_t nameSize = std::min(record.name.size(), NameCapacity);
  CopyShort(line + n, record.name.data(), nameSize);
  n += nameSize;
  line[n] = '\r';
  line[n + 1] = '\n';
  file.Keep(n + 2);
  return Flow::Continue;
}

// The lines of records whose names come spelled out, one after another in
// the file's buffer, as the visitor of ScanSpelledRecords. The place is
// kept here, where it can live in a register: kept in the file, it would
// be read again after every line, since a char written may be any byte of
// the file, the place included. The file has the lines when the buffer is
// written out and once Finish is called.
class ExportLines {
 public:
  // ZIP, blank, code, blank, the spelling read whole.
  static constexpr std::size_t LineCapacity = 5 + 1 + StateCodeCapacity + 1 + SpelledNameReadable;
  static_assert(SpelledNameReadable >= NameCapacity + 2);

  explicit ExportLines(ExportFile& file)
      : File(&file),
        At(file.Unused()),
        Last(file.BufferEnd() - MostRecordsInBlock * LineCapacity) {}

  // Room for the lines of a block's records; false when the buffer could
  // not be written out (the file has failed).
  bool EnterBlock() {
    if (At > Last) [[unlikely]]
      return WriteOut();
    return true;
  }
  // Adds the line, in the room EnterBlock made.
  bool operator()(const SpelledRecord& record) {
    // The name is copied whole, blanks and all, in two fixed steps, and the
    // line end written over the blanks.
    // A checked stream's ZIPs have five digits at most: the five digits,
    // the blank and the code are one word.
    const std::uint64_t head =
        InMemoryOrder(FiveDigits(record.Zip) | export_detail::CodeWords[record.StateIndex]);
    std::memcpy(At, &head, sizeof head);
    At[sizeof head] = ' ';
    std::size_t n = sizeof head + 1;
    std::memcpy(At + n, record.Name, SpelledNameReadable / 2);
    std::memcpy(At + n + SpelledNameReadable / 2, record.Name + SpelledNameReadable / 2,
                SpelledNameReadable / 2);
    n += record.NameLength;
    At[n] = '\r';
    At[n + 1] = '\n';
    At += n + 2;
    return true;
  }
  // The file takes the lines added since the buffer was last written out.
  void Finish() { File->KeepTo(At); }

 private:
  bool WriteOut() {
    Finish();
    if (!File->FlushBuffer()) return false;
    At = File->Unused();
    return true;
  }

  ExportFile* File;
  char* At;
  const char* Last;  // the lines of a block that start after it may not fit
};

}  // namespace piro
