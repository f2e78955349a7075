#!/usr/bin/env bash
# Checks the Debian package:
#   tests/package_test.sh BUILD_DIR         builds it from the build tree with cpack
#   tests/package_test.sh --hardened DEB    takes a built one and also checks that its programs
#                                           carry dpkg-buildflags' hardening
# It unpacks the package into an empty root and runs the programs from there: their versions,
# PARSE with the example settings, a whole radar call through the installed simulator and
# scenario, the viewer on the image it stored, and the manual pages. The documentation must
# name the installed paths only, and lintian (where installed) must find no error and no
# warning.
set -euo pipefail
hardened=0
if [ "${1:-}" = --hardened ]; then
  hardened=1
  shift
fi
target=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

if [ -f "$target" ]; then
  deb=$(cd "$(dirname "$target")" && pwd)/$(basename "$target")
else
  build=$(cd "$target" && pwd)
  cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  debs=("$work"/out/nimbath_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single nimbath_*.deb in $(ls "$work/out")"
  deb=${debs[0]}
fi
root=$work/root
dpkg-deb -x "$deb" "$root"

for f in usr/bin/nimbath usr/bin/duatsim usr/bin/nimbath-radar \
  usr/share/man/man1/nimbath.1.gz usr/share/man/man1/duatsim.1.gz \
  usr/share/man/man1/nimbath-radar.1.gz usr/share/nimbath/NMB.CNF usr/share/nimbath/NMB.LST \
  usr/share/nimbath/scenarios/demo-weather.txt usr/share/nimbath/scenarios/test-fast.txt \
  usr/share/doc/nimbath/README.md usr/share/doc/nimbath/copyright \
  usr/share/doc/nimbath/changelog.gz; do
  [ -f "$root/$f" ] || fail "/$f is not in the package"
done
bins=$(cd "$root/usr/bin" && echo *)
[ "$bins" = "duatsim nimbath nimbath-radar" ] || fail "usr/bin holds: $bins"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libpng16-16; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

version=$(dpkg-deb -f "$deb" Version)
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in
  *localhost* | *example* | *'<>'* | '') fail "placeholder maintainer: $maintainer" ;;
esac

# The changelog: Debian's format, this version on top, signed by the maintainer.
doc=$root/usr/share/doc/nimbath
changelog=$(gzip -dc "$doc/changelog.gz")
head -1 <<<"$changelog" | grep -qE "^nimbath \($version\) [a-z]+; urgency=[a-z]+$" ||
  fail "changelog.gz begins: $(head -1 <<<"$changelog")"
grep -qE "^ -- $maintainer  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}$" \
  <<<"$changelog" || fail "changelog.gz has no trailer line of $maintainer"
head -1 "$doc/copyright" | grep -qF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"

# The packaged README speaks of installed paths, and each path it names is in the package.
! grep -n 'build/' "$doc/README.md" || fail "README.md names build/ paths"
for path in $(grep -oE '/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_]' "$doc/README.md" | sort -u); do
  [ -e "$root$path" ] || fail "README.md names $path, which is not in the package"
done

if [ "$hardened" -eq 1 ]; then
  for bin in "$root"/usr/bin/*; do
    name=$(basename "$bin")
    readelf -h "$bin" | grep -q 'Type:.*DYN' || fail "$name is not PIE"
    readelf -l "$bin" | grep -q GNU_RELRO || fail "$name has no RELRO"
    readelf -d "$bin" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "$name is not linked with -z now"
    syms=$(readelf --dyn-syms -W "$bin")
    grep -q __stack_chk_fail <<<"$syms" || fail "$name has no stack protector"
    grep -qE '__[a-z_]+_chk' <<<"$syms" || fail "$name has no fortified functions"
  done
fi

if command -v lintian >/dev/null; then
  # Root is fine here: the package is only read.
  lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; fail "lintian found errors or warnings"; }
  ! grep -E '^[EW]: ' "$work/lintian.txt" || fail "lintian found errors or warnings"
fi
[ "$("$root/usr/bin/nimbath" --version)" = "nimbath $version" ] ||
  fail "nimbath --version: $("$root/usr/bin/nimbath" --version)"
"$root/usr/bin/nimbath-radar" --version | grep -qF "$version" || fail "nimbath-radar --version"

mkdir "$work/run"
cd "$work/run"
cp "$root/usr/share/nimbath/NMB.CNF" "$root/usr/share/nimbath/NMB.LST" .
status=0
NIMBATH_UI=plain "$root/usr/bin/nimbath" PARSE >parse.out 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] || { cat parse.out >&2; fail "nimbath PARSE ended with $status"; }

status=0
NIMBATH_UI=plain NIMBATH_DELAY_UNIT_MS=0 timeout 120 "$root/usr/bin/duatsim" \
  --scenario "$root/usr/share/nimbath/scenarios/test-fast.txt" -- "$root/usr/bin/nimbath" RADAR \
  >call.out 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] && [ -f RADAR.001 ] || { cat call.out >&2; fail "radar call ended with $status"; }
"$root/usr/bin/nimbath-radar" --color=never RADAR.001 >picture.txt || fail "nimbath-radar RADAR.001"
[ -s picture.txt ] || fail "nimbath-radar drew nothing"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
echo "package $(basename "$deb") installs and runs"
