// Whether the block scan can be used: a processor with the wide
// instructions it is built for, and a checked stream short enough.
#include "zipdb/BlockScan.h"

namespace piro {

bool BlockScanAvailable(const DatabaseView& database) {
  if (database.checkedStream == nullptr || database.portableScanOnly) return false;
  const auto blocks =
      (static_cast<std::size_t>(database.totalDataSize) + BlockSize - 1) / BlockSize;
  if (blocks == 0 || blocks > BlockScanMaxBlocks) return false;
#if PIRO_BLOCK_SCAN
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

}  // namespace piro
