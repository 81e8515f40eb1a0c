#!/usr/bin/env bash
# The speed targets of piro, measured in one run and side by side: the
# whole-process medians of a set of runs against an empty statically linked C
# program and against each query's same-bytes floor (a static C program that
# writes exactly the bytes of that query's plain output from its read-only
# data; for the export, the same bytes to a temporary file that it then
# renames to data.txt), to /dev/null and through a pipe to cat, and piro 0 |
# cat against grep -F 0 data.txt | cat where grep is there; the instruction
# totals of the same runs under callgrind; and the same runs of a
# build with the portable scan only. For the queries with many lines, a
# copying floor besides (the same bytes copied into a buffer before each
# write), which shows what putting the bytes in memory alone costs. Prints a table and PASS or FAIL per
# target; exits 0 only when every target passes. It is a tool to run by hand,
# never part of the tests.
#
# The instruction targets, counted by callgrind:
# - each kind of output line at most 60 instructions: the query's total less
#   that of a query of the same mode that finds nothing, over the lines it
#   writes (names a, ill, ton less qxqxq; states ca, ga less zz; ZIPs 0, 1,
#   10 less 00000);
# - the export at most 100 instructions a record, less the usage screen;
# - building the name matcher at most 20,000 instructions: bounded, naming
#   nothing in the program, by a name query of 20 letters that the name pair
#   index rules out wholly less the usage screen; and measured as the
#   inclusive instructions of the matcher's constructors (MatcherBuilder),
#   summed, in every name query that builds one;
# - nothing built where the name pair index rules out every block: that
#   constructor never runs for qxqxq nor for the 20 letters (judged only where
#   some other query shows it, so that a renamed one cannot pass unseen).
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
#                       in a row (installed when missing and root); it starts
#                       no pipes, so the rows through cat are left out. On a
#                       shared machine the loop's ratios are the steadier by far.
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
# - the export and its floor run in a folder of their own, on tmpfs
#   (/dev/shm) where there is one, so that the disk's syncs do not hide the
#   computing; both leave data.txt there;
# - the floors and the programs of the pipes (cat, grep) are copied into the
#   same folder as piro.
#
# The block scan against the portable scan: where both builds take the same
# code for a query (a state search, a one-digit ZIP search), the times differ
# by noise alone, and the verdict is by instructions: the block build's count
# may exceed the portable build's by PortableInstructionMargin at most.
# Elsewhere it is by time, with a margin of PortableMargin.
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
# How much slower than the portable scan the block scan's median may be
# before it counts as slower: the spread of the rounds on a shared machine.
PortableMargin=1.03
# The same for instructions, where both builds run the same code: the C
# library's start-up differs by some tens of instructions between two
# programs of other layouts and paths.
PortableInstructionMargin=1.001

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
cp "$(command -v cat)" "$bin/cat"
have_grep=0
if command -v grep >/dev/null; then
  cp "$(command -v grep)" "$bin/grep"
  have_grep=1
fi
piro="$bin/piro"
portable="$bin/piro-portable"
empty="$bin/empty"
cat="$bin/cat"
# The folder every measured command runs in, where the export leaves its file.
run_dir="$work/run"
if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  run_dir="$(mktemp -d /dev/shm/piro-bench.XXXXXX)"
  trap 'rm -rf "$work" "$run_dir"' EXIT
fi
mkdir -p "$run_dir"
run_fs="$(stat -f -c %T "$run_dir")"

# --- The export, and the searches' lines against it -----------------------
(cd "$work/export" && "${clean_env[@]}" "$piro" '*' </dev/null >/dev/null)
data="$work/export/data.txt"
[ -s "$data" ] || die "piro '*' left no data.txt"
records=$(wc -l <"$data")
# The place names of each line of data.txt: the name shown (after "ZIP SS ",
# without the CR), a tab, and the full name the ZIP has in the committed
# list, which a name query finds it by too.
names="$work/names.txt"
ziplist="$repo/zipdb/ziplist.txt"
[ -f "$ziplist" ] || die "no $ziplist"
awk 'NR == FNR {if (!/^#/) {split($0, f, "\t"); full[f[1]] = toupper(f[3])}; next}
  {sub(/\r$/, ""); name = $0; sub(/^[^ ]* [^ ]* /, "", name); print name "\t" full[$1]}' "$ziplist" "$data" >"$names"

