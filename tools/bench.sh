#!/usr/bin/env bash
# The speed targets of piro, measured in one run and side by side: whole-process
# medians of `piro crate` against `grep -F CRATE data.txt` (data.txt from
# piro's own export) and against an empty statically linked C program, and the
# instruction totals of whole runs under callgrind for a name, a state and a
# ZIP search. Prints a table and PASS or FAIL per target; exits 0 only when
# every target passes. It is a tool to run by hand, never part of the tests.
#
#   tools/bench.sh [options] [BUILD_DIR] [-- CMAKE_ARGS...]
#
#   BUILD_DIR           Release build folder of its own (default /tmp/build-bench)
#   --report-only       print everything, always exit 0
#   --no-build          measure BUILD_DIR/piro as it is, without building
#   --runs N            timed runs per command (default 1000)
#   --rounds N          the runs are split into N rounds taken in turn, so that
#                       a burst of load elsewhere hits all commands alike (default 5)
#   --timer T           auto (hyperfine if there, installing it when root), hyperfine, loop
#   --keep-callgrind D  keep the callgrind out files in D, for callgrind_annotate
#   -- CMAKE_ARGS       passed on when configuring, e.g. -DCMAKE_EXE_LINKER_FLAGS=-static
#
# Every timed or counted process runs with standard input and output on
# /dev/null, as from a script: no terminal, so no progress line and no keyboard.
set -euo pipefail

started=$SECONDS
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

report_only=0
build=1
runs=1000
rounds=5
timer=auto
keep_dir=""
build_dir=/tmp/build-bench
cmake_args=()

die() {
  echo "bench.sh: $*" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --report-only) report_only=1 ;;
    --no-build) build=0 ;;
    --runs) runs="${2:?--runs needs a number}"; shift ;;
    --rounds) rounds="${2:?--rounds needs a number}"; shift ;;
    --timer) timer="${2:?--timer needs auto, hyperfine or loop}"; shift ;;
    --keep-callgrind) keep_dir="${2:?--keep-callgrind needs a folder}"; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; cmake_args=("$@"); break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) build_dir="$1" ;;
  esac
  shift
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive number"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "--rounds must be a positive number"
[ "$rounds" -le "$runs" ] || rounds=$runs
case "$timer" in auto | hyperfine | loop) ;; *) die "--timer must be auto, hyperfine or loop" ;; esac

