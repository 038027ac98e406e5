#!/usr/bin/env bash
# Fuzzes the three file readers (index, settings, note) with libFuzzer.
#
#   scripts/fuzz.sh                 (make fuzz) build with clang, run each target FUZZ_SECONDS
#   scripts/fuzz.sh --replay DIR    build in DIR and run every committed seed once (make test)
#
# FUZZ_SECONDS: seconds per target (default 60); the targets run side by side.
# KORVANI_FUZZ_BUILD: build folder for fuzzing (default build-fuzz).
# Fuzzing works on a copy of fuzz/corpus/<target> inside the build folder, so the committed seeds
# never grow by themselves. Crashes, leaks and timeouts are kept in <build>/crashes/<target>/
# and make the command fail.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
targets=(fuzz_index fuzz_settings fuzz_note)

absolute() {
    if [[ "$1" = /* ]]; then echo "$1"; else echo "$root/$1"; fi
}

build_targets() {
    local dir=$1
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKORVANI_WERROR=ON -DKORVANI_GUI=OFF -DKORVANI_BENCH=OFF -DKORVANI_FUZZ=ON >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target fuzz_targets
}

# The targets' scratch files go to memory when we can: the settings target saves three times
# per input.
scratch() {
    if [[ -d /dev/shm && -w /dev/shm ]]; then echo /dev/shm; else echo "${TMPDIR:-/tmp}"; fi
}

# A note target needs room above the 32,758-byte limit, so oversize notes are tried as well.
extra_flags() {
    case $1 in
        fuzz_note) echo "-max_len=33000" ;;
        *) echo "" ;;
    esac
}

replay() {
    local dir status=0
    dir=$(absolute "$1")
    build_targets "$dir"
    for t in "${targets[@]}"; do
        local seeds=("$root/fuzz/corpus/$t"/*)
        if TMPDIR=$(scratch) "$dir/bin/$t" "${seeds[@]}" >"$dir/replay-$t.log" 2>&1; then
            echo "replay $t: ${#seeds[@]} seeds, no report"
        else
            echo "replay $t: FAILED (log: $dir/replay-$t.log)"
            grep -E "ERROR|property failed|runtime error|Running:" "$dir/replay-$t.log" | tail -20
            status=1
        fi
    done
    return $status
}

# "INITED cov: 123 ..." at the start, "DONE cov: 456 ..." at the end (the last cov: line when
# a crash cut the run short).
cov_at_start() { grep -m1 -oE 'INITED cov: [0-9]+' "$1" | grep -oE '[0-9]+$' || echo "?"; }
cov_at_end() { grep -oE 'cov: [0-9]+' "$1" | tail -1 | grep -oE '[0-9]+$' || echo "?"; }
runs_done() {
    grep -oE '^Done [0-9]+ runs' "$1" | grep -oE '[0-9]+' ||
        grep -oE 'stat::number_of_executed_units: [0-9]+' "$1" | grep -oE '[0-9]+$' || echo "?"
}

fuzz() {
    local dir seconds=${FUZZ_SECONDS:-60} status=0
    dir=$(absolute "${KORVANI_FUZZ_BUILD:-build-fuzz}")
    build_targets "$dir"

    local stamp="$dir/fuzz-started"
    touch "$stamp"
    local pids=()
    for t in "${targets[@]}"; do
        rm -rf "$dir/fuzz-corpus/$t"
        mkdir -p "$dir/fuzz-corpus/$t" "$dir/crashes/$t"
        cp "$root/fuzz/corpus/$t"/* "$dir/fuzz-corpus/$t/"
        # shellcheck disable=SC2046
        TMPDIR=$(scratch) "$dir/bin/$t" "$dir/fuzz-corpus/$t" -max_total_time="$seconds" \
            -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/crashes/$t/" \
            $(extra_flags "$t") >"$dir/fuzz-$t.log" 2>&1 &
        pids+=($!)
    done
    echo "fuzzing ${targets[*]} for ${seconds}s each, side by side..."

    local i
    printf '%-15s %12s %10s %10s %8s  %s\n' target runs "cov start" "cov end" "new cov" result
    for i in "${!targets[@]}"; do
        local t=${targets[$i]} log="$dir/fuzz-${targets[$i]}.log" rc=0 result=ok
        wait "${pids[$i]}" || rc=$?
        local found
        found=$(find "$dir/crashes/$t" -type f -newer "$stamp" | wc -l)
        if [[ $rc -ne 0 || $found -ne 0 ]]; then
            result="FAILED (exit $rc, $found new artifact(s) in $dir/crashes/$t, log $log)"
            status=1
        fi
        local start end gained="?"
        start=$(cov_at_start "$log")
        end=$(cov_at_end "$log")
        [[ $start =~ ^[0-9]+$ && $end =~ ^[0-9]+$ ]] && gained=$((end - start))
        printf '%-15s %12s %10s %10s %8s  %s\n' "$t" "$(runs_done "$log")" "$start" "$end" \
            "$gained" "$result"
    done
    if [[ $status -ne 0 ]]; then
        for t in "${targets[@]}"; do
            grep -E "ERROR:|property failed|runtime error|SUMMARY" "$dir/fuzz-$t.log" | head -5 || true
        done
    fi
    return $status
}

if [[ ${1:-} == --replay ]]; then
    replay "${2:?--replay needs a build folder}"
else
    fuzz
fi
