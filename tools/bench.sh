#!/usr/bin/env bash
# The speed targets of piro, measured in one run and side by side: the
# whole-process medians of a set of runs against an empty statically linked C
# program, the instruction totals of the same runs under callgrind, the export,
# and the same runs of a build with the portable scan only. Prints a table and
# PASS or FAIL per target; exits 0 only when every target passes. It is a tool
# to run by hand, never part of the tests.
#
#   tools/bench.sh [options] [BUILD_DIR] [-- CMAKE_ARGS...]
#
#   BUILD_DIR           Release build folder of its own (default /tmp/build-bench);
#                       the portable-only build goes to BUILD_DIR-portable
#   --report-only       print everything, always exit 0
#   --no-build          measure the builds as they are, without building
#   --runs N            timed runs per command (default 1000)
#   --rounds N          the runs are split into N rounds, each a median of its
#                       own, to show how steady the machine was (default 10)
#   --timer T           loop (default): every command once in turn, run after run,
#                       so that a burst of load elsewhere hits all of them alike;
#                       hyperfine: hyperfine -N, each command's runs of a round
#                       in a row (installed when missing and root). On a shared
#                       machine the loop's ratios are the steadier by far.
#   --keep-callgrind D  keep the callgrind out files in D, for callgrind_annotate
#   --baseline FILE     also measure crate, ga, 797 and a with the piro in FILE (a
#                       Release build of another revision), copied the same way:
#                       before and after side by side in one run
#   -- CMAKE_ARGS       passed on when configuring both builds
#
# How every command is run, so that the figures of two runs compare:
# - the programs measured (piro, the portable piro and the empty program) are
#   copied the same way into one folder first: how a file was written changes
#   its start-up time by several per cent;
# - standard input and output on /dev/null, as from a script: no terminal, so
#   no progress line and no keyboard;
# - the environment holds PATH alone: the C library's start-up reads every
#   variable, some 500 instructions each;
# - the export runs in a folder of its own, where it leaves data.txt.
set -euo pipefail

started=$SECONDS
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

report_only=0
build=1
runs=1000
rounds=10
timer=loop
keep_dir=""
baseline=""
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
    --timer) timer="${2:?--timer needs loop or hyperfine}"; shift ;;
    --keep-callgrind) keep_dir="${2:?--keep-callgrind needs a folder}"; shift ;;
    --baseline) baseline="${2:?--baseline needs a piro program}"; shift ;;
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
case "$timer" in hyperfine | loop) ;; *) die "--timer must be loop or hyperfine" ;; esac
portable_dir="$build_dir-portable"

work="$(mktemp -d "${TMPDIR:-/tmp}/piro-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The one environment of every measured process.
clean_env=(env -i "PATH=/usr/local/bin:/usr/bin:/bin")

# --- Release builds of piro alone: the usual one and the portable-only one --
build_piro() { # folder extra-cmake-args...
  local dir="$1"
  shift
  local configure=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPIRO_BUILD_BENCH=OFF "$@")
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then configure+=(-G Ninja); fi
  if ! { cmake -S "$repo" -B "$dir" "${configure[@]}" "${cmake_args[@]}" &&
    cmake --build "$dir" --target piro; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    die "the Release build in $dir failed"
  fi
}
if [ "$build" -eq 1 ]; then
  build_piro "$build_dir" -DPIRO_PORTABLE_SCAN=OFF
  build_piro "$portable_dir" -DPIRO_PORTABLE_SCAN=ON
fi
for f in "$build_dir/piro" "$portable_dir/piro"; do [ -x "$f" ] || die "no $f after the build"; done

# --- The programs, copied the same way into one folder -------------------
bin="$work/bin"
mkdir -p "$bin" "$work/export"
printf 'int main(void){return 0;}\n' >"$work/empty.c"
cc -O2 -static -o "$work/empty.built" "$work/empty.c" ||
  die "cannot build the empty static C program (cc -O2 -static)"
cp "$build_dir/piro" "$bin/piro"
cp "$portable_dir/piro" "$bin/piro-portable"
cp "$work/empty.built" "$bin/empty"
if [ -n "$baseline" ]; then
  [ -x "$baseline" ] || die "no program $baseline"
  cp "$baseline" "$bin/piro-baseline"
fi
piro="$bin/piro"
portable="$bin/piro-portable"
empty="$bin/empty"

# --- The export, and the searches' lines against it -----------------------
(cd "$work/export" && "${clean_env[@]}" "$piro" '*' </dev/null >/dev/null)
data="$work/export/data.txt"
[ -s "$data" ] || die "piro '*' left no data.txt"
records=$(wc -l <"$data")
# The place name of a line of data.txt: after "ZIP SS ", without the CR.
names="$work/names.txt"
cut -d' ' -f3- "$data" | tr -d '\r' >"$names"