# A fast piro that finds the wrong lines proves nothing: each search, by both
# builds, must give exactly the lines that data.txt (and, for a name, the
# full names) say it should.
lines_of() { "${clean_env[@]}" "$@" </dev/null | grep -c . || true; }
agree=1
agree_text=""
check_agree() { # label expected-count query...
  local label="$1" expected="$2" got got_portable
  shift 2
  got=$(lines_of "$piro" "$@")
  got_portable=$(lines_of "$portable" "$@")
  agree_text+="$(printf '  %-30s %6d lines, portable %6d, expected %6d' "$label" "$got" "$got_portable" "$expected")"
  if [ "$got" -eq "$expected" ] && [ "$got_portable" -eq "$expected" ]; then
    agree_text+=$'\n'
  else
    agree_text+=$'   MISMATCH\n'
    agree=0
  fi
}
# The lines of a name query: its shown name or its full name holds the text.
name_count() { grep -c -F "$1" "$names" || true; }
check_agree "piro crate" "$(name_count CRATE)" crate
check_agree "piro san juan capistrano" "$(name_count 'SAN JUAN CAPISTRANO')" san juan capistrano
check_agree "piro truth or consequence" "$(name_count 'TRUTH OR CONSEQUENCE')" truth or consequence
check_agree "piro a" "$(name_count A)" a
check_agree "piro ga" "$(awk '$2 == "GA"' "$data" | wc -l)" ga
check_agree "piro 797" "$(awk 'index($1, "797")' "$data" | wc -l)" 797
check_agree "piro 0" "$(awk 'index($1, "0")' "$data" | wc -l)" 0
check_agree "piro 1" "$(awk 'index($1, "1")' "$data" | wc -l)" 1
check_agree "piro 10" "$(awk 'index($1, "10")' "$data" | wc -l)" 10
check_agree "piro ill" "$(name_count ILL)" ill
check_agree "piro ton" "$(name_count TON)" ton
check_agree "piro ca" "$(awk '$2 == "CA"' "$data" | wc -l)" ca
# Nothing found: the one line that says so, in each mode. These are the
# baselines of the instructions a line: the same mode's work, no lines.
check_agree "piro qxqxq (not found)" 1 qxqxq
check_agree "piro zz (not found)" 1 zz
check_agree "piro 00000 (not found)" 1 00000
check_agree "piro qxqxqxqxqxqxqxqxqxqx (not found)" 1 qxqxqxqxqxqxqxqxqxqx
# No place name holds the pair QX, shortened or in full, so the name pair
# index rules out every block for the name queries of QX.
[ "$(name_count QX)" -eq 0 ] || die "a place name holds QX"
[ "$(awk '$2 == "ZZ"' "$data" | wc -l)" -eq 0 ] || die "ZZ is a state in data.txt"
[ "$(awk 'index($1, "00000")' "$data" | wc -l)" -eq 0 ] || die "data.txt holds the ZIP 00000"

# --- The measured commands ---------------------------------------------------
# tag | command | limit of median / empty (empty: no target)
# A word "-pipe-" in a command pipes what comes before it into what follows.
measured=(
  "empty|$empty|"
  "usage|$piro|1.2"
  "crate|$piro crate|1.2"
  "sanjuan|$piro san juan capistrano|1.2"
  "truth|$piro truth or consequence|1.2"
  "ga|$piro ga|1.2"
  "ca|$piro ca|"
  "797|$piro 797|1.2"
  "none|$piro qxqxq|1.2"
  "a|$piro a|2.5"
  "zero|$piro 0|"
  "one|$piro 1|"
  "ten|$piro 10|"
  "ill|$piro ill|"
  "ton|$piro ton|"
  # Places as people write them: St/Saint, punctuation, joined words, city
  # with state, full names, ZIP+4.
  "stlouis|$piro st louis|1.2"
  "st.louis|$piro st. louis|1.2"
  "ftmyers|$piro ft myers|1.2"
  "saintjohn|$piro saint john|1.2"
  "winston|$piro winston salem|1.2"
  "ofallon|$piro o'fallon|1.2"
  "mckeesport|$piro mckeesport|1.2"
  "dekalb|$piro dekalb|1.2"
  "portlandor|$piro portland or|1.2"
  "portlandoregon|$piro portland, oregon|1.2"
  "craterlakeor|$piro crater lake, or|1.2"
  "truthfull|$piro truth or consequences|1.2"
  "yellowstone|$piro yellowstone national park|1.2"
  "zip+4|$piro 97604-1234|1.2"
  "export|$piro *|"
  "p-usage|$portable|"
  "p-crate|$portable crate|1.35"
  "p-ga|$portable ga|"
  "p-a|$portable a|"
  "p-zero|$portable 0|"
)
# Commands counted under callgrind, never timed: the not-found queries of
# the state and ZIP modes (beside qxqxq, the name mode's), and a name query
# as long as a name can be that the name pair index rules out wholly.
# tag | command
counted_only=("statenone|$piro zz" "zipnone|$piro 00000" "longnone|$piro qxqxqxqxqxqxqxqxqxqx")
counted_tags=()
declare -A counted_command
for entry in "${counted_only[@]}"; do
  IFS='|' read -r tag command <<<"$entry"
  counted_tags+=("$tag")
  counted_command[$tag]=$command
