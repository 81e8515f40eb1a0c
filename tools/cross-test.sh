#!/usr/bin/env bash
# piro on the architectures it is tested on besides the build machine:
#  - aarch64 and s390x (big-endian): cross-built with Debian's cross
#    compilers (cmake/toolchains), the whole ctest suite run under qemu-user;
#  - x86-64 without AVX2: the native binary under qemu-x86_64 -cpu Nehalem,
#    for the end-to-end and fault tests (the unit tests choose their scans
#    themselves), after checking that no AVX2 code runs there;
#  - the same lookups on all four must give byte-identical piped output.
# The two foreign suites build and run side by side, sharing the cores.
#
# Usage: tools/cross-test.sh [--native DIR] [--out DIR] [STAGE...]
#   --native DIR  the native build tree (default build): its packer packs the
#                 cross builds' database and its piro is the reference;
#                 configured and built first if needed
#   --out DIR     where the cross builds go (default build-cross; kept, so
#                 that a second run is incremental)
#   STAGE         aarch64, s390x, nehalem, lookups (default: all of them)
# What is missing is installed with apt-get (as root), after
# `dpkg --add-architecture` for GoogleTest of the foreign architectures.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

native=build
out=build-cross
stages=()
while [ $# -gt 0 ]; do
  case "$1" in
    --native) native=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    aarch64 | s390x | nehalem | lookups) stages+=("$1"); shift ;;
    *) echo "usage: $0 [--native DIR] [--out DIR] [aarch64|s390x|nehalem|lookups...]" >&2; exit 2 ;;
  esac
