// The data.txt writer: the new file, its lines and its replacing the old one.
#include "export/Export.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/RemoveOnSignal.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipFormat.h"

namespace piro {

namespace {

// A name for the new file that no other run is likely to pick at the same
// moment; O_EXCL settles the rest. Hidden, so that a file left by a run
// that was killed outright does not pass for an export.
void MakeNewName(char* out, std::size_t capacity, const char* name, unsigned attempt) {
  static constexpr char Letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // splitmix64 over the pid, the time and the attempt.
  std::uint64_t x = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ attempt;
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  char suffix[7];
  for (char& c : std::span(suffix, 6)) {
    c = Letters[x % (sizeof Letters - 1)];
    x /= sizeof Letters - 1;
  }
  suffix[6] = '\0';
  std::snprintf(out, capacity, ".%s.%s", name, suffix);
}

bool SyncFailed(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return true;
  }
  return false;
}

}  // namespace

bool ExportFile::Open(const char* name) {
  Discard();
  Name = name;
  Filled = Buffer;
  HasFailed = false;
  // A folder of that name can never be replaced: better said before the
  // scan than after it.
  struct stat existing {};
  if (::lstat(name, &existing) == 0 && S_ISDIR(existing.st_mode)) {
    HasFailed = true;
    return false;
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    MakeNewName(NewName, sizeof NewName, name, attempt);
    // Exclusive, never through a link, a plain file that the umask shapes.
    Fd = CreateArmedForRemoval(NewName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (Fd >= 0) break;
    if (errno != EEXIST) break;
  }
  if (Fd < 0) {
    HasFailed = true;
    return false;
  }
  Made = true;
  return true;
}

bool ExportFile::FlushBuffer() {
  const auto used = static_cast<std::size_t>(Filled - Buffer);
  std::size_t done = 0;
  while (done < used) {
    const ssize_t n = ::write(Fd, Buffer + done, used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      HasFailed = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  Filled = Buffer;
  return true;
}

ExportFile::Outcome ExportFile::Commit() {
  if (Fd < 0 || HasFailed) {
    Discard();
    return Outcome::Kept;
  }
  // A full disk or a failing device may show only at the sync or the close:
  // the name is given only after both.
  bool good = FlushBuffer() && !SyncFailed(Fd);
  const int fd = Fd;
  Fd = -1;
  good = ::close(fd) == 0 && good;
  // The rename is the one step that changes data.txt, all at once; over a
  // link or a FIFO it replaces the name, never what it points to.
  if (!good || ::rename(NewName, Name) != 0) {
    HasFailed = true;
    Discard();
    return Outcome::Kept;
  }
  Made = false;
  DisarmRemovalOnSignal();
  // The new name reaches the disk with the folder. A folder that cannot be
  // opened or synced at all (no read permission, a file system without it)
  // is passed over; an I/O error is not, though data.txt is the new file
  // from the rename on, and is said to be.
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    const bool lost = SyncFailed(folder) && (errno == EIO || errno == ENOSPC || errno == EDQUOT);
    const int error = errno;
    ::close(folder);
    if (lost) {
      HasFailed = true;
      FolderSyncError = error;
      return Outcome::ReplacedUnsynced;
    }
  }
  return Outcome::Replaced;
}

void ExportFile::Discard() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  Filled = Buffer;
  if (Made) ::unlink(NewName);
  Made = false;
  DisarmRemovalOnSignal();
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

Flow FailExport(RunState& state, ExportFile& file) {
  // The new file goes; the old data.txt stays as it was.
  file.Discard();
  state.Con.ConWrite("Error writing file");
  state.Con.ConWriteLine();
  return Flow::Quit;
}

void FinishExport(RunState& state, ExportFile& file) {
  // "Done!" only once the whole file is under its name.
  const ExportFile::Outcome outcome = file.Commit();
  if (outcome == ExportFile::Outcome::Kept) {
    FailExport(state, file);
    return;
  }
  state.Con.ConWrite("Done!");
  state.Con.ConWriteLine();
  if (outcome == ExportFile::Outcome::ReplacedUnsynced) {
    // The console has said the truth, that data.txt is the new file; what
    // is not sure is that a crash would keep it so. Said where errors go,
    // after the console's text.
    state.Con.Flush();
    char message[200];
    const int n = std::snprintf(message, sizeof message,
                                "piro: data.txt was replaced, but its folder could not be "
                                "synced to the disk: %s\n",
                                std::strerror(file.SyncError()));
    if (n > 0) {
      // Nothing more can be done if this fails too.
      [[maybe_unused]] const ssize_t ignored =
          ::write(STDERR_FILENO, message, std::min<std::size_t>(n, sizeof message - 1));
    }
  }
}

}  // namespace piro