done
# The commands that get a same-bytes floor, and its limit: piro's median over
# the floor's.
FloorLimit=1.25
ExportFloorLimit=1.15
floored=(usage crate sanjuan truth ga ca 797 none a zero one ten ill ton stlouis st.louis ftmyers saintjohn
  winston ofallon mckeesport dekalb portlandor portlandoregon craterlakeor truthfull yellowstone zip+4 export)
# The commands whose floor is also measured copying its bytes (see below).
copied=(a zero one ten ill ton export)
# The commands also measured through a pipe to cat, with their floors.
piped=(usage ga ca zero one ten a ill ton)
# hyperfine -N starts no pipes: they are timed by the loop alone.
if [ "$timer" = hyperfine ]; then
  piped=()
  have_grep=0
fi
if [ -n "$baseline" ]; then
  measured+=("b-crate|$bin/piro-baseline crate|" "b-ga|$bin/piro-baseline ga|" "b-797|$bin/piro-baseline 797|"
    "b-a|$bin/piro-baseline a|")
fi
tags=()
commands=()
limits=()
add_command() { # tag command limit
  tags+=("$1")
  commands+=("$2")
  limits+=("$3")
}
for entry in "${measured[@]}"; do
  IFS='|' read -r tag command limit <<<"$entry"
  add_command "$tag" "$command" "$limit"
done
index_of() { # tag
  local i
  for i in "${!tags[@]}"; do [ "${tags[$i]}" = "$1" ] && { echo "$i"; return; }; done
  die "no command $1"
}

# --- The same-bytes floors ------------------------------------------------
# Each floor is built from the bytes its query really writes, taken from a
# run of the command as it is measured; .incbin puts them in the program's
# read-only data, and main only writes them. The export's floor writes the
# export's messages, then the file as piro does it: a new hidden file,
# written, synced, closed, renamed to data.txt, and the folder synced.
floors="$work/floors"
mkdir -p "$floors"
write_floor_source() { # tag [copying]: floor-TAG.c, or copy-TAG.c, from floor-TAG.out (and floor-TAG.file)
  local tag="$1" copying="${2:-0}" src="$floors/floor-$1.c"
  [ "$copying" -eq 0 ] || src="$floors/copy-$1.c"
  {
    echo '#include <fcntl.h>'
    echo '#include <stdio.h>'
    echo '#include <unistd.h>'
    printf '__asm__(".section .rodata\\n.balign 64\\n.globl Out\\n.hidden Out\\nOut:\\n.incbin \\"%s\\"\\n' \
      "$floors/floor-$tag.out"
    printf '.globl OutEnd\\n.hidden OutEnd\\nOutEnd:\\n'
    if [ "$tag" = export ]; then
      printf '.balign 64\\n.globl File\\n.hidden File\\nFile:\\n.incbin \\"%s\\"\\n' "$floors/floor-$tag.file"
      printf '.globl FileEnd\\n.hidden FileEnd\\nFileEnd:\\n'
    fi
    printf '%s\n' '.previous\n");'
    cat <<'EOF'
extern const char Out[], OutEnd[];
EOF
    if [ "$copying" -eq 0 ]; then
      cat <<'EOF'
static int WriteAll(int fd, const char* p, const char* end) {
  while (p < end) {
    const ssize_t n = write(fd, p, (size_t)(end - p));
    if (n <= 0) return 0;
    p += n;
  }
  return 1;
}
EOF
    else
      cat <<'EOF'
#include <string.h>
/* As piro's output buffer: the bytes of each write are first put in memory. */
static char Buffer[32768];
static int WriteAll(int fd, const char* p, const char* end) {
  while (p < end) {
    size_t size = (size_t)(end - p);
    if (size > sizeof Buffer) size = sizeof Buffer;
    memcpy(Buffer, p, size);
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fd, Buffer + done, size - done);
      if (n <= 0) return 0;
      done += (size_t)n;
    }
    p += size;
  }
  return 1;
}
EOF
    fi
    cat <<'EOF'
