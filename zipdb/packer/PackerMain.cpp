// piro_packer LIST SOURCE HEADER: the build step that turns the committed ZIP
// list into the generated C++ of the built-in database. A bad line stops the
// build with its number; nothing is written then.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "zipdb/packer/Packer.h"
#include "zipdb/packer/SourceWriter.h"
#include "zipdb/packer/ZipList.h"

namespace {

// An empty file still counts as read: inserting no characters marks buffer as failed, not the
// input stream. ParseZipList then refuses the empty text as a list without records.
bool ReadFile(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes what is still buffered, so the state must be tested after it. Tested earlier,
  // a write that fails only at the flush, as on a full disk, would pass as success.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Runs read, parse, pack, generate and write in that order, and both outputs are complete in
// memory before either file is opened. Exits with 2 for a wrong argument count, 1 for a failed
// step and 0 on success.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: piro_packer LIST SOURCE HEADER\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  if (!ReadFile(argv[1], text)) {
    std::fprintf(stderr, "%s: cannot read the ZIP list\n", argv[1]);
    return 1;
  }
  piro::packer::ZipList list;
  if (const std::string error = piro::packer::ParseZipList(text, list); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const piro::packer::PackedDatabase database = piro::packer::Pack(list.Records);
  const piro::packer::GeneratedSources sources =
      piro::packer::WriteSources(database, piro::FullChunkSize);
  // The header goes first, and the short-circuit leaves the source file untouched when the header
  // cannot be written.
  if (!WriteFile(argv[3], sources.Header) || !WriteFile(argv[2], sources.Source)) {
    std::fprintf(stderr, "piro_packer: cannot write %s or %s\n", argv[2], argv[3]);
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto bytes = database.Stream.size();
  // The bytes-per-record division relies on ParseZipList having refused an empty list.
  std::printf(
      "piro_packer: %d records, %zu stream bytes, %.3f bytes per record, %zu chunks, "
      "%d names shortened (%d cut at 20), %d names folded, %.2f s\n",
      database.RecordCount, bytes, static_cast<double>(bytes) / database.RecordCount,
      piro::packer::ChunkSizes(static_cast<std::int32_t>(bytes), piro::FullChunkSize).size(),
      list.ShortenedCount, list.CutCount, list.FoldedCount, seconds);
  return 0;
}
