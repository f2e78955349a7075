#!/bin/bash
# Checks every manual page DIR/*.1: groff and man must render it without a single diagnostic,
# and it must have the NAME and SYNOPSIS sections. Prints each fault with the page's name and
# ends non-zero when there is any.
#
#   tests/man_pages_test.sh DIR
#
# Needs groff (groff-base) and man (man-db).
set -u

if [[ $# -ne 1 || ! -d $1 ]]; then
  echo "usage: $0 MAN_DIRECTORY" >&2
  exit 2
fi
for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    echo "man_pages_test: $tool is not installed (groff-base, man-db)" >&2
    exit 2
  fi
done

shopt -s nullglob
pages=("$1"/*.1)
if [[ ${#pages[@]} -eq 0 ]]; then
  echo "man_pages_test: no pages *.1 in $1" >&2
  exit 1
fi

failures=0

# Reports a fault of a page: the page, what failed, and the diagnostics indented below.
fault() {
  local page=$1 what=$2 text=$3
  echo "FAIL $page: $what"
  [[ -n $text ]] && sed 's/^/    /' <<<"$text"
  failures=$((failures + 1))
}

for page in "${pages[@]}"; do
  # -z: format but print nothing, so anything printed is a diagnostic.
  out=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [[ -n $out ]] && fault "$page" "groff -ww -man -Tutf8 -z printed diagnostics" "$out"
  # The page itself goes to /dev/null: only what man and its formatters say is kept.
  out=$(LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -n $out ]] && fault "$page" "man --warnings -l printed diagnostics" "$out"
  for section in NAME SYNOPSIS; do
    if ! grep -Eq "^\.SH[[:space:]]+\"?$section\"?[[:space:]]*$" "$page"; then
      fault "$page" "no $section section" ""
    fi
  done
done

if [[ $failures -gt 0 ]]; then
  echo "man_pages_test: $failures fault(s) in ${#pages[@]} page(s)"
  exit 1
fi
echo "man_pages_test: ${#pages[@]} page(s) render without diagnostics"
