#!/usr/bin/env bash
# The hardening checks of CI, in two steps:
#  1. the whole project and test suite built with the address and
#     undefined-behaviour sanitizers (any finding ends the process) and run
#     with ctest;
#  2. the libFuzzer targets built with clang 14 and run for a bounded time
#     each, from the seed corpora in tests/fuzz/corpus, failing on any crash.
#
# Usage: tools/ci-hardening.sh [BUILD_ROOT]
# BUILD_ROOT holds both build folders (kept, so a second run is incremental);
# without it a temporary folder is used and removed afterwards.
# FUZZ_SECONDS (default 45) sets the time each fuzz target runs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

fuzz_seconds=${FUZZ_SECONDS:-45}
if [ $# -ge 1 ]; then
  root=$1
  mkdir -p "$root"
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/build-harden.XXXXXX")
  trap 'rm -rf "$root"' EXIT
fi
root=$(cd "$root" && pwd)

# What a fresh Debian machine may lack.
needed=(cmake ninja-build g++ libgtest-dev tmux clang-14 libclang-rt-14-dev llvm-14)
missing=()
for pkg in "${needed[@]}"; do
  # Qualified too: with another architecture's libgtest-dev (tools/cross-test.sh)
  # the plain name is ambiguous.
  dpkg -s "$pkg" >/dev/null 2>&1 || dpkg -s "$pkg:$(dpkg --print-architecture)" >/dev/null 2>&1 ||
    missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer; fi
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# 1. Sanitizers over the whole suite. The packer runs under them too, as it
#    builds the database. The sanitizer runtimes cannot be linked statically.
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
asan_dir=$root/asan
echo "== sanitizer build in $asan_dir"
start=$SECONDS
cmake -S "$repo" -B "$asan_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIRO_STATIC=OFF \
  -DBUILD_TESTING=ON \
  -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
  -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$asan_dir"
ctest --test-dir "$asan_dir" --output-on-failure --no-tests=error
echo "== sanitizer build and tests: $((SECONDS - start)) s"

# 2. Fuzzing. The targets build from the top-level project when it has the
#    option, and from tests/fuzz on its own otherwise.
fuzz_dir=$root/fuzz
echo "== fuzz targets in $fuzz_dir"
start=$SECONDS
if grep -q PIRO_BUILD_FUZZ "$repo/CMakeLists.txt"; then
  cmake -S "$repo" -B "$fuzz_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DPIRO_BUILD_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
else
  cmake -S "$repo/tests/fuzz" -B "$fuzz_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi
targets=(query cursor checked_scan zip_matches state_matches search)
cmake --build "$fuzz_dir" --target "${targets[@]/#/piro_fuzz_}"
binary_of() { find "$fuzz_dir" -type f -name "piro_fuzz_$1" -perm -u+x | head -n 1; }

# One target per core at a time, each for the same bounded time. Each grows
# a corpus of its own in the build folder; the committed seeds are only read.
cores=$(nproc)
failed=0
for ((first = 0; first < ${#targets[@]}; first += cores)); do
  batch=("${targets[@]:first:cores}")
  pids=()
  for target in "${batch[@]}"; do
    binary=$(binary_of "$target")
    work=$fuzz_dir/run-$target
    mkdir -p "$work/corpus" "$work/artifacts"
    "$binary" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" "$repo/tests/fuzz/corpus/$target" \
      >"$work/log" 2>&1 &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    target=${batch[$i]}
    work=$fuzz_dir/run-$target
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    echo "piro_fuzz_$target: ${runs:-?} executions in ${fuzz_seconds} s, status $status"
    if [ "$status" -ne 0 ]; then
      failed=1
      echo "piro_fuzz_$target FAILED; the input that failed is in $work/artifacts:"
      ls -l "$work/artifacts" || true
      tail -n 60 "$work/log"
    fi
  done
done
echo "== fuzzing: $((SECONDS - start)) s"
if [ "$failed" -ne 0 ]; then
  # A temporary build root goes with the script; keep the failing inputs.
  if [ $# -lt 1 ]; then
    keep=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-artifacts.XXXXXX")
    for target in "${targets[@]}"; do
      cp -r "$fuzz_dir/run-$target/artifacts" "$keep/$target" 2>/dev/null || true
    done
    echo "failing inputs copied to $keep"
  fi
  exit 1
fi
echo "== hardening checks passed"
