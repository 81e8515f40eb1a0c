// The data.txt writer.
#include "export/Export.h"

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

}  // namespace

Flow ExportRecord(RunState& state, ExportFile& file, const ZipRecord& record) {
  // ZIP (up to 10 digits), blank, code, blank, name, CR LF.
  char line[10 + 1 + StateCodeCapacity + 1 + NameCapacity + 2];
  std::size_t n = 0;
  const auto put = [&](std::string_view text) {
    std::memcpy(line + n, text.data(), text.size());
    n += text.size();
  };
  put(FormatZip5(record.zip).View());
  put(" ");
  put(StateCodes[record.stateIndex]);
  put(" ");
  put(record.name);
  put("\r\n");
  if (!file.Append(line, n)) return FailExport(state, file);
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
