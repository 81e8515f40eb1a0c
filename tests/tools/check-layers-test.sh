#!/usr/bin/env bash
# tools/check-layers.sh against probe trees: each probe is one line in one
# file of an otherwise empty source tree, and the check must pass it, or fail
# it and name the folder at fault (the folder reached by a forbidden include,
# the folder holding vector code, the folder missing from its table).
#
#   tests/tools/check-layers-test.sh [CHECK_LAYERS]
set -uo pipefail
check="${1:-$(cd "$(dirname "$0")/../.." && pwd)/tools/check-layers.sh}"
work="$(mktemp -d "${TMPDIR:-/tmp}/check-layers-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# file | line | pass, or fail:FOLDER the check must name
probes=$(cat <<'TABLE'
console/Probe.h|#include <sys/ioctl.h>|pass
console/Probe.h|#include "console/Console.h"|pass
console/Probe.h|#include "Console.h"|pass
run/Probe.h|#include "console/Console.h"|pass
run/Probe.h|#include <zipdb/Blocks.h>|pass
driver/Probe.cpp|#include "search/Search.h"|pass
driver/Probe.cpp|#include "export/Export.h"|pass
zipdb/Probe.h|#include "../zipdb/Blocks.h"|pass
zipdb/packer/Probe.cpp|#include "../Blocks.h"|pass
zipdb/Probe.h|#include <immintrin.h>|pass
zipdb/Probe.h|__m256i v = _mm256_loadu_si256(p); c = _addcarry_u64(c, a, b, &s);|pass
zipdb/Probe.h|[[gnu::target("avx2")]] void Scan();|pass
zipdb/Probe.h|typedef unsigned char Lanes __attribute__((vector_size(32)));|pass
search/Probe.h|std::uint64_t carry_u64 = 0; int target = 0; auto vector_sizes = 1;|pass
report/Probe.h|#pragma once|pass
console/Probe.h|#include "run/Run.h"|fail:run
console/Probe.h|#include <report/Pager.h>|fail:report
console/Probe.h|#  include   <report/Pager.h>|fail:report
console/Probe.h|#include "console/../report/Pager.h"|fail:report
console/Probe.hpp|#include "report/Pager.h"|fail:report
zipdb/Probe.h|#include "../report/Pager.h"|fail:report
zipdb/packer/Probe.cpp|#include "../../run/Run.h"|fail:run
zipdb/Probe.h|#include <tests/support/FixtureDatabase.h>|fail:tests
zipdb/Probe.h|#include "../../elsewhere/Thing.h"|fail:..
run/Probe.cpp|#include "report/Pager.h"|fail:report
search/Probe.cpp|#include "export/Export.h"|fail:export
report/Probe.cpp|#include "search/Search.h"|fail:search
export/Probe.cpp|#include "driver/Run.h"|fail:driver
report/Probe.h|#include PIRO_PAGER_HEADER|fail:report
search/Probe.h|#include <immintrin.h>|fail:search
console/Probe.h|#include <arm_neon.h>|fail:console
report/Probe.h|__m128i lanes;|fail:report
search/Probe.h|const auto v = _mm_cmpeq_epi8(a, b);|fail:search
search/Probe.h|c = _addcarry_u64(c, a, b, &sum);|fail:search
report/Probe.h|const auto bits = _pdep_u64(x, mask);|fail:report
run/Probe.cpp|__builtin_ia32_pause();|fail:run
driver/Probe.cpp|[[gnu::target("avx2")]] void Scan();|fail:driver
driver/Probe.cpp|__attribute__((target("avx2"))) void Scan();|fail:driver
export/Probe.cpp|#pragma GCC target("avx2")|fail:export
run/Probe.h|typedef unsigned char Lanes __attribute__((vector_size(32)));|fail:run
search/Probe.h|auto w = __builtin_shufflevector(a, b, 0, 1);|fail:search
tests/search/Probe.cpp|c = _addcarry_u64(c, a, b, &sum);|fail:tests
newfolder/Probe.cpp|int Probe();|fail:newfolder
TABLE
)

failures=0
count=0
while IFS='|' read -r file line expect; do
  count=$((count + 1))
  tree="$work/$count"
  mkdir -p "$tree/$(dirname "$file")"
  # The folders of the table, as the real tree has them, and the headers
  # that the probes reach next to the including file.
  mkdir -p "$tree"/{console,zipdb,run,report,export,search,driver,tests}
  : >"$tree/console/Console.h"
  : >"$tree/zipdb/Blocks.h"
  printf '%s\n' "$line" >"$tree/$file"
  output=$("$check" "$tree" 2>&1)
  status=$?
  problem=""
  case "$expect" in
    pass)
      [ "$status" -eq 0 ] || problem="failed, must pass"
      ;;
    fail:*)
      blamed=${expect#fail:}
      if [ "$status" -ne 1 ]; then
        problem="exit status $status, must fail with 1"
      elif ! grep -qE "(may not include|vector code outside zipdb/, in) ${blamed//./\\.}/|: $blamed/ includes a computed name|^check-layers: $blamed/ holds sources" <<<"$output"; then
        problem="failed without naming $blamed/"
      fi
      ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAIL $file: $line: $problem"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  fi
done <<<"$probes"

# A folder of build folders, as tools/cross-test.sh makes inside the tree:
# its generated sources are no layer's, and its vector code is no fault.
count=$((count + 1))
tree="$work/$count"
mkdir -p "$tree"/{console,zipdb,run,report,export,search,driver,tests} "$tree/build-cross/aarch64/gen"
: >"$tree/build-cross/aarch64/CMakeCache.txt"
printf '%s\n' '#include <immintrin.h>' >"$tree/build-cross/aarch64/gen/Probe.cpp"
if ! output=$("$check" "$tree" 2>&1); then
  echo "FAIL build-cross/aarch64/gen/Probe.cpp: failed, must pass"
  sed 's/^/    /' <<<"$output"
  failures=$((failures + 1))
fi

# The real tree keeps to its layers.
if ! output=$("$check"); then
  echo "FAIL the source tree itself:"
  sed 's/^/    /' <<<"$output"
  failures=$((failures + 1))
fi

echo "$count probes, $failures failed"
[ "$failures" -eq 0 ]
