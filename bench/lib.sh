# Shared by bench/run-call and bench/peers/run: the build, the scenarios, one measured run under
# duatsim, the checks that a run stored everything, and medians. Sourced, not run.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NIMBATH_BENCH_BUILD:-$bench_root/build-bench}
duatsim=$build/sim/duatsim
nimbath=$build/nimbath
rusage_run=$build/bench/rusage_run
floor_client=$build/bench/floor_client
airports=(ABC DEF GHI JKL MNO PQR)

# Release-like build with symbols (a -O3 Release build with -Werror stops at g++'s false
# -Wrestrict warnings).
bench_build() {
  cmake -S "$bench_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNIMBATH_WERROR=ON -DNIMBATH_BENCH=ON >/dev/null
  cmake --build "$build" --target nimbath duatsim rusage_run floor_client >/dev/null
}

# weather_scenario FILE SPEED AIRPORTS LINES: unpaced when SPEED is 0; LINES per airport as
# FT, SA and FD in the proportion 2:2:1.
weather_scenario() {
  local file=$1 speed=$2 count=$3 lines=$4 i
  {
    echo "speed $speed"
    echo "prompt-eol yes"
    echo "dial-delay-ms 20"
    echo "enq-delay-ms 20"
    for ((i = 0; i < count; i++)); do
      echo "airport ${airports[i]}"
      echo "generate FT $((lines * 2 / 5))"
      echo "generate SA $((lines * 2 / 5))"
      echo "generate FD $((lines - 2 * (lines * 2 / 5)))"
    done
  } >"$file"
}

radar_scenario() {
  printf 'prompt-eol yes\ndial-delay-ms 20\nenq-delay-ms 20\nradar-generate %d\n' "$2" >"$1"
}

# call_dir DIR AIRPORTS: a fresh directory with NMB.CNF (port 1, 2400 bit/s, wait time 36
# ticks) and NMB.LST.
call_dir() {
  local dir=$1 count=$2 i
  rm -rf "$dir"
  mkdir -p "$dir"
  printf 'NIMBATH,1,0,0,1,2400,TONE,1-800-555-0100,0,2,2,0,36,0\r\n' >"$dir/NMB.CNF"
  for ((i = 0; i < count; i++)); do printf '%s\r\n' "${airports[i]}"; done >"$dir/NMB.LST"
}

# run_nimbath DIR SCENARIO FIGURES ARGS...: one call in DIR, plain mode, no fixed pauses; the
# figures line of nimbath itself is appended to FIGURES. Returns nimbath's status.
run_nimbath() {
  local dir=$1 scenario=$2 figures=$3
  shift 3
  (cd "$dir" && NIMBATH_UI=plain NIMBATH_DELAY_UNIT_MS=0 "$duatsim" --scenario "$scenario" \
    --transcript "$dir/duatsim.log" -- "$rusage_run" "$figures" -- "$nimbath" "$@" \
    >"$dir/stdout.txt" 2>"$dir/stderr.txt")
}

# check_weather DIR AIRPORTS LINES: every report file holds its nine header lines and LINES
# report lines of 74 characters, each followed by an empty line, and every airport's lines are
# the same as the first one's apart from the identifier (duatsim generates them so): a lost or
# changed byte shows. Prints the problem and fails otherwise.
check_weather() {
  local dir=$1 count=$2 lines=$3 i id file want=""
  for ((i = 0; i < count; i++)); do
    id=${airports[i]}
    file=$dir/$id-MET.DAT
    [ -f "$file" ] || { echo "missing $file" >&2; return 1; }
    [ "$(wc -l <"$file")" -eq $((9 + 2 * lines)) ] || { echo "$file: $(wc -l <"$file") lines" >&2; return 1; }
    if LC_ALL=C awk 'NR > 9 && (NR % 2 == 0 ? length($0) != 75 : $0 != "\r")' "$file" | grep -q .; then
      echo "$file: a report line is not 74 characters" >&2
      return 1
    fi
    local sum
    sum=$(tail -n +10 "$file" | LC_ALL=C sed "s/$id/XXX/g" | md5sum)
    [ -z "$want" ] && want=$sum
    [ "$sum" = "$want" ] || { echo "$file: lines differ from ${airports[0]}'s" >&2; return 1; }
  done
  same_as_before "weather-$count-$lines" "$want"
}

# same_as_before KEY DIGEST: the digest equals the one seen first for KEY in this shell (the
# generated data is the same in every run, so a lost byte in one run shows).
declare -A first_digest=()
same_as_before() {
  [ -n "${first_digest[$1]:-}" ] || first_digest[$1]=$2
  [ "${first_digest[$1]}" = "$2" ] || { echo "$1: differs from the first run" >&2; return 1; }
}

# check_radar DIR ROWS: RADAR.001 holds the date line, the separator row, the blank row of the
# packet's heading line and ROWS image rows of 78 characters.
check_radar() {
  local file=$1/RADAR.001
  [ -f "$file" ] || { echo "missing $file" >&2; return 1; }
  [ "$(wc -l <"$file")" -eq $(($2 + 3)) ] || { echo "$file: $(wc -l <"$file") lines" >&2; return 1; }
  if tail -n +2 "$file" | LC_ALL=C grep -vq '^            [1-6 ]\{66\}'$'\r''$'; then
    echo "$file: a row is not 12 blanks and 66 image columns" >&2
    return 1
  fi
  same_as_before radar "$(tail -n +2 "$file" | md5sum)"
}

# median FILE FIELD [NAME]: the median of a figures field (2 wall, 3 user, 4 sys, 5 maxrss;
# "cpu" for user + sys) over the lines of NAME (the command's base name), or all lines.
median() {
  local file=$1 field=$2 name=${3:-}
  awk -v f="$field" -v n="$name" 'n == "" || $6 == n {
      print (f == "cpu" ? $3 + $4 : $f) }' "$file" |
    sort -g | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "nan"; exit }
      print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
