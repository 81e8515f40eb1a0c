// The export of the whole database to "data.txt": one line per record, in
// database order, written through one buffer.
#pragma once

#include <cstddef>

#include "run/RunState.h"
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
  bool Append(const char* bytes, std::size_t count);
  // Writes out what the buffer holds; false when the system refuses it.
  bool FlushBuffer();
  // Everything written out and synced, the file closed, then renamed over
  // the name and the folder synced. On false the new file is gone and the
  // old one untouched (unless only the sync of the folder failed, after the
  // rename).
  bool Commit();
  // Removes the new file and leaves the name alone; harmless when there is
  // none.
  void Discard();

  // A step failed: the file could not be made, written or put in place.
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;
  static constexpr std::size_t NameCapacity = 64;
  int fd_ = -1;
  bool made_ = false;  // the new file exists under newName_
  bool failed_ = false;
  const char* name_ = nullptr;
  char newName_[NameCapacity] = {};
  std::size_t used_ = 0;
  char buffer_[BufferSize];
};

Flow OpenExport(RunState& state, ExportFile& file);
Flow ExportRecord(RunState& state, ExportFile& file, const ZipRecord& record);
void FinishExport(RunState& state, ExportFile& file);

}  // namespace piro
