# The reliability steps of scripts/test: the test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, clang-tidy and cppcheck over the program's sources.
# Each function prints its findings and returns non-zero when there are any.

# The program's own sources (the tests and fuzz targets are not checked), one per line.
program_sources() {
  find base comm ui nmbcom comstart sim viewer -name '*.cpp' ! -name '*_test.cpp' ! -name '*_fuzz.cpp' |
    LC_ALL=C sort
}

# True when clang++ can build and run a program with both sanitizers.
have_sanitizer_runtime() {
  local dir rc=0
  dir=$(mktemp -d)
  echo 'int main() { return 0; }' >"$dir/probe.cpp"
  clang++ -fsanitize=address,undefined "$dir/probe.cpp" -o "$dir/probe" 2>/dev/null &&
    "$dir/probe" || rc=1
  rm -rf "$dir"
  return $rc
}

# Builds the whole tree (program, duatsim, tools, tests) with both sanitizers into $1 and runs
# every test there with $2 parallel jobs.
#   clang, because it builds the tree warning-free with -Werror under -fsanitize and so also
#   checks clang's warnings on sim/ and the tests, which no other step compiles with clang.
#   verify_asan_link_order=0: faketime preloads libfaketime ahead of the runtime.
#   allocator_release_to_os_interval_ms=-1: clang links the runtime into the program, whose
#   allocator then reads the time through libfaketime's clock_gettime while starting up, and
#   libfaketime's own set-up allocates: the program hangs before main. Without the periodic
#   release the allocator never reads the clock.
#   exitcode=97: a finding must not pass for the program's own failure status 1.
sanitizer_tests() {
  local build=$1 jobs=$2
  if ! have_sanitizer_runtime; then
    echo "SKIPPED: clang++ has no AddressSanitizer/UndefinedBehaviorSanitizer runtime" \
      "(install libclang-rt-14-dev)"
    return 0
  fi
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DNIMBATH_SANITIZE=ON -DNIMBATH_WERROR=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  ASAN_OPTIONS=verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1:detect_leaks=1:halt_on_error=1:exitcode=97 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=97 \
    ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
}

# clang-tidy with the checks of .clang-tidy over the program's sources, compiled as in $1's
# compile_commands.json, $2 files at once; every warning is an error (WarningsAsErrors).
clang_tidy_check() {
  local build=$1 jobs=$2 log rc=0
  log=$(mktemp)
  # The build's flags are g++'s: clang does not know -Wno-restrict, which only g++ 12 needs.
  program_sources | xargs -P "$jobs" -n 2 clang-tidy-14 -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1 || rc=1
  if [ $rc -ne 0 ]; then
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log"
    echo "clang-tidy found problems (fix them, or NOLINT(check) with the reason)" >&2
  fi
  rm -f "$log"
  return $rc
}

# cppcheck over the program's sources with the suppressions of tests/cppcheck-suppressions.txt.
cppcheck_check() {
  local jobs=$1
  # shellcheck disable=SC2046  # one argument per file; the names hold no blanks
  cppcheck --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
    --std=c++20 --language=c++ -I . -DNIMBATH_VERSION='"0"' -j "$jobs" --quiet \
    --suppressions-list=tests/cppcheck-suppressions.txt \
    --template='{file}:{line}: {severity}: {message} [{id}]' $(program_sources)
}

# Every C++ file of the tree (the build folders left out), one per line.
tree_sources() {
  find base comm ui nmbcom comstart sim viewer tests bench \( -name '*.cpp' -o -name '*.h' \) |
    LC_ALL=C sort
}

# clang-format in check mode over the tree, with the style of .clang-format.
format_check() {
  local log rc=0
  log=$(mktemp)
  tree_sources | xargs clang-format --dry-run --Werror >"$log" 2>&1 || rc=1
  if [ $rc -ne 0 ]; then
    grep -E '^[^ ].*: (error|warning):' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "run: clang-format -i FILE (the style is .clang-format)" >&2
  fi
  rm -f "$log"
  return $rc
}

# The platform's headers belong to their seam: termios and ioctl to the termios device, curses to
# the curses backend, the console's tone ioctl to the speaker, the pty calls to duatsim's line.
# Tests may include what they test through. Prints every other file that includes one.
platform_header_check() {
  local allowed='^(comm/termios_device\.cpp|ui/curses_window\.cpp|ui/speaker\.cpp|sim/pty_line\.cpp):'
  local found
  found=$(program_sources_and_headers |
    xargs grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(termios\.h|sys/ioctl\.h|curses\.h|ncurses[^>]*|ncursesw/[^>]*|term\.h|pty\.h|linux/[^>]*|asm/[^>]*)>' |
    grep -v -E "$allowed" || true)
  [ -z "$found" ] && return 0
  echo "$found"
  echo "platform headers outside their seam files (see scripts/lib/checks.sh)" >&2
  return 1
}

# The program's sources and headers: program_sources and the headers beside them.
program_sources_and_headers() {
  find base comm ui nmbcom comstart sim viewer \( -name '*.cpp' -o -name '*.h' \) \
    ! -name '*_test.cpp' ! -name '*_fuzz.cpp' | LC_ALL=C sort
}