int main(void) {
  if (!WriteAll(1, Out, OutEnd)) return 1;
EOF
    if [ "$tag" = export ]; then
      cat <<'EOF'
  extern const char File[], FileEnd[];
  const int fd = open(".data.txt.floor", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  if (!WriteAll(fd, File, FileEnd) || fsync(fd) != 0 || close(fd) != 0) return 1;
  if (rename(".data.txt.floor", "data.txt") != 0) return 1;
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) fsync(folder), close(folder);
EOF
    fi
    echo '  return 0;'
    echo '}'
  } >"$src"
}
floor_scratch="$work/floor-scratch"
build_floor() { # tag [copying]: the floor (or copying floor) program in $bin, checked against piro's bytes
  local tag="$1" copying="${2:-0}" name="floor" what="the floor"
  [ "$copying" -eq 0 ] || { name="copy"; what="the copying floor"; }
  write_floor_source "$tag" "$copying"
  cc -O2 -static -o "$floors/$name-$tag.built" "$floors/$name-$tag.c" ||
    die "cannot build $what of $tag (cc -O2 -static)"
  cp "$floors/$name-$tag.built" "$bin/$name-$tag"
  # A floor must write what piro writes, byte for byte.
  rm -rf "$floor_scratch"
  mkdir -p "$floor_scratch"
  (cd "$floor_scratch" && "${clean_env[@]}" "$bin/$name-$tag" </dev/null >"$floors/$name-$tag.check") ||
    die "$what of $tag failed"
  cmp -s "$floors/floor-$tag.out" "$floors/$name-$tag.check" ||
    die "$what of $tag writes other bytes than piro"
  if [ "$tag" = export ]; then
    cmp -s "$floors/floor-$tag.file" "$floor_scratch/data.txt" ||
      die "$what of the export writes another data.txt than piro"
  fi
}
for tag in "${floored[@]}"; do
  read -ra words <<<"${commands[$(index_of "$tag")]}"
  rm -rf "$floor_scratch"
  mkdir -p "$floor_scratch"
  (cd "$floor_scratch" && "${clean_env[@]}" "${words[@]}" </dev/null >"$floors/floor-$tag.out") ||
    die "${words[*]} failed"
  if [ "$tag" = export ]; then
    cp "$floor_scratch/data.txt" "$floors/floor-$tag.file" || die "the export left no data.txt"
  fi
  build_floor "$tag"
  add_command "f-$tag" "$bin/floor-$tag" ""
done
# The copying floors of the queries with many lines: the same bytes, each
# write's first copied into a 32 KB buffer of the program's own, as any
# program that makes its output must first put it in memory. What such a
# program takes over the floor, no computing at all, is the share of the
# floor's limit that touching the bytes alone uses up.
for tag in "${copied[@]}"; do
  build_floor "$tag" 1
  add_command "c-$tag" "$bin/copy-$tag" ""
done
rm -rf "$floor_scratch"
for tag in "${piped[@]}"; do
  add_command "pipe-$tag" "${commands[$(index_of "$tag")]} -pipe- $cat" ""
  add_command "pipe-f-$tag" "$bin/floor-$tag -pipe- $cat" ""
done
if [ "$have_grep" -eq 1 ]; then add_command "pipe-grep" "$bin/grep -F 0 $data -pipe- $cat" ""; fi
is_pipe() { case "$1" in pipe-*) return 0 ;; *) return 1 ;; esac; }
command_words() { read -ra words <<<"${commands[$1]}"; } # index: the words that run it

