// Whether the block scan can be used: a processor with the wide
// instructions it is built for, and a checked stream with the packer's
// tables.
#include "zipdb/BlockScan.h"

#if PIRO_BLOCK_SCAN && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header is written in C; g++ takes its _Bool as an extension, clang++ does not.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif
#endif

namespace piro {

namespace {

#if PIRO_BLOCK_SCAN
bool HasWideInstructions() {
#if defined(CPU_FEATURE_ACTIVE)
  // The C library detected the processor before main: asking it costs a few
  // loads. __builtin_cpu_supports would link in the compiler runtime's own
  // detection, which runs CPUID at every start, searches or not.
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2);
#else
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#endif
}
#endif

}  // namespace

bool BlockScanAvailable(const DatabaseView& database) {
  if (database.CheckedStream == nullptr || database.PortableScanOnly) return false;
  if (database.TotalDataSize <= 0) return false;
  // One of each group of tables that come together (DatabaseView).
  if (database.BlockZips == nullptr || database.BlockLastEnds == nullptr ||
      database.NamePairBlocks == nullptr || database.SpelledNames == nullptr)
    return false;
#if PIRO_BLOCK_SCAN
  return HasWideInstructions();
#else
  return false;
#endif
}

}  // namespace piro