work="$(mktemp -d "${TMPDIR:-/tmp}/piro-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# --- Release build of piro alone ------------------------------------------
configure=(-DCMAKE_BUILD_TYPE=Release -DPIRO_BUILD_TESTS=OFF -DPIRO_BUILD_BENCH=OFF)
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  configure+=(-G Ninja)
fi
if [ "$build" -eq 1 ] && ! { cmake -S "$repo" -B "$build_dir" "${configure[@]}" "${cmake_args[@]}" &&
  cmake --build "$build_dir" --target piro; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  die "the Release build in $build_dir failed"
fi
piro="$build_dir/piro"
[ -x "$piro" ] || die "no $piro after the build"

# --- The opponents: data.txt from piro's own export, an empty static program
(cd "$work" && "$piro" '*' </dev/null >/dev/null)
[ -s "$work/data.txt" ] || die "piro '*' left no data.txt"
data="$work/data.txt"

printf 'int main(void){return 0;}\n' >"$work/empty.c"
cc -O2 -static -o "$work/empty" "$work/empty.c" ||
  die "cannot build the empty static C program (cc -O2 -static)"
empty="$work/empty"

# --- The timed commands agree with the export ------------------------------
# A fast piro that finds the wrong lines proves nothing: each search must give
# exactly the lines that data.txt says it should.
lines_of() { "$piro" "$@" </dev/null | grep -c . || true; }
agree=1
agree_text=""
check_agree() { # label piro-count expected-count
  agree_text+="$(printf '  %-12s %6d lines, data.txt has %6d' "$1" "$2" "$3")"
  if [ "$2" -eq "$3" ] && [ "$3" -gt 0 ]; then
    agree_text+=$'\n'
  else
    agree_text+=$'   MISMATCH\n'
    agree=0
  fi
}
check_agree "piro crate" "$(lines_of crate)" "$(grep -c -F CRATE "$data" || true)"
check_agree "piro ga" "$(lines_of ga)" "$(awk '$2 == "GA"' "$data" | wc -l)"
check_agree "piro 797" "$(lines_of 797)" "$(awk 'index($1, "797")' "$data" | wc -l)"

# --- Whole-process times ---------------------------------------------------
names=(piro grep empty)
labels=("piro crate >/dev/null" "grep -F CRATE data.txt" "empty static C program")
commands=("$piro crate" "grep -F CRATE $data" "$empty")
argvs=("$piro" crate -- grep -F CRATE "$data" -- "$empty")

if [ "$timer" = auto ]; then
  timer=loop
  if command -v hyperfine >/dev/null && command -v jq >/dev/null; then
    timer=hyperfine
  elif [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    if { apt-get install -y -qq hyperfine jq || { apt-get update -qq && apt-get install -y -qq hyperfine jq; }; } \
      >"$work/apt.log" 2>&1; then
      timer=hyperfine
    fi
  fi
fi

per_round=$(((runs + rounds - 1) / rounds))
total_runs=$((per_round * rounds))
warmup=$((per_round / 10 + 5))
: >"$work/times"  # lines of: round command-index nanoseconds

if [ "$timer" = hyperfine ]; then
  if ! command -v hyperfine >/dev/null || ! command -v jq >/dev/null; then
    die "--timer hyperfine needs hyperfine and jq"
  fi
  timer_text="hyperfine $(hyperfine --version | awk '{print $2}') -N"
  for ((r = 0; r < rounds; r++)); do
    hf=(hyperfine -N --style none --warmup "$warmup" --runs "$per_round" --export-json "$work/round.json")
    for i in "${!names[@]}"; do hf+=(--command-name "${names[$i]}" "${commands[$i]}"); done
    "${hf[@]}" >"$work/hyperfine.log" 2>&1 </dev/null || { cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
    jq -r --arg r "$r" '.results | to_entries[] | .key as $k | .value.times[] | "\($r) \($k) \(. * 1e9 | floor)"' \
      "$work/round.json" >>"$work/times"
  done
else
  # The plain loop: a small C runner that starts each command with
  # posix_spawn, waits for it, and takes the wall time around both, the three
  # commands taken in turn within every round.
  cat >"$work/spawntime.c" <<'EOF'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
extern char** environ;
static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}
int main(int argc, char** argv) { /* RUNS WARMUP CMD... [-- CMD...]... */
  if (argc < 4) return 2;
  const int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  char** cmd[16];
  int count = 0;
  cmd[count++] = &argv[3];
  for (int i = 3; i < argc && count < 16; ++i)
    if (strcmp(argv[i], "--") == 0) { argv[i] = NULL; cmd[count++] = &argv[i + 1]; }
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  for (int run = -warmup; run < runs; ++run)
    for (int c = 0; c < count; ++c) {
      pid_t pid;
      int status;
      const long long start = Now();
      if (posix_spawnp(&pid, cmd[c][0], &io, NULL, cmd[c], environ) != 0) { perror(cmd[c][0]); return 1; }
      if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", cmd[c][0]);
        return 1;
      }
      const long long took = Now() - start;
      if (run >= 0) printf("%d %lld\n", c, took);
    }
  return 0;
}
EOF
  cc -O2 -o "$work/spawntime" "$work/spawntime.c" || die "cannot build the timing loop"
  timer_text="plain loop (posix_spawn + waitpid)"
  for ((r = 0; r < rounds; r++)); do
    "$work/spawntime" "$per_round" "$warmup" "${argvs[@]}" >"$work/round.times" || die "the timing loop failed"
    awk -v r="$r" '{print r, $0}' "$work/round.times" >>"$work/times"
  done
fi

median_ns() { # command-index [round]
  awk -v k="$1" -v r="${2:--1}" '$2 == k && (r < 0 || $1 == r) {print $3}' "$work/times" | sort -n |
    awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.0f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
med_piro=$(median_ns 0)
med_grep=$(median_ns 1)
med_empty=$(median_ns 2)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "inf"}'; }
ratio_empty=$(ratio "$med_piro" "$med_empty")
ratio_grep=$(ratio "$med_piro" "$med_grep")
# The ratios of each round on its own: a wide spread says the machine was
# busy and the figures above deserve a second run.
spread() { # command-index command-index
  local r values=""
  for ((r = 0; r < rounds; r++)); do
    values+="$(ratio "$(median_ns "$1" "$r")" "$(median_ns "$2" "$r")") "
  done
  echo "$values" | tr ' ' '\n' | grep . | sort -n | sed -n '1p;$p' | paste -sd- -
}
spread_empty=$(spread 0 2)
spread_grep=$(spread 0 1)
us() { awk -v n="$1" 'BEGIN {printf "%.1f us", n / 1000}'; }

# --- Instructions of whole runs under callgrind ----------------------------
have_valgrind=0
command -v valgrind >/dev/null && have_valgrind=1
instructions() { # tag program args...
  local tag="$1" out="$work/callgrind.$1"
  shift
  if [ "$have_valgrind" -eq 0 ]; then
    echo 0
    return
  fi
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$out" "$@" </dev/null >/dev/null 2>"$out.log") ||
    die "callgrind failed on $*: $(tail -n 3 "$out.log")"
  # The header's summary line is the total of the whole process, loader included.
  awk '/^summary:/ {print $2; found = 1} END {if (!found) print 0}' "$out"
}
ir_name=$(instructions name "$piro" crate)
ir_state=$(instructions state "$piro" ga)
ir_zip=$(instructions zip "$piro" 797)
ir_usage=$(instructions usage "$piro")
ir_empty=$(instructions empty "$empty")
ir_grep=$(instructions grep grep -F CRATE "$data")
if [ -n "$keep_dir" ] && [ "$have_valgrind" -eq 1 ]; then
  mkdir -p "$keep_dir"
  for tag in name state zip usage empty grep; do cp "$work/callgrind.$tag" "$keep_dir/callgrind.out.$tag"; done
fi
grouped() { echo "$1" | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'; }

# --- Report ----------------------------------------------------------------
revision="$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
if ! git -C "$repo" diff --quiet HEAD 2>/dev/null; then revision+="+changes"; fi
if ! ldd "$piro" >"$work/ldd" 2>&1; then
  linking="statically linked"
elif grep -q 'libstdc++' "$work/ldd"; then
  linking="libstdc++ linked dynamically"
else
  linking="libstdc++ linked statically, libc dynamically"
fi

echo "piro speed, revision $revision, $(date '+%Y-%m-%d %H:%M')"
# The cache keeps linker flags given on an earlier run: show what is in force.
link_flags="$(sed -n 's/^CMAKE_EXE_LINKER_FLAGS:STRING=//p' "$build_dir/CMakeCache.txt")"
echo "  build $build_dir ($([ "$build" -eq 1 ] || echo "not rebuilt, ")Release${link_flags:+, linker flags $link_flags}), $linking, $(stat -c %s "$piro") bytes"
echo "  timer $timer_text, median of $total_runs runs per command in $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
echo
printf '  %-26s %12s %10s %9s\n' "whole process" median "/ empty" "/ grep"
printf '  %-26s %12s %10s %9s\n' "${labels[0]}" "$(us "$med_piro")" "${ratio_empty}x" "${ratio_grep}x"
printf '  %-26s %12s %10s\n' "${labels[1]}" "$(us "$med_grep")" "$(ratio "$med_grep" "$med_empty")x"
printf '  %-26s %12s\n' "${labels[2]}" "$(us "$med_empty")"
echo "  rounds alone: piro / empty ${spread_empty/-/ to }, piro / grep ${spread_grep/-/ to }"
echo
if [ "$have_valgrind" -eq 1 ]; then
  printf '  %-26s %12s\n' "callgrind, whole process" instructions
  printf '  %-26s %12s\n' "piro crate" "$(grouped "$ir_name")" "piro ga" "$(grouped "$ir_state")" \
    "piro 797" "$(grouped "$ir_zip")" "piro (usage screen)" "$(grouped "$ir_usage")" \
    "empty static C program" "$(grouped "$ir_empty")" "grep -F CRATE data.txt" "$(grouped "$ir_grep")"
else
  echo "  callgrind: valgrind is not installed, no instruction counts"
fi
echo
echo "  results against data.txt"
printf '%s' "$agree_text"
echo

# --- Targets ---------------------------------------------------------------
failed=0
verdict() { # ok text
  if [ "$1" -eq 1 ]; then
    echo "PASS  $2"
  else
    echo "FAIL  $2"
    failed=1
  fi
}
at_most() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}' && echo 1 || echo 0; }
counted() { # a count that was not taken cannot pass
  if [ "$have_valgrind" -eq 1 ] && [ "$1" -gt 0 ]; then at_most "$1" "$2"; else echo 0; fi
}

verdict "$agree" "piro crate, ga and 797 give the lines data.txt holds"
verdict "$(at_most "$ratio_empty" 1.5)" "piro crate median <= 1.5 x empty static program   (${ratio_empty}x)"
verdict "$(at_most "$ratio_grep" 0.4)" "piro crate median <= 0.4 x grep -F CRATE data.txt (${ratio_grep}x)"
verdict "$(counted "$ir_name" 1000000)" "piro crate <= 1,000,000 instructions ($(grouped "$ir_name"))"
verdict "$(counted "$ir_state" 600000)" "piro ga    <=   600,000 instructions ($(grouped "$ir_state"))"
verdict "$(counted "$ir_zip" 600000)" "piro 797   <=   600,000 instructions ($(grouped "$ir_zip"))"
echo "($((SECONDS - started)) s)"

if [ "$report_only" -eq 1 ]; then exit 0; fi
exit "$failed"