label_of() { # tag: the command as a person types it
  local c base="${1#pipe-}"
  base="${base#f-}"
  base="${base#c-}"
  if [ -n "${counted_command[$1]+set}" ]; then c="${counted_command[$1]}"; else c="${commands[$(index_of "$1")]}"; fi
  c="${c//$bin\//}"
  c="${c//$work\/export\//}"
  c="${c// -pipe- / | }"
  case "$1" in
    usage | pipe-usage) c="${c/#piro/piro (usage)}" ;;
    none | statenone | zipnone | longnone) c+=" (not found)" ;;
    empty) c="empty static C program" ;;
    export) c="piro '*' (export)" ;;
  esac
  # A floor is named after what it writes the bytes of.
  case "$1" in
    f-*) c="floor of $(label_of "$base")" ;;
    c-*) c="copying floor of $(label_of "$base")" ;;
    pipe-f-*) c="floor of $(label_of "$base") | cat" ;;
  esac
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
    # hyperfine -N runs no pipes: those are timed by the loop alone.
    hf_index=()
    for i in "${!tags[@]}"; do
      is_pipe "${tags[$i]}" && continue
      command_words "$i"
      # hyperfine -N splits the line as a shell would: o'fallon, *.
      hf+=(--command-name "${tags[$i]}" "$(printf '%q ' "${words[@]}")")
      hf_index+=("$i")
    done
    (cd "$run_dir" && "${clean_env[@]}" "${hf[@]}" >"$work/hyperfine.log" 2>&1 </dev/null) ||
      { cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
    # hyperfine's results come in the order given: back to the table's indexes.
    jq -r --arg r "$r" '.results | to_entries[] | .key as $k | .value.times[] | "\($r) \($k) \(. * 1e9 | floor)"' \
      "$work/round.json" | awk -v map="${hf_index[*]}" 'BEGIN {split(map, m, " ")} {print $1, m[$2 + 1], $3}' \
      >>"$work/times"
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
#include <unistd.h>
extern char** environ;
static long long Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}
#define MaxCommands 256
/* A command, or the two of a pipe: the first's output into the second. */
static int Run(char** first, char** second) {
  int ends[2] = {-1, -1};
  if (second && pipe(ends) != 0) return 0;
  posix_spawn_file_actions_t io[2];
  for (int s = 0; s < 2; ++s) posix_spawn_file_actions_init(&io[s]);
  posix_spawn_file_actions_addopen(&io[0], 0, "/dev/null", O_RDONLY, 0);
  if (second) {
    posix_spawn_file_actions_adddup2(&io[0], ends[1], 1);
    posix_spawn_file_actions_adddup2(&io[1], ends[0], 0);
    for (int s = 0; s < 2; ++s) {
      posix_spawn_file_actions_addclose(&io[s], ends[0]);
      posix_spawn_file_actions_addclose(&io[s], ends[1]);
    }
    posix_spawn_file_actions_addopen(&io[1], 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&io[0], 1, "/dev/null", O_WRONLY, 0);
  }
  char** stage[2] = {first, second};
  pid_t pid[2] = {-1, -1};
  int ok = 1;
  for (int s = 0; s < 2 && stage[s]; ++s)
    if (posix_spawnp(&pid[s], stage[s][0], &io[s], NULL, stage[s], environ) != 0) {
      perror(stage[s][0]);
      ok = 0;
    }
  if (second) close(ends[0]), close(ends[1]);
  for (int s = 0; s < 2; ++s) {
    int status;
    if (pid[s] > 0 && (waitpid(pid[s], &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
      fprintf(stderr, "%s failed\n", stage[s][0]);
      ok = 0;
    }
    posix_spawn_file_actions_destroy(&io[s]);
  }
  return ok;
}
int main(int argc, char** argv) { /* RUNS WARMUP CMD... [-- CMD...]...; CMD: WORDS [-pipe- WORDS] */
  if (argc < 4) return 2;
  const int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  char** cmd[MaxCommands];
  char** piped[MaxCommands] = {NULL};
  int count = 0;
  cmd[count++] = &argv[3];
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      if (count == MaxCommands) return 2;
      argv[i] = NULL;
      cmd[count++] = &argv[i + 1];
    } else if (strcmp(argv[i], "-pipe-") == 0) {
      argv[i] = NULL;
      piped[count - 1] = &argv[i + 1];
    }
  }
  /* Each run takes the commands in an order of its own, so that none
     always follows the same one (a long run just before changes a start). */
  int order[MaxCommands];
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
      const long long start = Now();
      if (!Run(cmd[c], piped[c])) return 1;
      const long long took = Now() - start;
      if (run >= 0) printf("%d %lld\n", c, took);
    }
  }
  return 0;
}
EOF
  cc -O2 -o "$work/spawntime" "$work/spawntime.c" || die "cannot build the timing loop"
  timer_text="interleaved loop (posix_spawn + waitpid, every command in turn, in a new order each run)"
  argvs=()
  for i in "${!commands[@]}"; do
    command_words "$i"
    [ "$i" -eq 0 ] || argvs+=(--)
    argvs+=("${words[@]}")
  done
  for ((r = 0; r < rounds; r++)); do
    (cd "$run_dir" && "${clean_env[@]}" "$work/spawntime" "$per_round" "$warmup" "${argvs[@]}" >"$work/round.times") ||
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
  if is_pipe "${tags[$i]}"; then faults[${tags[$i]}]="-"; continue; fi
  command_words "$i"
  faults[${tags[$i]}]=$(cd "$run_dir" && "${clean_env[@]}" "$work/faults" "${words[@]}") ||
    die "cannot count the page faults of ${commands[$i]}"