done
[ ${#stages[@]} -gt 0 ] || stages=(aarch64 s390x nehalem lookups)
wants() { [[ " ${stages[*]} " == *" $1 "* ]]; }

# The Debian architecture and the qemu-user program of each foreign target.
declare -A debian_arch=([aarch64]=arm64 [s390x]=s390x)
declare -A qemu=([aarch64]=qemu-aarch64 [s390x]=qemu-s390x)
foreign=()
for arch in aarch64 s390x; do
  if wants "$arch" || wants lookups; then foreign+=("$arch"); fi
done

# --- What the machine needs -------------------------------------------------
missing=()
new_arches=()
command -v qemu-x86_64 >/dev/null 2>&1 || missing+=(qemu-user)
for arch in "${foreign[@]}"; do
  command -v "$arch-linux-gnu-g++" >/dev/null 2>&1 || missing+=("g++-$arch-linux-gnu")
  command -v "${qemu[$arch]}" >/dev/null 2>&1 || missing+=(qemu-user)
  if [ ! -f "/usr/lib/$arch-linux-gnu/libgtest.a" ]; then
    missing+=("libgtest-dev:${debian_arch[$arch]}")
    if ! dpkg --print-foreign-architectures | grep -qx "${debian_arch[$arch]}"; then
      new_arches+=("${debian_arch[$arch]}")
    fi
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "== installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "cross-test: run as root, or install these first: ${missing[*]}" >&2
    exit 1
  fi
  for debian in "${new_arches[@]}"; do dpkg --add-architecture "$debian"; done
  # A new architecture needs a fresh package list.
  if [ ${#new_arches[@]} -gt 0 ] || [ -z "$(ls /var/lib/apt/lists 2>/dev/null)" ]; then
    apt-get update -qq
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; }
fi

cores=$(nproc)

# --- The native build: the packer for the cross builds, the reference piro ---
if [ ! -x "$native/piro" ] || [ ! -x "$native/zipdb/piro_packer" ]; then
  echo "== native build in $native"
  [ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -G Ninja
  cmake --build "$native"
fi
native=$(cd "$native" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

failures=()
started=$SECONDS
stage_time() { echo "== $1: $(( SECONDS - $2 )) s"; }

# --- aarch64 and s390x: build and the whole suite under qemu, side by side ---
cross_suite() {
  local arch=$1 dir=$out/$1
  cmake -S "$repo" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/$arch-linux-gnu.cmake" \
    -DBUILD_TESTING=ON -DPIRO_PACKER="$native/zipdb/piro_packer" &&
    cmake --build "$dir" -j "$share" &&
    { ! wants "$arch" || ctest --test-dir "$dir" -j "$share" --output-on-failure --no-tests=error; }
}
share=$(( ${#foreign[@]} > 0 && cores / ${#foreign[@]} > 1 ? cores / ${#foreign[@]} : 1 ))
pids=()
for arch in "${foreign[@]}"; do
  echo "== $arch: building$(wants "$arch" && echo " and running the suite under ${qemu[$arch]}") (log: $out/$arch.log)"
  (
    begin=$SECONDS
    status=0
    cross_suite "$arch" > "$out/$arch.log" 2>&1 || status=$?
    echo "== $arch: $(( SECONDS - begin )) s, status $status" >> "$out/$arch.log"
    exit $status
  ) &
  pids+=($!)
done
for i in "${!foreign[@]}"; do
  arch=${foreign[$i]}
  if wait "${pids[$i]}"; then
    grep -E 'tests passed|\(Skipped\)$|^== ' "$out/$arch.log" | sed "s/^/   $arch: /"
  else
    echo "== $arch FAILED; the end of $out/$arch.log:"
    tail -n 40 "$out/$arch.log"
    failures+=("$arch")
  fi
done
[ ${#foreign[@]} -eq 0 ] || stage_time "aarch64 and s390x" "$started"

# --- x86-64 without AVX2 ----------------------------------------------------
nehalem=(qemu-x86_64 -cpu Nehalem)
if wants nehalem; then
  begin=$SECONDS
  echo "== x86-64 without AVX2: ${nehalem[*]}"
  # The block scan would need AVX2 (ymm registers): qemu's log of the code it
  # translates must show none for any kind of search, or the stage would not
  # test the portable scan at all. The same log with AVX2 shows them (the
  # block scan's and the C library's), so the test can tell.
  log=$out/nehalem-control.asm
  qemu-x86_64 -cpu max -d in_asm -D "$log" "$native/piro" crate > /dev/null
  if ! grep -q ymm "$log"; then
    echo "   qemu's log shows no AVX2 code even on a processor with it: cannot check"
    failures+=("nehalem: no AVX2 check")
  fi
  rm -f "$log"
  for query in crate ga 797; do
    log=$out/nehalem-$query.asm
    "${nehalem[@]}" -d in_asm -D "$log" "$native/piro" "$query" > /dev/null
    if grep -q ymm "$log"; then
      echo "   piro $query runs AVX2 code on a processor without it:"
      grep -m 5 ymm "$log"
      failures+=("nehalem: AVX2 code")
    fi
    rm -f "$log"
  done

  if ! PIRO_TEST_EMULATOR="${nehalem[*]}" ctest --test-dir "$native" -j "$cores" -L 'e2e|faults' --no-tests=error \
    --output-on-failure > "$out/nehalem.log" 2>&1; then
    tail -n 40 "$out/nehalem.log"
    failures+=(nehalem)
  fi
  grep -E 'tests passed|\(Skipped\)$' "$out/nehalem.log" | sed 's/^/   nehalem: /'
  stage_time "x86-64 without AVX2" "$begin"
fi

# --- The same lookups everywhere --------------------------------------------
if wants lookups; then
  begin=$SECONDS
  # One lookup a line, its words separated by '|' (none: the usage screen).
  long255=$(printf 'a%.0s' {1..255})
  long300=$(printf 'crater lake %.0s' {1..25})
  mapfile -t lookups <<EOF
a
crate
crater|lake
CRATER LAKE
north|little|rock
ville
saint
st louis
x
'
-
mc
 creek
ville 
ing
abcdefghijklmnop
zzzzq
ga
GA
dc
pr
mh
wy
zz
**
0
797
9760
00501
99999
123456
-5
\$1A
+12
4294967296
$long255
$long300
$(printf '\xe9\xff')

x|||y
EOF
  runners=(native aarch64 s390x nehalem)
  run_on() {
    case "$1" in
      native) "$native/piro" "${@:2}" ;;
      nehalem) "${nehalem[@]}" "$native/piro" "${@:2}" ;;
      *) "${qemu[$1]}" -L "/usr/$1-linux-gnu" "$out/$1/piro" "${@:2}" ;;
    esac
  }
  differ=0
  compared=0
  for i in "${!lookups[@]}"; do
    IFS='|' read -r -a words <<< "${lookups[$i]}"
    run_on native "${words[@]}" > "$out/lookup.native" 2>&1 < /dev/null || true
    verdict="the same on all"
    for runner in "${runners[@]:1}"; do
      run_on "$runner" "${words[@]}" > "$out/lookup.$runner" 2>&1 < /dev/null || true
      if ! cmp -s "$out/lookup.native" "$out/lookup.$runner"; then
        verdict="DIFFERENT on $runner"
        diff "$out/lookup.native" "$out/lookup.$runner" | head -n 5 || true
        differ=$(( differ + 1 ))
      fi
    done
    printf '   piro %-24.24s %6d lines, %5.5s, %s\n' "$(printf '%s' "${lookups[$i]}" | LC_ALL=C tr -c '[:print:]' '?')" \
      "$(wc -l < "$out/lookup.native")" "$(md5sum < "$out/lookup.native")" "$verdict"
    compared=$(( compared + 1 ))
  done
  # The export too: every record, through the record cursor.
  for runner in "${runners[@]}"; do
    mkdir -p "$out/export.$runner"
    (cd "$out/export.$runner" && rm -f data.txt && run_on "$runner" '*' > /dev/null 2>&1 < /dev/null || true)
    if [ "$runner" != native ] && ! cmp -s "$out/export.native/data.txt" "$out/export.$runner/data.txt"; then
      echo "   piro '*': $runner's data.txt differs from native"
      differ=$(( differ + 1 ))
    fi
  done
  echo "   $compared lookups and the export on ${runners[*]}: $differ differences"
  [ "$differ" -eq 0 ] || failures+=(lookups)
  stage_time "lookups" "$begin"
fi

if [ ${#failures[@]} -gt 0 ]; then
  echo "cross-test: FAILED: ${failures[*]}" >&2
  exit 1
fi
echo "cross-test: all passed ($(( SECONDS - started )) s)"
