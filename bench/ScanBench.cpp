// In-process timings of whole runs over the built-in database, one per kind of
// lookup, and of a bare cursor pass, the floor every lookup stands on. The
// whole-process figures and the targets are tools/bench.sh's.
//
//   cmake -S . -B build -G Ninja -DPIRO_BUILD_BENCH=ON && cmake --build build
//   build/bench/piro_bench [--benchmark_filter=Name]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "bench/NullConsole.h"
#include "driver/Run.h"
#include "export/Export.h"
#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/RecordCursor.h"
#include "zipdb/ZipRecord.h"

namespace {

using piro::BuiltDatabase;
using piro::DatabaseView;

void SetScanThroughput(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          BuiltDatabase().TotalDataSize);
}

// The decoding alone: every record read, nothing matched or written.
void BM_CursorPass(benchmark::State& state) {
  const DatabaseView& database = BuiltDatabase();
  int chunksEntered = 0;
  piro::ChunkEntryHandler handler{[](void* context, int) { ++*static_cast<int*>(context); },
                                  &chunksEntered};
  const piro::NameTexts texts(database.ExpansionTable);
  piro::RecordCursor cursor(database, texts, handler);
  std::int64_t records = 0;
  for (auto _ : state) {
    cursor.Reset();
    piro::ZipRecord record;
    std::int64_t sum = 0;
    while (cursor.ReadRecord(record)) {
      // Touch every decoded field so that none of the decoding can be dropped.
      sum += record.zip + record.stateIndex + static_cast<std::int64_t>(record.name.size());
      ++records;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (chunksEntered != static_cast<int>(state.iterations()) * database.ChunkCount()) {
    state.SkipWithError("the cursor did not enter every chunk on each pass");
  }
  state.counters["records"] =
      benchmark::Counter(static_cast<double>(records) / static_cast<double>(state.iterations()));
  SetScanThroughput(state);
}
BENCHMARK(BM_CursorPass);

// The built-in database kept to the portable scan, for comparison with the
// block scan that the searches take where the processor has it.
const DatabaseView& PortableDatabase() {
  static const DatabaseView portable = [] {
    DatabaseView view = BuiltDatabase();
    view.PortableScanOnly = true;
    return view;
  }();
  return portable;
}

// One whole run of `piro WORDS...` with the output discarded.
void RunLookup(benchmark::State& state, std::vector<const char*> words,
               const DatabaseView& database = BuiltDatabase()) {
  std::size_t written = 0;
  for (auto _ : state) {
    piro::NullConsole con;
    const int status = piro::Run(words, con, database);
    benchmark::DoNotOptimize(status);
    written = con.WrittenChars();
  }
  // A run that wrote nothing did not do the work being timed.
  if (written == 0) state.SkipWithError("the run wrote nothing");
  state.counters["chars"] = benchmark::Counter(static_cast<double>(written));
  if (!words.empty()) SetScanThroughput(state);
}

void BM_NameSearch(benchmark::State& state) {
  RunLookup(state, {"crate"});
}
BENCHMARK(BM_NameSearch);

void BM_NameSearchPortable(benchmark::State& state) {
  RunLookup(state, {"crate"}, PortableDatabase());
}
BENCHMARK(BM_NameSearchPortable);

void BM_NameSearchNotFound(benchmark::State& state) {
  RunLookup(state, {"qqq"});
}
BENCHMARK(BM_NameSearchNotFound);

void BM_StateSearch(benchmark::State& state) {
  RunLookup(state, {"ga"});
}
BENCHMARK(BM_StateSearch);

void BM_StateSearchPortable(benchmark::State& state) {
  RunLookup(state, {"ga"}, PortableDatabase());
}
BENCHMARK(BM_StateSearchPortable);

void BM_ZipSearch(benchmark::State& state) {
  RunLookup(state, {"797"});
}
BENCHMARK(BM_ZipSearch);

void BM_ZipSearchPortable(benchmark::State& state) {
  RunLookup(state, {"797"}, PortableDatabase());
}
BENCHMARK(BM_ZipSearchPortable);

// A digit found in most ZIPs: the result lines dominate, not the scan.
void BM_ZipSearchManyLines(benchmark::State& state) {
  RunLookup(state, {"0"});
}
BENCHMARK(BM_ZipSearchManyLines);

void BM_ZipSearchManyLinesPortable(benchmark::State& state) {
  RunLookup(state, {"0"}, PortableDatabase());
}
BENCHMARK(BM_ZipSearchManyLinesPortable);

// A letter in most names: nearly every block holds a match.
void BM_NameSearchManyLines(benchmark::State& state) {
  RunLookup(state, {"a"});
}
BENCHMARK(BM_NameSearchManyLines);

void BM_NameSearchManyLinesPortable(benchmark::State& state) {
  RunLookup(state, {"a"}, PortableDatabase());
}
BENCHMARK(BM_NameSearchManyLinesPortable);

// A query as long as a name can be.
void BM_LongNameSearch(benchmark::State& state) {
  RunLookup(state, {"truth", "or", "consequence"});
}
BENCHMARK(BM_LongNameSearch);

void BM_LongNameSearchPortable(benchmark::State& state) {
  RunLookup(state, {"truth", "or", "consequence"}, PortableDatabase());
}
BENCHMARK(BM_LongNameSearchPortable);

// No words: the usage screen, no scan.
void BM_Usage(benchmark::State& state) {
  RunLookup(state, {});
}
BENCHMARK(BM_Usage);

// `piro '*'` in a directory of its own, so that data.txt lands there and the
// benchmark's working directory is left as it was.
void BM_Export(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "piro-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const fs::path directory = pattern;
  std::error_code error;
  const fs::path previous = fs::current_path(error);
  if (error || ::chdir(directory.c_str()) != 0) {
    state.SkipWithError("cannot enter the temporary directory");
    fs::remove_all(directory, error);
    return;
  }

  RunLookup(state, {"*"});

  const std::uintmax_t fileSize = fs::file_size(directory / piro::ExportFileName, error);
  if (::chdir(previous.c_str()) != 0) std::perror("chdir");
  if (error || fileSize == 0) {
    state.SkipWithError("the export left no data.txt");
  } else {
    state.counters["file_bytes"] = benchmark::Counter(static_cast<double>(fileSize));
  }
  fs::remove_all(directory, error);
}
BENCHMARK(BM_Export);

}  // namespace

BENCHMARK_MAIN();