done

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
  # A pipe is two processes; each of its programs is counted on its own.
  # A copying floor is shown by its time and faults alone.
  case "${tags[$i]}" in pipe-* | c-*) ir[${tags[$i]}]=0; continue ;; esac
  command_words "$i"
  ir[${tags[$i]}]=$(instructions "${tags[$i]}" "$run_dir" "${words[@]}")
done
for tag in "${counted_tags[@]}"; do
  read -ra words <<<"${counted_command[$tag]}"
  ir[$tag]=$(instructions "$tag" "$run_dir" "${words[@]}")
done
if [ -n "$keep_dir" ] && [ "$have_valgrind" -eq 1 ]; then
  mkdir -p "$keep_dir"
  for tag in "${tags[@]}" "${counted_tags[@]}"; do
    # Pipes and copying floors were not counted.
    [ ! -f "$work/callgrind.$tag" ] || cp "$work/callgrind.$tag" "$keep_dir/callgrind.out.$tag"
  done
fi
grouped() { echo "$1" | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'; }
per_item() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN {if (n > 0) printf "%.0f", (a - b) / n; else print 0}'; }
export_per_record=$(per_item "${ir[export]}" "${ir[usage]}" "$records")
# The instructions an output line, for each kind of line: the query's
# total less that of a query of the same mode that finds nothing, over the
# lines the query writes. tag | the same mode's not-found query
PerLineLimit=60
per_line_of=("a none" "ill none" "ton none" "ca statenone" "ga statenone" "zero zipnone" "one zipnone"
  "ten zipnone")
declare -A per_line line_count
for pair in "${per_line_of[@]}"; do
  read -r tag base <<<"$pair"
  line_count[$tag]=$(wc -l <"$floors/floor-$tag.out")
  per_line[$tag]=$(per_item "${ir[$tag]}" "${ir[$base]}" "${line_count[$tag]}")
done
# Building the name matcher. A bound that names nothing in the program: a
# query of 20 letters that the name pair index rules out wholly, less the
# usage screen (what it costs to read the query, work out its rules, look
# up its pairs, say "not found", and whatever is built for it). And the
# matcher's constructor itself, with all it calls, in every name query
# that builds one: it is compiled out of line, in a file of its own, so
# callgrind shows it by name in the static piro's symbols.
MatcherBuilder='piro::NameMatcher::NameMatcher('
MatcherLimit=20000
matcher_bound=$((ir[longnone] - ir[usage]))
# A search may build more than one matcher (a dense one-word query builds
# the automaton of the query as typed too): the constructors, neither of
# which calls the other, are summed.
builder_of() { # tag: the instructions of MatcherBuilder's calls in that run, all they call included
  [ "$have_valgrind" -eq 1 ] && command -v callgrind_annotate >/dev/null || { echo 0; return; }
  { callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.$1" 2>/dev/null || true; } |
    awk -v f=":$MatcherBuilder" 'index($0, f) {gsub(",", "", $1); m += $1} END {print m + 0}'
}
name_queries=(crate sanjuan truth stlouis st.louis ftmyers saintjohn winston ofallon mckeesport dekalb
  portlandor portlandoregon craterlakeor truthfull yellowstone a ill ton)
declare -A built
builder_seen=0
builder_max=0
builder_max_tag=""
for tag in "${name_queries[@]}" none longnone; do
  built[$tag]=$(builder_of "$tag")
  case "$tag" in none | longnone) continue ;; esac
  [ "${built[$tag]}" -eq 0 ] || builder_seen=1
  if [ "${built[$tag]}" -gt "$builder_max" ]; then
    builder_max=${built[$tag]}
    builder_max_tag=$tag
  fi
done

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
printf '  %-40s %10s %8s %12s %7s %8s\n' "whole process, output to /dev/null" median "/ empty" instructions faults target
for tag in "${tags[@]}"; do
  case "$tag" in f-* | c-* | pipe-*) continue ;; esac
  limit="${limits[$(index_of "$tag")]}"
  printf '  %-40s %10s %8s %12s %7s %8s\n' "$(label_of "$tag")" "$(us "${median[$tag]}")" \
    "$(ratio "${median[$tag]}" "${median[empty]}")x" "$(grouped "${ir[$tag]}")" "${faults[$tag]}" \
    "${limit:+<= ${limit}x}"
