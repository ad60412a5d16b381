#!/usr/bin/env bash
# Usage: run-tests.sh [--quick] [build-dir]
#
# Every test, headless (make test): the style check, the unit, widget, voice
# and artwork tests on Qt's offscreen platform, the package's checks, the
# end-to-end sessions on X servers, window managers, compositors and sound
# servers of their own, then the unit and widget tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the voice's tests under
# ThreadSanitizer.
#
# --quick (make check): the style check, the unit, widget, voice and artwork
# tests, and one short end-to-end session under openbox; a few minutes.
set -uo pipefail
quick=0
if [[ ${1:-} == --quick ]]; then quick=1; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jobs=$(nproc)
status=0
supp="$root/tests/sanitizers"

run() { echo; echo "== $*"; }

run "code style (.clang-format)"
sources=$(cd "$root" && find src tests bench \( -name '*.cpp' -o -name '*.h' \) | sort)
if ! (cd "$root" && clang-format --dry-run --Werror $sources); then
  echo "unformatted files: run  clang-format -i \$(git ls-files '*.cpp' '*.h')"; status=1
fi

if [[ $quick -eq 1 ]]; then
  run "unit, widget, voice and artwork tests, and one short end-to-end session ($build)"
  # The session (label check) runs alone, after the others: ctest keeps RUN_SERIAL tests apart.
  (cd "$build" && ctest --output-on-failure -j "$jobs" -L '^(unit|widget|voice|artwork|check)$') || status=1
  echo
  if [[ $status -eq 0 ]]; then echo "make check: every suite passed"; else echo "make check: FAILED"; fi
  exit $status
fi

run "tests ($build)"
# The quick tier's session is a part of e2e_family, which runs below.
(cd "$build" && ctest --output-on-failure -j "$jobs" -LE '^(e2e|package|check)$') || status=1
# The package's build and checks in the same run as the installed-package
# test, so that the package is built once for all of them.
(cd "$build" && ctest --output-on-failure -L '^(package|e2e)$') || status=1

run "unit and widget tests under AddressSanitizer + UndefinedBehaviorSanitizer"
asan="$root/build-asan"
# Only what these tests run is built (not the end-to-end tests, the benchmarks or the package), here as for
# ThreadSanitizer below.
# A test's program is the target of its name, or of the start of its name (notice_fit_test_1920x1080); a test
# run by a tool, such as the layering check's `cmake -P`, has none to build.
test_targets() {
  local targets
  targets=$(cmake --build "$1" --target help | awk '/^\.\.\. / {print $2}')
  (cd "$1" && ctest -N -L "$2" | awk '/Test +#/ {print $3}') | while read -r name; do
    for target in $targets; do
      if [[ $name == "$target" || $name == "$target"_* ]]; then echo "$target"; fi
    done
  done | sort -u
}
if cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DQUIBBET_SANITIZE=address >/dev/null &&
   cmake --build "$asan" -j "$jobs" --target $(test_targets "$asan" '^(unit|widget|artwork)$') >/dev/null; then
  (cd "$asan" &&
   ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
   LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
   ctest --output-on-failure -j "$jobs" -L 'unit|widget|artwork') || status=1
else
  echo "AddressSanitizer build failed"; status=1
fi

run "voice tests under ThreadSanitizer"
tsan="$root/build-tsan"
if cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DQUIBBET_SANITIZE=thread >/dev/null &&
   cmake --build "$tsan" -j "$jobs" --target quibbet_speech $(test_targets "$tsan" '^voice$') >/dev/null; then
  (cd "$tsan" &&
   TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
   ctest --output-on-failure -L voice) || status=1
else
  echo "ThreadSanitizer build failed"; status=1
fi

echo
if [[ $status -eq 0 ]]; then echo "make test: every suite passed"; else echo "make test: FAILED"; fi
exit $status
