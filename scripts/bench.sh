#!/usr/bin/env bash
# Runs every benchmark program of a build, then times our global search side by side with
# grep and ripgrep over the same generated collections (warm cache, best of several runs).
# Prints figures only; nothing here passes or fails on speed.
#
#   scripts/bench.sh BUILD            (make bench)
#
# KORVANI_SHARED: folder holding tools/make-collection (default: ../shared next to the repo).
# KORVANI_BENCH_RUNS: runs per tool (default 10). KORVANI_BENCH_SIZES: collections to use,
# "15000" and/or "1000000" (default both).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$root/$build"
bin="$build/bin"
runs="${KORVANI_BENCH_RUNS:-10}"
sizes="${KORVANI_BENCH_SIZES:-15000 1000000}"
word=zorblatt

if [[ ! -d "$bin" ]]; then
    echo "bench.sh: no $bin; build first (make build)" >&2
    exit 1
fi

shared="${KORVANI_SHARED:-$root/../shared}"
maker="$shared/tools/make-collection"
if [[ ! -x "$maker" ]]; then
    echo "bench.sh: make-collection not found at $maker (set KORVANI_SHARED)" >&2
    exit 1
fi

command -v rg >/dev/null 2>&1 || bash "$root/scripts/install-deps.sh" ripgrep

# The collection for a size, made once and kept under /tmp between runs.
collection() {
    local keywords=$1 dir extra=()
    dir="/tmp/korvani-bench-$keywords"
    [[ $keywords -ge 1000000 ]] && extra=(--notes 200000)
    if [[ ! -f "$dir/.complete" ]]; then
        echo "Making the $keywords-keyword collection in $dir ..." >&2
        "$maker" "$dir" --keywords "$keywords" "${extra[@]}" --seed 1 --plant "$word=115" \
            --force >&2
        touch "$dir/.complete"
    fi
    echo "$dir"
}

warm() { find "$1" -type f -exec cat {} + >/dev/null; }

# Best wall time in milliseconds of a command over $runs runs.
best_ms() {
    local best="" start end ms
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null || true  # grep exits 1 when nothing matches; that is a result too
        end=$(date +%s%N)
        ms=$(((end - start) / 1000))
        [[ -z "$best" || $ms -lt $best ]] && best=$ms
    done
    awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

dirs=()
for size in $sizes; do
    dirs+=("$(collection "$size")")
    warm "${dirs[-1]}"
done

rm -f "$build/SearchBench.out"
echo "== Benchmark programs"
for program in "$bin"/*Bench; do
    [[ -x "$program" ]] || continue
    name=$(basename "$program")
    echo "-- $name"
    if [[ "$name" == SearchBench ]]; then
        "$program" "${dirs[@]}" | tee "$build/SearchBench.out"
    else
        "$program"
    fi
done

echo
echo "== Global search for \"$word\" beside grep and ripgrep (best of $runs, warm cache)"
printf '%-28s %12s %12s %12s %10s %10s\n' collection "grep -rlF" "rg -lF" GlobalSearch ours/grep ours/rg
for dir in "${dirs[@]}"; do
    warm "$dir"
    grep_ms=$(best_ms grep -rlF "$word" "$dir")
    rg_ms=$(best_ms rg -lF "$word" "$dir")
    ours_ms=""
    if [[ -f "$build/SearchBench.out" ]]; then
        ours_ms=$(awk -v d="$dir" '$1 == "best" && $2 == d { print $3 }' "$build/SearchBench.out")
    fi
    [[ -n "$ours_ms" ]] || ours_ms=0  # SearchBench not built
    printf '%-28s %9s ms %9s ms %9s ms %10s %10s\n' "$(basename "$dir")" "$grep_ms" "$rg_ms" \
        "$ours_ms" "$(ratio "$ours_ms" "$grep_ms")" "$(ratio "$ours_ms" "$rg_ms")"
done
