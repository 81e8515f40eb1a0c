// The data.txt writer.
#include "export/Export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"

namespace piro {

ExportFile::~ExportFile() {
  Close();
}

bool ExportFile::Open(const char* path) {
  // O_TRUNC: an existing file is replaced, never appended to.
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  used_ = 0;
  return fd_ >= 0;
}

bool ExportFile::FlushBuffer() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return true;
}

bool ExportFile::Append(const char* bytes, std::size_t count) {
  if (used_ + count > BufferSize && !FlushBuffer()) return false;
  std::memcpy(buffer_ + used_, bytes, count);
  used_ += count;
  return true;
}

bool ExportFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  used_ = 0;
  return ::close(fd) == 0;
}

Flow OpenExport(RunState& state, ExportFile& file) {
  Console& con = state.Con;
  if (!file.Open(ExportFileName)) {
    con.ConWrite("Cannot create data.txt");
    con.ConWriteLine();
    return Flow::Quit;
  }
  con.ConWrite("Sending all data to data.txt");
  con.ConWriteLine();
  return Flow::Continue;
}

namespace {

Flow FailExport(RunState& state, ExportFile& file) {
  // The file keeps the lines that reached it; a failing close changes nothing more.
  file.Close();
  state.Con.ConWrite("Error writing file");
  state.Con.ConWriteLine();
  return Flow::Quit;
}

// Copies the `size` (at most 24) bytes at `from` with a few fixed-size
// copies, overlapping where the size is not theirs: a name is short, and a
// general copy costs more in its set-up than in its bytes.
inline void CopyShort(char* to, const char* from, std::size_t size) {
  if (size >= 8) {
    if (size >= 16)
      std::memcpy(to, from, 16);
    else
      std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size != 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace

Flow ExportRecord(RunState& state, ExportFile& file, const ZipRecord& record) {
  // ZIP (up to 10 digits), blank, code, blank, name, CR LF.
  char line[10 + 1 + StateCodeCapacity + 1 + NameCapacity + 2];
  const ShortText<10> zip = FormatZip5(record.zip);
  std::memcpy(line, zip.chars, sizeof zip.chars);  // the digits and what follows them, in one copy
  std::size_t n = zip.length;
  line[n] = ' ';
  // Every code has two letters: the record's index is 1 to StateCount.
  std::memcpy(line + n + 1, StateCodes[record.stateIndex].data(), StateCodeCapacity);
  line[n + 3] = ' ';
  n += 4;
  const std::size_t nameSize = std::min(record.name.size(), NameCapacity);
  CopyShort(line + n, record.name.data(), nameSize);
  n += nameSize;
  line[n] = '\r';
  line[n + 1] = '\n';
  if (!file.Append(line, n + 2)) return FailExport(state, file);
  return Flow::Continue;
}

void FinishExport(RunState& state, ExportFile& file) {
  // The last lines reach the file only at this flush, and a full disk may
  // only show at the close: "Done!" is said only once both have succeeded.
  const bool flushed = file.FlushBuffer();
  const bool closed = file.Close();
  if (!flushed || !closed) {
    FailExport(state, file);
    return;
  }
  state.Con.ConWrite("Done!");
  state.Con.ConWriteLine();
}

}  // namespace piro
