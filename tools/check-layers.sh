#!/usr/bin/env bash
# The dependency rules of the source folders, checked on the #include lines:
# each folder may include only itself and the folders listed for it below,
# so that dependencies run one way (console and zipdb at the bottom, driver
# at the top); and vector code (intrinsics) appears nowhere but in zipdb/.
# Prints every line that breaks a rule and exits 1 if there is one.
#
#   tools/check-layers.sh [SOURCE_ROOT]    (default: this checkout)
#
# An include is judged by the file it reaches, not by how it is spelled:
# <report/Pager.h> reaches the source root as "report/Pager.h" does (the
# build puts the root on the include path), and "console/../report/Pager.h"
# or "../report/Pager.h" reach report/, so that is the folder named.
set -euo pipefail
if [ $# -gt 0 ]; then cd "$1"; else cd "$(dirname "$0")/.."; fi
root=$(pwd -P)

# folder: the other folders its files may include
declare -A allowed=(
  [console]=""
  [zipdb]=""
  [run]="console zipdb"
  [report]="run console zipdb"
  [export]="run console zipdb"
  [search]="report run console zipdb"
  [driver]="search report export run console zipdb"
)
# C and C++ sources and headers, as the compiler takes them.
sources=(-name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inc' -o -name '*.ipp'
  -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx')
grep_sources=(--include='*.h' --include='*.hh' --include='*.hpp' --include='*.hxx' --include='*.inc'
  --include='*.ipp' --include='*.c' --include='*.cc' --include='*.cpp' --include='*.cxx')

status=0
report() {
  echo "check-layers: $*"
  status=1
}

# Folders of their own, which may include any of the above.
others=" tests bench tools docs packaging cmake "
build_folders=()
for dir in */; do
  folder=${dir%/}
  # A build folder, or a folder of build folders (tools/cross-test.sh makes
  # build-cross/aarch64 and the like): what it holds was generated.
  if [ -n "$(find "$folder" -maxdepth 2 -name CMakeCache.txt -print -quit)" ]; then
    build_folders+=("--exclude-dir=$folder")
    continue
  fi
  [ -n "${allowed[$folder]+set}" ] && continue
  case "$others" in *" $folder "*) continue ;; esac
  if [ -n "$(find "$folder" \( "${sources[@]}" \) -print -quit)" ]; then
    report "$folder/ holds sources but has no layer here; add it to the table"
  fi
done

# The folder of the source root that an include reaches, or nothing when it
# reaches no folder of the tree (a system header, a generated file).
# Quoted names are looked for next to the including file first, as the
# compiler does; names in <> only on the include path, that is the root.
reached_folder() { # including-file quote|angle name
  local file="$1" kind="$2" name="$3" target
  if [ "$kind" = quote ] && { [[ "$name" == ./* || "$name" == ../* ]] ||
    [ -e "$(dirname "$file")/$name" ]; }; then
    target=$(realpath -m --relative-to="$root" "$root/$(dirname "$file")/$name")
  else
    target=$(realpath -m --relative-to="$root" "$root/$name")
  fi
  case "$target" in
    ../* | ..) echo ".." ;;                       # outside the source tree
    */*) echo "${target%%/*}" ;;
    *) ;;                                          # a file at the root, or none
  esac
}

for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    # hit: path:line:text
    file=${hit%%:*}
    rest=${hit#*:}
    text=${rest#*:}
    where="${file}:${rest%%:*}"
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*\"([^\"]+)\" ]]; then
      kind=quote
      name=${BASH_REMATCH[2]}
    elif [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*\<([^\>]+)\> ]]; then
      kind=angle
      name=${BASH_REMATCH[2]}
    else
      # A macro as the name: the file it reaches cannot be read from the line.
      report "$where: $folder/ includes a computed name, which cannot be checked: $text"
      continue
    fi
    other=$(reached_folder "$file" "$kind" "$name")
    if [ "$other" = ".." ]; then
      report "$where: $folder/ may not include ../ (outside the source tree): $text"
      continue
    fi
    [ -n "$other" ] || continue
    # <sys/ioctl.h> and the like: a name in <> that is no folder of the tree.
    if [ "$kind" = angle ] && [ ! -d "$other" ]; then continue; fi
    [ "$other" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $other "*) ;;
      *) report "$where: $folder/ may not include $other/: $text" ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$folder" "${grep_sources[@]}" || true)
done

# Vector code anywhere outside zipdb/: the intrinsics' headers (x86, Arm,
# POWER, s390x), their types and functions (_mm_*, _addcarry_u64, _pdep_u64),
# the compiler's own builtins, vector types made with attributes, and
# functions or files compiled for another instruction set.
vector_code='[a-z0-9_]*intrin\.h|arm_(neon|sve)\.h|altivec\.h|experimental/simd|__m(64|128|256|512)[a-z]?\b'
vector_code+='|\b_mm(256|512)?_|\b_[a-z0-9]+_u(8|16|32|64)\b|__builtin_(ia32|neon|aarch64|s390|altivec|vsx)_'
vector_code+='|__builtin_(shufflevector|convertvector)|\b(__)?vector_size(__)?\b|\bext_vector_type\b'
vector_code+='|gnu::target(_clones)?\b|__attribute__[[:space:]]*\(\(.*\b(__)?target(_clones)?(__)?\b'
vector_code+='|#[[:space:]]*pragma[[:space:]]+(GCC|clang).*\btarget\b'
while IFS= read -r hit; do
  hit=${hit#./}
  file=${hit%%:*}
  rest=${hit#*:}
  holder=${file%%/*}
  [ "$holder" = "$file" ] && holder="."
  report "$file:${rest%%:*}: vector code outside zipdb/, in $holder/: ${rest#*:}"
done < <(grep -rnE "$vector_code" . "${grep_sources[@]}" --exclude-dir=.git "${build_folders[@]}" |
  grep -v '^\./zipdb/' || true)

if [ "$status" -eq 0 ]; then echo "check-layers: every folder keeps to its layer"; fi
exit "$status"