# A fast piro that finds the wrong lines proves nothing: each search, by both
# builds, must give exactly the lines that data.txt says it should.
lines_of() { "${clean_env[@]}" "$@" </dev/null | grep -c . || true; }
agree=1
agree_text=""
check_agree() { # label expected-count query...
  local label="$1" expected="$2" got got_portable
  shift 2
  got=$(lines_of "$piro" "$@")
  got_portable=$(lines_of "$portable" "$@")
  agree_text+="$(printf '  %-30s %6d lines, portable %6d, data.txt %6d' "$label" "$got" "$got_portable" "$expected")"
  if [ "$got" -eq "$expected" ] && [ "$got_portable" -eq "$expected" ]; then
    agree_text+=$'\n'
  else
    agree_text+=$'   MISMATCH\n'
    agree=0
  fi
}
name_count() { grep -c -F "$1" "$names" || true; }
check_agree "piro crate" "$(name_count CRATE)" crate
check_agree "piro san juan capistrano" "$(name_count 'SAN JUAN CAPISTRANO')" san juan capistrano
check_agree "piro truth or consequence" "$(name_count 'TRUTH OR CONSEQUENCE')" truth or consequence
check_agree "piro a" "$(name_count A)" a
check_agree "piro ga" "$(awk '$2 == "GA"' "$data" | wc -l)" ga
check_agree "piro 797" "$(awk 'index($1, "797")' "$data" | wc -l)" 797
check_agree "piro 0" "$(awk 'index($1, "0")' "$data" | wc -l)" 0
# Nothing found: the one line that says so.
check_agree "piro qxqxq (not found)" 1 qxqxq
[ "$(name_count QXQXQ)" -eq 0 ] || die "the not-found query is found in data.txt"

# --- The measured commands ---------------------------------------------------
# tag | command | limit of median / empty (empty: no target)
measured=(
  "empty|$empty|"
  "usage|$piro|1.2"
  "crate|$piro crate|1.2"
  "sanjuan|$piro san juan capistrano|1.2"
  "truth|$piro truth or consequence|1.2"
  "ga|$piro ga|1.2"
  "797|$piro 797|1.2"
  "none|$piro qxqxq|1.2"
  "a|$piro a|2.5"
  "zero|$piro 0|"
  "p-crate|$portable crate|1.35"
  "p-ga|$portable ga|"
  "p-a|$portable a|"
  "p-zero|$portable 0|"
)
if [ -n "$baseline" ]; then
  measured+=("b-crate|$bin/piro-baseline crate|" "b-ga|$bin/piro-baseline ga|" "b-797|$bin/piro-baseline 797|"
    "b-a|$bin/piro-baseline a|")
fi
tags=()
commands=()
limits=()
for entry in "${measured[@]}"; do
  IFS='|' read -r tag command limit <<<"$entry"
  tags+=("$tag")
  commands+=("$command")
  limits+=("$limit")
done
index_of() { # tag
  local i
  for i in "${!tags[@]}"; do [ "${tags[$i]}" = "$1" ] && { echo "$i"; return; }; done
  die "no command $1"
}
label_of() { # tag: the command as a person types it
  local c="${commands[$(index_of "$1")]}"
  c="${c//$bin\//}"
  [ "$1" = usage ] && c+=" (usage)"
  [ "$1" = none ] && c+=" (not found)"
  [ "$1" = empty ] && c="empty static C program"
  echo "$c"
}

# --- Whole-process times ---------------------------------------------------
if [ "$timer" = hyperfine ] && ! { command -v hyperfine && command -v jq; } >/dev/null &&
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y -qq hyperfine jq || { apt-get update -qq && apt-get install -y -qq hyperfine jq; }; } \
    >"$work/apt.log" 2>&1 || true
fi

per_round=$(((runs + rounds - 1) / rounds))
total_runs=$((per_round * rounds))
warmup=$((per_round / 10 + 2))
: >"$work/times" # lines of: round command-index nanoseconds