done
echo
echo "  export: $records records, in $run_dir ($run_fs)"
echo "  export: $export_per_record instructions a record (export minus usage screen, over $records records)"
echo "  rounds alone: piro crate / empty $(spread crate empty), piro a / portable $(spread a p-a)"
echo
printf '  %-40s %12s %12s %8s %10s\n' "instructions an output line" instructions "not found" lines "a line"
for pair in "${per_line_of[@]}"; do
  read -r tag base <<<"$pair"
  printf '  %-40s %12s %12s %8s %10s\n' "$(label_of "$tag") less $(label_of "$base")" "$(grouped "${ir[$tag]}")" \
    "$(grouped "${ir[$base]}")" "$(grouped "${line_count[$tag]}")" "${per_line[$tag]}"
done
echo
echo "  building the name matcher (instructions of ${MatcherBuilder%(}, all it calls included)"
for tag in "${name_queries[@]}" none longnone; do
  printf '  %-40s %12s\n' "$(label_of "$tag")" "$(grouped "${built[$tag]}")"
done
echo "  piro qxqxqxqxqxqxqxqxqxqx (ruled out) less usage screen: $(grouped "$matcher_bound")" \
  "($(grouped "${ir[longnone]}") - $(grouped "${ir[usage]}")); piro qxqxq less usage screen:" \
  "$(grouped "$((ir[none] - ir[usage]))")"
echo
floor_limit_of() { if [ "$1" = export ]; then echo "$ExportFloorLimit"; else echo "$FloorLimit"; fi; }
bytes_of() { # tag: what its floor writes
  local n
  n=$(stat -c %s "$floors/floor-$1.out")
  [ ! -f "$floors/floor-$1.file" ] || n=$((n + $(stat -c %s "$floors/floor-$1.file")))
  echo "$n"
}
printf '  %-40s %10s %10s %8s %10s %12s %8s\n' "against the same bytes, to /dev/null" median floor "/ floor" bytes \
  "floor instr" target
for tag in "${floored[@]}"; do
  printf '  %-40s %10s %10s %8s %10s %12s %8s\n' "$(label_of "$tag")" "$(us "${median[$tag]}")" \
    "$(us "${median[f-$tag]}")" "$(ratio "${median[$tag]}" "${median[f-$tag]}")x" "$(grouped "$(bytes_of "$tag")")" \
    "$(grouped "${ir[f-$tag]}")" "<= $(floor_limit_of "$tag")x"
done
echo
printf '  %-40s %10s %10s %9s %10s %15s %7s\n' "against the same bytes copied first" median copying "/ copying" \
  floor "copying / floor" faults
for tag in "${copied[@]}"; do
  printf '  %-40s %10s %10s %9s %10s %15s %7s\n' "$(label_of "$tag")" "$(us "${median[$tag]}")" \
    "$(us "${median[c-$tag]}")" "$(ratio "${median[$tag]}" "${median[c-$tag]}")x" "$(us "${median[f-$tag]}")" \
    "$(ratio "${median[c-$tag]}" "${median[f-$tag]}")x" "${faults[$tag]}/${faults[c-$tag]}/${faults[f-$tag]}"
done
echo "  (faults: piro / copying floor / floor)"
echo
if [ "${#piped[@]}" -gt 0 ]; then
  printf '  %-40s %10s %10s %8s %10s %12s %8s\n' "through a pipe to cat" median floor "/ floor" bytes "" target
fi
for tag in "${piped[@]}"; do
  printf '  %-40s %10s %10s %8s %10s %12s %8s\n' "$(label_of "pipe-$tag")" "$(us "${median[pipe-$tag]}")" \
    "$(us "${median[pipe-f-$tag]}")" "$(ratio "${median[pipe-$tag]}" "${median[pipe-f-$tag]}")x" \
    "$(grouped "$(bytes_of "$tag")")" "" "<= ${FloorLimit}x"
done
if [ "$have_grep" -eq 1 ]; then
  # Other bytes than piro's (data.txt's lines): a peer, not a floor.
  printf '  %-40s %10s\n' "$(label_of pipe-grep)" "$(us "${median[pipe-grep]}")"
  echo "  piro 0 | cat / grep -F 0 data.txt | cat: $(ratio "${median[pipe-zero]}" "${median[pipe-grep]}")x"
fi
echo
echo "  results of both builds against data.txt and the full names of zipdb/ziplist.txt"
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

