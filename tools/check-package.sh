#!/usr/bin/env bash
# Proves the Debian package: builds piro in a build folder, makes the package
# with `cpack -G DEB`, checks its control fields and contents, runs
# `lintian --pedantic` on it, builds it a second time from scratch and
# compares the two byte for byte, installs it with `dpkg -i`, runs the
# installed piro and `man piro`, and removes the package again. The machine is left as it was found: the script refuses to
# start when piro is already installed, and removes what it installed on every
# way out, failures included.
#
#   tools/check-package.sh [BUILD_DIR]      default BUILD_DIR: build
#
# Runs as root (dpkg -i). Needs cmake, dpkg-dev (dpkg-shlibdeps), lintian,
# man-db and groff-base. Exit status 0 when every check passes, 1 when one fails, 2 when
# the check cannot run here.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

say() { echo "check-package: $*"; }
cannot() {
  echo "check-package: cannot run: $*" >&2
  exit 2
}

failures=0
fail() {
  echo "check-package: FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect DESCRIPTION ACTUAL EXPECTED
expect() {
  if [ "$2" = "$3" ]; then say "ok: $1"; else fail "$1: got '$2', expected '$3'"; fi
}
# expect_match DESCRIPTION TEXT EXTENDED-REGEX
expect_match() {
  if grep -Eq -- "$3" <<<"$2"; then say "ok: $1"; else fail "$1: '$3' not found in: $2"; fi
}

[ "$(id -u)" -eq 0 ] || cannot "dpkg -i needs root"
for tool in cmake cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps dpkg-parsechangelog lintian man groff; do
  command -v "$tool" >/dev/null 2>&1 || cannot "$tool is missing"
done

# Whatever is already here would be changed by installing and removing.
if dpkg-query -W -f='${db:Status-Abbrev}' piro 2>/dev/null | grep -q '^[a-z]i'; then
  cannot "the package piro is already installed; remove it first (dpkg -r piro)"
fi
for path in /usr/bin/piro /usr/share/man/man1/piro.1.gz /usr/share/doc/piro; do
  [ ! -e "$path" ] || cannot "$path already exists"
done

# The installed piro runs detached from any terminal (setsid), so that no key
# typed at the terminal that started the check reaches it, and under a time
# limit, so that a piro that waits for ever fails the check instead of
# hanging it.
run_piro() {
  if command -v setsid >/dev/null 2>&1; then
    timeout 60 setsid -w /usr/bin/piro "$@" </dev/null
  else
    timeout 60 /usr/bin/piro "$@" </dev/null
  fi
}

tmp="$(mktemp -d)"

# dpkg, waiting while another dpkg or apt holds its lock (for 5 minutes at
# most) instead of failing at once.
dpkg_waiting() {
  local try
  for try in $(seq 60); do
    if dpkg "$@" 2>"$tmp/dpkg.err"; then
      cat "$tmp/dpkg.err" >&2
      return 0
    fi
    if ! grep -q 'lock' "$tmp/dpkg.err"; then
      cat "$tmp/dpkg.err" >&2
      return 1
    fi
    [ "$try" -eq 1 ] && say "dpkg is busy; waiting for its lock"
    sleep 5
  done
  cat "$tmp/dpkg.err" >&2
  return 1
}

installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg_waiting -r piro >/dev/null 2>&1 || true
    dpkg_waiting --purge piro >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Build.
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" "${generator[@]}"
fi
cmake --build "$build"
[ -f "$build/CPackConfig.cmake" ] ||
  cannot "$build has no packaging; the top-level CMakeLists.txt must include packaging/Packaging.cmake"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"

# Package.
out="$build/package-check"
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out")
debs=("$out"/piro_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single piro_*.deb in $out"; exit 1; }
deb="${debs[0]}"
say "package: $deb"

# A static piro (the default) needs no library at all and carries the lintian
# override that says why it is static; a dynamic one must name its libraries.
static=0
if dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/piro | file - | grep -q 'statically linked'; then
  static=1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect "Package" "$(field Package)" piro
expect "Version" "$(field Version)" "$version"
expect "Architecture" "$(field Architecture)" "$(dpkg --print-architecture)"
expect "Section" "$(field Section)" utils
expect_match "Maintainer is 'Name <address>'" "$(field Maintainer)" '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
if [ "$static" -eq 1 ]; then
  expect "Depends of a static piro" "$(field Depends)" ""
else
  expect_match "Depends names libc6" "$(field Depends)" '(^|, )libc6( |,|$)'
  expect_match "Depends names libstdc++6" "$(field Depends)" '(^|, )libstdc\+\+6( |,|$)'
fi
expect_match "Description credits GeoNames under CC BY 4.0" "$(field Description | tr "\n" " ")" 'GeoNames.*CC BY 4\.0'

# Contents: exactly these files, owned by root, with these modes.
contents="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)"
expected_contents="$(
  printf '%s\n' \
    '-rw-r--r-- root/root ./usr/share/doc/piro/changelog.gz' \
    '-rw-r--r-- root/root ./usr/share/doc/piro/copyright' \
    '-rw-r--r-- root/root ./usr/share/man/man1/piro.1.gz' \
    '-rwxr-xr-x root/root ./usr/bin/piro'
  [ "$static" -eq 0 ] || echo '-rw-r--r-- root/root ./usr/share/lintian/overrides/piro'
)"
expect "files in the package" "$contents" "$(sort <<<"$expected_contents")"
bad_dirs="$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')"
expect "directories are root's, mode 755" "$bad_dirs" ""

# The changelog names the version being packaged.
mkdir "$tmp/unpacked"
dpkg-deb -x "$deb" "$tmp/unpacked"
changelog="$tmp/unpacked/usr/share/doc/piro/changelog.gz"
if [ -f "$changelog" ]; then
  gzip -dc "$changelog" >"$tmp/changelog"
  expect "changelog version" "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" "$version"
else
  fail "the package has no /usr/share/doc/piro/changelog.gz"
fi

# lintian, pedantic: no error and no warning (the notes it may add are shown).
lintian --pedantic --info --display-experimental "$deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err" || true
grep -v 'running with root privileges' "$tmp/lintian.err" >&2 || true
sed 's/^/check-package: lintian: /' "$tmp/lintian.txt"
expect "lintian errors and warnings" "$(grep -E '^[EW]: ' "$tmp/lintian.txt" || true)" ""

# Reproducible: the same sources built again from scratch, in another folder,
# with the same settings, give the same bytes. SOURCE_DATE_EPOCH is the
# caller's, or unset in both builds.
second="$tmp/second-build"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
settings=()
for name in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS PIRO_STATIC PIRO_PORTABLE_SCAN \
  PIRO_PACKAGE_MAINTAINER; do
  settings+=("-D$name=$(cache_value "$name")")
done
say "building again in $second to compare the packages"
cmake -S "$repo" -B "$second" "${generator[@]}" -DBUILD_TESTING=OFF "${settings[@]}" >"$tmp/second.log" 2>&1 &&
  cmake --build "$second" >>"$tmp/second.log" 2>&1 &&
  (cd "$second" && cpack -G DEB -B "$second/package") >>"$tmp/second.log" 2>&1 ||
  { cat "$tmp/second.log" >&2; fail "the second build of the package"; }
second_debs=("$second"/package/piro_*.deb)
if [ -f "${second_debs[0]}" ]; then
  if cmp -s "$deb" "${second_debs[0]}"; then
    say "ok: two builds give byte-identical packages"
  else
    fail "two builds of the same sources give different packages: $deb ${second_debs[0]}"
  fi
fi
# A SOURCE_DATE_EPOCH that is given sets the time of every file.
(cd "$build" && SOURCE_DATE_EPOCH=1000000000 cpack -G DEB -B "$tmp/dated") >/dev/null
dated_debs=("$tmp"/dated/piro_*.deb)
expect "file times under SOURCE_DATE_EPOCH=1000000000" \
  "$(TZ=UTC dpkg-deb -c "${dated_debs[0]}" | awk '{print $4, $5}' | sort -u | tr '\n' ' ')" "2001-09-09 01:46 "

# Install. Minimal images may exclude manual pages from every package
# (path-exclude in dpkg.cfg); the page of this package is let through, since
# showing it is part of what is checked.
include=()
if grep -hs '^path-exclude' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* | grep -q '/usr/share/man'; then
  say "dpkg excludes /usr/share/man here; installing piro's page with --path-include"
  include=(--path-include=/usr/share/man/man1/piro.1.gz)
fi
installed=1
dpkg_waiting -i "${include[@]}" "$deb" || { fail "dpkg -i $deb"; exit 1; }
expect "dpkg status" "$(dpkg-query -W -f='${db:Status-Abbrev}' piro | tr -d ' ')" ii
expect "piro on the PATH" "$(command -v piro || true)" /usr/bin/piro

# The installed program. In a pipe its lines come plain.
usage="$(run_piro)" && rc=0 || rc=$?
expect "usage screen exit status" "$rc" 0
expect_match "usage screen first line" "$(head -n 1 <<<"$usage")" '^PIRO v1\.1: '
expect "usage screen lines" "$(wc -l <<<"$usage")" 7

found="$(run_piro crater lake)" && rc=0 || rc=$?
expect "name search exit status" "$rc" 0
expect_match "name search finds CRATER LAKE" "$found" '^CRATER LAKE +OR  97604   Oregon'
if LC_ALL=C grep -q "$(printf '\033')" <<<"$found"; then
  fail "output to a pipe holds escape sequences"
else
  say "ok: output to a pipe is plain"
fi
expect_match "ZIP search finds 97604" "$(run_piro 97604)" '^97604: CRATER LAKE +OR   Oregon'
expect_match "accented query finds ANASCO" "$(run_piro 'añasco')" '^ANASCO +PR  00610   Puerto Rico'

mkdir "$tmp/export"
messages="$(cd "$tmp/export" && run_piro '*')" && rc=0 || rc=$?
expect "export exit status" "$rc" 0
expect_match "export ends with Done!" "$messages" 'Done!'
records="$(sed -n 's/^# \([0-9][0-9]*\) records$/\1/p' "$repo/zipdb/ziplist.txt" | head -n 1)"
if [ -f "$tmp/export/data.txt" ]; then
  expect "data.txt lines" "$(wc -l <"$tmp/export/data.txt" | tr -d ' ')" "$records"
  expect "data.txt lines without CR LF" "$(LC_ALL=C grep -vc $'\r$' "$tmp/export/data.txt" || true)" 0
else
  fail "piro '*' wrote no data.txt"
fi

# The manual page, as man finds it.
expect "man -w piro" "$(man -w piro 2>&1)" /usr/share/man/man1/piro.1.gz
page="$(MANWIDTH=80 man --warnings -P cat piro 2>"$tmp/man.err" | col -bx)" || fail "man piro failed"
expect "man piro warnings" "$(cat "$tmp/man.err")" ""
expect_match "man piro shows the page" "$page" '^ +piro - look up US ZIP codes'
"$here/check-manpage.sh" /usr/share/man/man1/piro.1.gz || fail "the installed page does not pass check-manpage.sh"

# Remove, and check that nothing of it is left.
dpkg_waiting -r piro || fail "dpkg -r piro"
if dpkg-query -W -f='${db:Status-Abbrev}' piro 2>/dev/null | grep -q '^rc'; then
  dpkg_waiting --purge piro || fail "dpkg --purge piro"
fi
installed=0
for path in /usr/bin/piro /usr/share/man/man1/piro.1.gz /usr/share/doc/piro; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
status="$(dpkg-query -W -f='${db:Status-Abbrev}' piro 2>/dev/null | tr -d ' ' || true)"
case "$status" in "" | un | pn) say "ok: piro removed" ;; *) fail "dpkg status after removal: $status" ;; esac

if [ "$failures" -gt 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
say "all checks passed"
