#!/usr/bin/env bash
# The checks `make test` runs after the main test suite:
#   1. every fuzz target replays its committed seeds once (clang build in BUILD-fuzz);
#   2. the storage, parallel and Qt-free room tests run again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (BUILD-asan); any sanitizer report fails the run.
#
#   scripts/extra-tests.sh BUILD
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$root/$build"
jobs=$(nproc)
failed=()

echo "== fuzz targets: replaying the seed corpora"
if ! bash "$root/scripts/fuzz.sh" --replay "$build-fuzz"; then
    failed+=("fuzz replay")
fi

echo "== storage, parallel and catalogue tests under ASan and UBSan"
asan="$build-asan"
log="$asan/sanitizer-ctest.log"
if cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANI_WERROR=ON \
    -DKORVANI_GUI=OFF -DKORVANI_SANITIZE=ON -DKORVANI_BENCH=OFF >/dev/null &&
    cmake --build "$asan" -j "$jobs" --target korvani_storage_tests korvani_parallel_tests korvani_keywords_tests \
        korvani_collection_tests korvani_search_tests korvani_note_tests; then
    # The whole output goes to a log, so a report from a test that passed anyway (say, in a
    # forked child) is still seen; the console gets ctest's summary and any failure in full.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ctest_ok=1
    (cd "$asan" && ctest -V -j "$jobs") >"$log" 2>&1 || ctest_ok=0
    grep -E '^[0-9]+% tests passed|^Total Test time|^The following tests|^[[:space:]]+[0-9]+ - ' \
        "$log" || true
    if [[ $ctest_ok -eq 0 ]]; then
        (cd "$asan" && ctest --rerun-failed --output-on-failure) || true
        failed+=("sanitizer tests")
    fi
    reports='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: [A-Za-z]+Sanitizer'
    if grep -aqE "$reports" "$log"; then
        echo "sanitizer reports (full log: $log):"
        grep -aE -A12 "$reports" "$log" | head -80
        failed+=("sanitizer reports")
    fi
else
    failed+=("sanitizer build")
fi

if [[ ${#failed[@]} -ne 0 ]]; then
    echo "extra tests FAILED: ${failed[*]}"
    exit 1
fi
echo "extra tests passed: seed replay and sanitizer run"