verdict "$agree" "every search of both builds gives the lines data.txt and the full names hold"
for tag in "${tags[@]}"; do
  limit="${limits[$(index_of "$tag")]}"
  [ -n "$limit" ] || continue
  r=$(ratio "${median[$tag]}" "${median[empty]}")
  verdict "$(at_most "$r" "$limit")" "$(printf '%-34s median <= %4s x empty (%sx)' "$(label_of "$tag")" "$limit" "$r")"
done
verdict "$(counted "$export_per_record" 100)" "$(printf '%-34s <= 100 instructions a record (%s)' "piro '*'" "$export_per_record")"
for pair in "${per_line_of[@]}"; do
  read -r tag base <<<"$pair"
  verdict "$(counted "${per_line[$tag]}" "$PerLineLimit")" "$(printf '%-34s <= %s instructions a line, less %s (%s)' \
    "$(label_of "$tag")" "$PerLineLimit" "$(label_of "$base")" "${per_line[$tag]}")"
done
verdict "$(counted "$matcher_bound" "$MatcherLimit")" "$(printf '%-34s less usage screen <= %s instructions (%s)' \
  "piro qxqxqxqxqxqxqxqxqxqx" "$MatcherLimit" "$matcher_bound")"
# A builder the profiles never show is a name that no longer fits: no
# figure at all, not a pass.
ok=0
[ "$builder_seen" -eq 1 ] && [ "$builder_max" -le "$MatcherLimit" ] && ok=1
verdict "$ok" "$(printf '%-34s <= %s instructions in every name query (most: %s, %s)' "building the name matcher" \
  "$MatcherLimit" "$(grouped "$builder_max")" "${builder_max_tag:+$(label_of "$builder_max_tag")}")"
ok=0
[ "$builder_seen" -eq 1 ] && [ "${built[none]}" -eq 0 ] && [ "${built[longnone]}" -eq 0 ] && ok=1
verdict "$ok" "$(printf '%-34s no name matcher built for piro qxqxq, piro qxqxqxqxqxqxqxqxqxqx (%s, %s)' \
  "pair index rules out every block" "$(grouped "${built[none]}")" "$(grouped "${built[longnone]}")")"
for tag in "${floored[@]}"; do
  limit=$(floor_limit_of "$tag")
  r=$(ratio "${median[$tag]}" "${median[f-$tag]}")
  verdict "$(at_most "$r" "$limit")" \
    "$(printf '%-34s median <= %4s x its same-bytes floor (%sx)' "$(label_of "$tag")" "$limit" "$r")"
done
for tag in "${piped[@]}"; do
  r=$(ratio "${median[pipe-$tag]}" "${median[pipe-f-$tag]}")
  verdict "$(at_most "$r" "$FloorLimit")" \
    "$(printf '%-34s median <= %4s x its floor | cat (%sx)' "$(label_of "pipe-$tag")" "$FloorLimit" "$r")"
done
if [ "$have_grep" -eq 1 ]; then
  r=$(ratio "${median[pipe-zero]}" "${median[pipe-grep]}")
  verdict "$(at_most "$r" 1)" "$(printf '%-34s median <= grep -F 0 data.txt | cat (%sx)' "piro 0 | cat" "$r")"
fi
# The block scan is never slower than the portable one. Where both builds
# run the same code for the query, by instructions, within
# PortableInstructionMargin; elsewhere by time, within PortableMargin.
for pair in "crate p-crate time" "ga p-ga instructions" "a p-a time" "zero p-zero instructions"; do
  read -r block port by <<<"$pair"
  if [ "$by" = instructions ]; then
    r=$(ratio "${ir[$block]}" "${ir[$port]}")
    ok=0
    if [ "$have_valgrind" -eq 1 ] && [ "${ir[$block]}" -gt 0 ] &&
      awk -v a="${ir[$block]}" -v b="${ir[$port]}" -v m="$PortableInstructionMargin" 'BEGIN {exit !(a <= b * m)}'; then
      ok=1
    fi
    verdict "$ok" "$(printf '%-34s block scan no slower than portable: instructions <= %s x portable (%s, %s)' \
      "$(label_of "$block")" "$PortableInstructionMargin" "$(grouped "${ir[$block]}")" "$(grouped "${ir[$port]}")")"
  else
    r=$(ratio "${median[$block]}" "${median[$port]}")
    verdict "$(at_most "$r" "$PortableMargin")" \
      "$(printf '%-34s block scan no slower than portable: median <= %s x portable (%sx)' "$(label_of "$block")" \
        "$PortableMargin" "$r")"
  fi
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
