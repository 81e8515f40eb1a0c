#!/usr/bin/env bash
# The dependency rules of the source folders, checked on the #include lines:
# each folder may include only itself and the folders listed for it below,
# so that dependencies run one way (console and zipdb at the bottom, driver
# at the top); and vector code (intrinsics) appears nowhere but in zipdb/.
# Prints every line that breaks a rule and exits 1 if there is one.
#
#   tools/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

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

status=0
# Folders of their own, which may include any of the above.
others=" tests bench tools docs packaging cmake "
for dir in */; do
  folder=${dir%/}
  [ -n "${allowed[$folder]+set}" ] && continue
  case "$others" in *" $folder "*) continue ;; esac
  [ -f "$folder/CMakeCache.txt" ] && continue  # a build folder
  if [ -n "$(find "$folder" \( -name '*.h' -o -name '*.cpp' \) -print -quit)" ]; then
    echo "check-layers: $folder/ holds sources but has no layer here; add it to the table"
    status=1
  fi
done

for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    # hit: path:line:#include "other/..."
    other=$(sed -E 's/^[^:]+:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$hit")
    [ "$other" = "$folder" ] && continue
    case " ${allowed[$folder]} " in
      *" $other "*) ;;
      *)
        echo "check-layers: $folder/ may not include $other/: $hit"
        status=1
        ;;
    esac
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$folder" \
             --include='*.h' --include='*.cpp' || true)
done

# Intrinsics, their headers and their vector types, anywhere outside zipdb/.
while IFS= read -r hit; do
  echo "check-layers: vector code outside zipdb/: $hit"
  status=1
done < <(grep -rnE '[a-z]*intrin\.h|__m(64|128|256|512)|_mm(256|512)?_' . \
           --include='*.h' --include='*.cpp' --include='*.cc' --exclude-dir=.git |
           grep -v '^\./zipdb/' || true)

if [ "$status" -eq 0 ]; then echo "check-layers: every folder keeps to its layer"; fi
exit "$status"