if [ "$timer" = hyperfine ]; then
  if ! command -v hyperfine >/dev/null || ! command -v jq >/dev/null; then
    die "--timer hyperfine needs hyperfine and jq"
  fi
  timer_text="hyperfine $(hyperfine --version | awk '{print $2}') -N"
  for ((r = 0; r < rounds; r++)); do
    hf=(hyperfine -N --style none --warmup "$warmup" --runs "$per_round" --export-json "$work/round.json")
    for i in "${!tags[@]}"; do hf+=(--command-name "${tags[$i]}" "${commands[$i]}"); done
    (cd "$work" && "${clean_env[@]}" "${hf[@]}" >"$work/hyperfine.log" 2>&1 </dev/null) ||
      { cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
    jq -r --arg r "$r" '.results | to_entries[] | .key as $k | .value.times[] | "\($r) \($k) \(. * 1e9 | floor)"' \
      "$work/round.json" >>"$work/times"
  done
else
  # The plain loop: a small C runner that starts each command with
  # posix_spawn, waits for it, and takes the wall time around both, the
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
  char** cmd[64];
  int count = 0;
  cmd[count++] = &argv[3];
  for (int i = 3; i < argc && count < 64; ++i)
    if (strcmp(argv[i], "--") == 0) { argv[i] = NULL; cmd[count++] = &argv[i + 1]; }
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  /* Each run takes the commands in an order of its own, so that none
     always follows the same one (a long run just before changes a start). */
  int order[64];
  unsigned long long seed = 88172645463325252ull;
  for (int c = 0; c < count; ++c) order[c] = c;
  for (int run = -warmup; run < runs; ++run) {
    for (int i = count - 1; i > 0; --i) {
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      const int j = (int)(seed % (unsigned long long)(i + 1)), t = order[i];
      order[i] = order[j], order[j] = t;
    }
    for (int turn = 0; turn < count; ++turn) {
      const int c = order[turn];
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
  }
  return 0;
}
EOF
  cc -O2 -o "$work/spawntime" "$work/spawntime.c" || die "cannot build the timing loop"
  timer_text="interleaved loop (posix_spawn + waitpid, every command in turn)"
  argvs=()
  for i in "${!commands[@]}"; do
    read -ra words <<<"${commands[$i]}"
    [ "$i" -eq 0 ] || argvs+=(--)
    argvs+=("${words[@]}")
  done
  for ((r = 0; r < rounds; r++)); do
    (cd "$work" && "${clean_env[@]}" "$work/spawntime" "$per_round" "$warmup" "${argvs[@]}" >"$work/round.times") ||
      die "the timing loop failed"
    awk -v r="$r" '{print r, $0}' "$work/round.times" >>"$work/times"
  done
fi

median_ns() { # command-index [round]
  awk -v k="$1" -v r="${2:--1}" '$2 == k && (r < 0 || $1 == r) {print $3}' "$work/times" | sort -n |
    awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.0f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "inf"}'; }
declare -A median
for i in "${!tags[@]}"; do median[${tags[$i]}]=$(median_ns "$i"); done
# The ratio of two commands in each round on its own: a wide spread says the
# machine was busy and the figures deserve a second run.
spread() { # tag tag
  local r values="" a b
  a=$(index_of "$1")
  b=$(index_of "$2")
  for ((r = 0; r < rounds; r++)); do
    values+="$(ratio "$(median_ns "$a" "$r")" "$(median_ns "$b" "$r")") "
  done
  echo "$values" | tr ' ' '\n' | grep . | sort -n | sed -n '1p;$p' | paste -sd- - | sed 's/-/ to /'
}
us() { awk -v n="$1" 'BEGIN {printf "%.1f us", n / 1000}'; }

# --- Page faults of whole runs ---------------------------------------------
# Under a virtual machine a page touched for the first time costs about as
# much as some thousands of instructions: the counts explain what callgrind
# does not show.
cat >"$work/faults.c" <<'EOF'
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
extern char** environ;
int main(int argc, char** argv) { /* CMD...: prints the child's minor page faults */
  if (argc < 2) return 2;
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status;
  struct rusage usage;
  if (posix_spawnp(&pid, argv[1], &io, NULL, &argv[1], environ) != 0) { perror(argv[1]); return 1; }
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  printf("%ld\n", usage.ru_minflt);
  return 0;
}
EOF
cc -O2 -o "$work/faults" "$work/faults.c" || die "cannot build the page fault counter"
declare -A faults
for i in "${!tags[@]}"; do
  read -ra words <<<"${commands[$i]}"
  faults[${tags[$i]}]=$(cd "$work" && "${clean_env[@]}" "$work/faults" "${words[@]}") ||
    die "cannot count the page faults of ${commands[$i]}"
done
faults[export]=$(cd "$work/export" && "${clean_env[@]}" "$work/faults" "$piro" '*') ||
  die "cannot count the page faults of the export"

# --- Instructions of whole runs under callgrind ----------------------------
have_valgrind=0
command -v valgrind >/dev/null && have_valgrind=1
instructions() { # tag folder program args...
  local tag="$1" folder="$2" out="$work/callgrind.$1"
  shift 2
  if [ "$have_valgrind" -eq 0 ]; then
    echo 0
    return
  fi
  (cd "$folder" && "${clean_env[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
    </dev/null >/dev/null 2>"$out.log") || die "callgrind failed on $*: $(tail -n 3 "$out.log")"
  # The header's summary line is the total of the whole process, loader included.
  awk '/^summary:/ {print $2; found = 1} END {if (!found) print 0}' "$out"
}
declare -A ir
for i in "${!tags[@]}"; do
  read -ra words <<<"${commands[$i]}"
  ir[${tags[$i]}]=$(instructions "${tags[$i]}" "$work" "${words[@]}")
done
ir[export]=$(instructions export "$work/export" "$piro" '*')
if [ -n "$keep_dir" ] && [ "$have_valgrind" -eq 1 ]; then
  mkdir -p "$keep_dir"
  for tag in "${tags[@]}" export; do cp "$work/callgrind.$tag" "$keep_dir/callgrind.out.$tag"; done
fi
grouped() { echo "$1" | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'; }
per_item() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN {if (n > 0) printf "%.0f", (a - b) / n; else print 0}'; }
export_per_record=$(per_item "${ir[export]}" "${ir[usage]}" "$records")
a_lines=$(name_count A)
a_per_line=$(per_item "${ir[a]}" "${ir[none]}" "$a_lines")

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

echo "piro speed, revision $revision, $(date -u '+%Y-%m-%d %H:%M UTC')"
# The cache keeps linker flags given on an earlier run: show what is in force.
link_flags="$(sed -n 's/^CMAKE_EXE_LINKER_FLAGS:STRING=//p' "$build_dir/CMakeCache.txt")"
echo "  builds $build_dir and $portable_dir ($([ "$build" -eq 1 ] || echo "not rebuilt, ")Release${link_flags:+, linker flags $link_flags}), $linking, $(stat -c %s "$piro") bytes"
echo "  $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
echo "  timer $timer_text, median of $total_runs runs per command in $rounds rounds; environment PATH only"
echo
printf '  %-34s %10s %8s %12s %7s %8s\n' "whole process, output to /dev/null" median "/ empty" instructions faults target
for tag in "${tags[@]}"; do
  limit="${limits[$(index_of "$tag")]}"
  printf '  %-34s %10s %8s %12s %7s %8s\n' "$(label_of "$tag")" "$(us "${median[$tag]}")" \
    "$(ratio "${median[$tag]}" "${median[empty]}")x" "$(grouped "${ir[$tag]}")" "${faults[$tag]}" \
    "${limit:+<= ${limit}x}"
done
printf '  %-34s %10s %8s %12s %7s\n' "piro '*' (export, $records records)" "" "" "$(grouped "${ir[export]}")" \
  "${faults[export]}"
echo
echo "  export: $export_per_record instructions a record (export minus usage screen, over $records records)"
echo "  piro a: $a_per_line instructions a line (piro a minus not found, over $a_lines lines)"
echo "  rounds alone: piro crate / empty $(spread crate empty), piro a / portable $(spread a p-a)"
echo
echo "  results of both builds against data.txt"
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

verdict "$agree" "every search of both builds gives the lines data.txt holds"
for tag in "${tags[@]}"; do
  limit="${limits[$(index_of "$tag")]}"
  [ -n "$limit" ] || continue
  r=$(ratio "${median[$tag]}" "${median[empty]}")
  verdict "$(at_most "$r" "$limit")" "$(printf '%-34s median <= %4s x empty (%sx)' "$(label_of "$tag")" "$limit" "$r")"
done
verdict "$(counted "$export_per_record" 150)" "$(printf '%-34s <= 150 instructions a record (%s)' "piro '*'" "$export_per_record")"
for pair in "crate p-crate" "ga p-ga" "a p-a" "zero p-zero"; do
  read -r block port <<<"$pair"
  r=$(ratio "${median[$block]}" "${median[$port]}")
  verdict "$(at_most "$r" 1)" "$(printf '%-34s block scan no slower than portable (%sx)' "$(label_of "$block")" "$r")"
done
# libgcc's CPU detection is a constructor that runs CPUID at every start.
# (The symbols are taken whole first: grep -q would stop reading early, and
# nm's broken pipe then fail the test under pipefail. A binary without
# symbols cannot show that it lacks one.)
symbols="$(nm "$piro" 2>/dev/null || true)"
cpu_ok=0
if [ -n "$symbols" ] && ! grep -q '__cpu_indicator_init' <<<"$symbols"; then cpu_ok=1; fi
verdict "$cpu_ok" "no CPU detection of the compiler runtime at start (__cpu_indicator_init not linked)"
echo "($((SECONDS - started)) s)"

if [ "$report_only" -eq 1 ]; then exit 0; fi
exit "$failed"
