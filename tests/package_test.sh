#!/usr/bin/env bash
# Builds the Debian package from the build tree $1, unpacks it into an empty root and runs the
# programs from there: their versions, PARSE with the example settings, a whole radar call
# through the installed simulator and scenario, the viewer on the image it stored, and the
# manual pages.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/nimbath_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single nimbath_*.deb in $(ls "$work/out")"
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"

for f in usr/bin/nimbath usr/bin/duatsim usr/bin/nimbath-radar \
  usr/share/man/man1/nimbath.1.gz usr/share/man/man1/duatsim.1.gz \
  usr/share/man/man1/nimbath-radar.1.gz usr/share/nimbath/NMB.CNF usr/share/nimbath/NMB.LST \
  usr/share/nimbath/scenarios/demo-weather.txt usr/share/nimbath/scenarios/test-fast.txt \
  usr/share/doc/nimbath/README.md; do
  [ -f "$root/$f" ] || fail "/$f is not in the package"
done
bins=$(cd "$root/usr/bin" && echo *)
[ "$bins" = "duatsim nimbath nimbath-radar" ] || fail "usr/bin holds: $bins"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libpng16-16; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

version=$(dpkg-deb -f "$deb" Version)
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
