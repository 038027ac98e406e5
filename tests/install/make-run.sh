#!/usr/bin/env bash
# `make run` on a build folder that is already configured configures nothing again and builds
# the program alone, not the tests and benchmarks. Runs the real Makefile on a scratch build
# folder; the program itself is not built or started here.
#
# usage: make-run.sh SOURCE_DIR
set -euo pipefail

source=$1
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch
build=$scratch/build

# The packages are make test's business: installing any is not for this check (-o deps).
mk() {
    make --no-print-directory -C "$source" -o deps BUILD="$build" COLLECTION="$scratch/notes" "$@"
}

mk configured >"$scratch/first.log" 2>&1 || { cat "$scratch/first.log"; fail "configuring failed"; }
[[ -f "$build/CMakeCache.txt" ]] || fail "no build folder configured"
grep -q "^cmake -S" "$scratch/first.log" || fail "a new build folder was not configured"

before=$(stat -c %Y.%y "$build/CMakeCache.txt")
mk configured >"$scratch/again.log" 2>&1 || { cat "$scratch/again.log"; fail "make configured failed"; }
if grep -q "^cmake -S" "$scratch/again.log" || [[ "$(stat -c %Y.%y "$build/CMakeCache.txt")" != "$before" ]]; then
    cat "$scratch/again.log"
    fail "a configured build folder was configured again"
fi

# Other arguments do configure again.
mk configured CMAKE_FLAGS=-DKORVANI_BENCH=OFF >"$scratch/other.log" 2>&1 ||
    { cat "$scratch/other.log"; fail "configuring with other flags failed"; }
grep -q "^cmake -S.*-DKORVANI_BENCH=OFF" "$scratch/other.log" || fail "new flags were not configured"

# What `make run` would do now: build the one target and start it on the collection.
mk -n run CMAKE_FLAGS=-DKORVANI_BENCH=OFF >"$scratch/run.log" 2>&1 || { cat "$scratch/run.log"; fail "make -n run"; }
builds=$(grep -E "^cmake --build " "$scratch/run.log" || true)
[[ -n "$builds" ]] || { cat "$scratch/run.log"; fail "make run builds nothing"; }
if grep -Ev -- "--target korvani$" <<<"$builds"; then
    fail "make run builds more than the program"
fi
grep -Fxq "\"$build/bin/korvani\" -- \"$scratch/notes\"" "$scratch/run.log" ||
    { cat "$scratch/run.log"; fail "make run does not start the program on its collection"; }
echo "make run: configured once, builds the program alone"
