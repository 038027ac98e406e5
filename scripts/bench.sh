#!/usr/bin/env bash
# Runs the benchmarks of a build and holds each figure against its anchor measured in the same
# run: ours and the anchor in turn, the order turned round each time, medians compared (never
# the best of one against the best of the other). Ends with one table of every ratio. Prints
# figures only; nothing here passes or fails on speed.
#
#   scripts/bench.sh BUILD            (make bench)
#
# KORVANI_SHARED: folder holding tools/make-collection and anchors/ (default: ../shared next to
# the repo). KORVANI_BENCH_RUNS: pairs per figure (default 10). KORVANI_BENCH_SIZES: the
# collections searched, "15000" and/or "1000000" (default both; start-up and memory always use
# the million). KORVANI_BENCH_BEFORE: another build's korvani program, timed beside this one's
# on the command-line search's start.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$root/$build"
bin="$build/bin"
runs="${KORVANI_BENCH_RUNS:-10}"
sizes="${KORVANI_BENCH_SIZES:-15000 1000000}"
words=(zorblatt qwxnothere)  # in 2,000 notes of the million (115 of the 15,000), and in none
two_cores="0,1"

if [[ ! -x "$bin/korvani" ]]; then
    echo "bench.sh: no $bin/korvani; build first (make build)" >&2
    exit 1
fi

shared="${KORVANI_SHARED:-$root/../shared}"
maker="$shared/tools/make-collection"
if [[ ! -x "$maker" ]]; then
    echo "bench.sh: make-collection not found at $maker (set KORVANI_SHARED)" >&2
    exit 1
fi

command -v rg >/dev/null 2>&1 || bash "$root/scripts/install-deps.sh" ripgrep
export KORVANI_BENCH_RUNS="$runs"

# The collection for a size, made once and kept under /tmp between runs. The words are planted
# so both sides have the same known hits, and the absent word is known to be absent.
collection() {
    local keywords=$1 dir args=()
    dir="/tmp/korvani-bench-$keywords"
    case $keywords in
        1000000) args=(--notes 200000 --plant zorblatt=2000 --plant qwxnothere=0) ;;
        1) args=() ;;
        *) args=(--plant zorblatt=115 --plant qwxnothere=0) ;;
    esac
    if [[ ! -f "$dir/.complete" ]]; then
        echo "Making the $keywords-keyword collection in $dir ..." >&2
        "$maker" "$dir" --keywords "$keywords" --seed 1 "${args[@]}" --force >&2
        touch "$dir/.complete"
    fi
    echo "$dir"
}

warm() { find "$1" -type f -exec cat {} + >/dev/null; }

# The anchors are built where they are measured, never kept in the repository.
anchors="$build/anchors"
mkdir -p "$anchors"
if [[ ! -x "$anchors/startup_sort" || "$shared/anchors/startup_sort.cpp" -nt "$anchors/startup_sort" ]]; then
    g++ -O2 -std=c++20 "$shared/anchors/startup_sort.cpp" -o "$anchors/startup_sort"
fi

million=$(collection 1000000)
empty=$(collection 1)
dirs=()
for size in $sizes; do
    dirs+=("$(collection "$size")")
done

table="$build/bench-table.tsv"
: >"$table"
pairs() { python3 "$root/scripts/bench_pairs.py" --runs "$runs" --table "$table" "$@"; }

# A search on a collection of one keyword is almost all start: the same program with the
# window program's Qt libraries loaded into it stands for one that links them.
echo "== korvani --search's start on a 1-keyword collection, beside itself with the window libraries loaded ($runs pairs, medians)"
window_libraries=$(ldd "$bin/korvani-window" | awk '/libQt6/ { print $3 }' | paste -sd:)
start_anchors=("with Qt loaded=env LD_PRELOAD=$window_libraries $bin/korvani --search ${words[1]} $empty")
if [[ -n "${KORVANI_BENCH_BEFORE:-}" ]]; then
    start_anchors+=("before=$KORVANI_BENCH_BEFORE --search ${words[1]} $empty")
fi
warm "$empty"
pairs --measure "korvani --search, 1 keyword (start)" \
    "korvani --search=$bin/korvani --search ${words[1]} $empty" "${start_anchors[@]}" \
    "grep -rlF=grep -rlF ${words[1]} $empty"

echo
echo "== korvani --search as a whole process, beside grep -rlF and rg -lF ($runs pairs, medians)"
for dir in "${dirs[@]}"; do
    warm "$dir"
    for word in "${words[@]}"; do
        echo "-- $(basename "$dir") \"$word\""
        pairs --measure "korvani --search, ${dir##*-} keywords, \"$word\"" \
            "korvani --search=$bin/korvani --search $word $dir" \
            "grep -rlF=grep -rlF $word $dir" "rg -lF=rg -lF $word $dir"
    done
done
for word in "${words[@]}"; do
    echo "-- $(basename "$million") \"$word\", all on cores $two_cores"
    taskset -c "$two_cores" python3 "$root/scripts/bench_pairs.py" --runs "$runs" --table "$table" \
        --measure "korvani --search, ${million##*-} keywords, \"$word\", 2 cores (taskset -c $two_cores)" \
        "korvani --search=$bin/korvani --search $word $million" \
        "grep -rlF=grep -rlF $word $million" "rg -lF=rg -lF $word $million"
done

word_flags=()
for word in "${words[@]}"; do word_flags+=("--word=$word"); done

echo
echo "== GlobalSearch in the program, beside rg -lF ($runs pairs, medians)"
if [[ -x "$bin/SearchBench" ]]; then
    "$bin/SearchBench" "${word_flags[@]}" --table="$table" "${dirs[@]}"
    taskset -c "$two_cores" "$bin/SearchBench" "${word_flags[@]}" --table="$table" \
        --label="2 cores (taskset -c $two_cores)" "$million"
fi

echo
echo "== Start-up and memory beside startup_sort --folded ($runs pairs, medians)"
if [[ -x "$bin/StartUpBench" ]]; then
    warm "$million"
    "$bin/StartUpBench" --anchor="$anchors/startup_sort" --empty="$empty" --table="$table" \
        "$million"
fi

echo
echo "== Type-ahead"
if [[ -x "$bin/SelectByPrefixBench" ]]; then
    "$bin/SelectByPrefixBench" --table="$table"
fi

echo
echo "== One keyword action, with its record flushed to the disk and without"
if [[ -x "$bin/KeywordActionBench" ]]; then
    # In the build folder, on the disk the collections live on (/tmp may be memory).
    "$bin/KeywordActionBench" --table="$table" "$build/keyword-action-bench"
    rm -rf "$build/keyword-action-bench"
fi

# Any other benchmark program a later change adds runs too, in its own way.
for program in "$bin"/*Bench; do
    [[ -x "$program" ]] || continue
    case $(basename "$program") in SearchBench | StartUpBench | SelectByPrefixBench | KeywordActionBench) continue ;; esac
    echo
    echo "== $(basename "$program")"
    "$program"
done

echo
echo "== Summary: ours against the anchor measured beside it, medians of $runs pairs on $(nproc) CPUs"
awk -F '\t' '
    { rows[NR] = $0; if (length($1) > w) w = length($1) }
    END {
        printf "%-*s  %18s  %-28s %18s  %7s\n", w, "measure", "ours", "anchor", "anchor", "ratio"
        for (i = 1; i <= NR; i++) {
            split(rows[i], f, "\t")
            printf "%-*s  %18s  %-28s %18s  %7s\n", w, f[1], f[2], f[3], f[4], f[5]
        }
    }' "$table"
