// The export of the whole database to "data.txt": one line per record, in
// database order, written through one buffer.
#pragma once

#include <cstddef>

#include "run/RunState.h"
#include "zipdb/ZipRecord.h"

namespace piro {

inline constexpr const char* ExportFileName = "data.txt";

// Owns the open export file from OpenExport to its close. Closing on
// destruction makes sure no path leaks the descriptor; it writes no message.
class ExportFile {
 public:
  ExportFile() = default;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile();

  bool Open(const char* path);
  bool Append(const char* bytes, std::size_t count);
  // Writes out what the buffer holds; false when the system refuses it.
  bool FlushBuffer();
  // Closes the file; false if the close reported an error. Closing twice is harmless.
  bool Close();

 private:
  static constexpr std::size_t BufferSize = 64 * 1024;
  int fd_ = -1;
  std::size_t used_ = 0;
  char buffer_[BufferSize];
};

Flow OpenExport(RunState& state, ExportFile& file);
Flow ExportRecord(RunState& state, ExportFile& file, const ZipRecord& record);
void FinishExport(RunState& state, ExportFile& file);

}  // namespace piro
