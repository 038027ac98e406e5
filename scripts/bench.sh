#!/usr/bin/env bash
# Runs the benchmarks of a build and holds each figure against its anchor measured in the same
# run: ours and the anchor in turn, the order turned round each time, medians compared (never
# the best of one against the best of the other). Ends with one table of every ratio. Prints
# figures only; nothing here passes or fails on speed.
#
#   scripts/bench.sh BUILD            (make bench)
#
# Everything it uses is built with the program: the collections are made by make-collection,
# and the floors (StartUpSortFloor, ReadFloor) are programs of bench/floors. KORVANI_BENCH_RUNS:
# pairs per figure (default 10). KORVANI_BENCH_SIZES: the collections searched, by keywords:
# "15000", "100000" and/or "1000000" (default all three; the million is searched with 200,000
# notes and with make-collection's own count, on all cores and on two). Start-up, memory and
# the launch of the window program always use both millions.
# KORVANI_BENCH_BEFORE: another build's korvani program, timed beside this one's on the
# command-line search's start.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$root/$build"
bin="$build/bin"
runs="${KORVANI_BENCH_RUNS:-10}"
sizes="${KORVANI_BENCH_SIZES:-15000 100000 1000000}"
words=(zorblatt qwxnothere)  # in 2,000 notes of the 200,000-note million (115 of the others), and in none
two_cores="0,1"

if [[ ! -x "$bin/korvani" ]]; then
    echo "bench.sh: no $bin/korvani; build first (make build)" >&2
    exit 1
fi

maker="$bin/make-collection"
for program in "$maker" "$bin/StartUpSortFloor" "$bin/ReadFloor"; do
    if [[ ! -x "$program" ]]; then
        echo "bench.sh: no $program; build first (make build)" >&2
        exit 1
    fi
done

command -v rg >/dev/null 2>&1 || bash "$root/scripts/install-deps.sh" ripgrep
export KORVANI_BENCH_RUNS="$runs"

# The collection of KEYWORDS, made once and kept under /tmp between runs: with make-collection's
# own note count (about a note to 1.3 keywords, as collections people keep have), or with
# "200000" after it the million with 200,000 notes the figures were first taken on. The words
# are planted so both sides have the same known hits, and the absent word is known to be absent.
# The marker holds the arguments it was made with; a changed generator makes it again.
collection() {
    local keywords=$1 notes=${2:-} dir args=(--plant zorblatt=115 --plant qwxnothere=0)
    dir="/tmp/korvani-collection-$keywords"
    if [[ $keywords == 1000000 && $notes == 200000 ]]; then
        args=(--notes 200000 --plant zorblatt=2000 --plant qwxnothere=0)
        dir+="-$notes"
    elif [[ -n $notes ]]; then
        echo "bench.sh: no collection of $keywords keywords and $notes notes" >&2
        exit 1
    elif ((keywords == 1)); then
        args=()
    fi
    args=(--keywords "$keywords" --seed 1 "${args[@]}")
    if [[ ! -f "$dir/.complete" || "$maker" -nt "$dir/.complete" ||
        $(cat "$dir/.complete") != "${args[*]}" ]]; then
        echo "Making the $keywords-keyword collection in $dir ..." >&2
        rm -f "$dir/.complete"
        "$maker" "$dir" "${args[@]}" --force >&2
        echo "${args[*]}" >"$dir/.complete"
    fi
    echo "$dir"
}

warm() { find "$1" -type f -exec cat {} + >/dev/null; }

# What a collection is, for every figure taken on it: "15000 keywords, 11538 notes".
about() {
    local name notes
    name=$(basename "$1")
    name=${name#korvani-collection-}
    notes=$(sed -n 's/^filecount=\([0-9]*\).*/\1/p' "$1/korvani.ini")
    echo "${name%%-*} keywords, ${notes:-?} notes"
}

# Small stand-ins for other programs, made here for this run.
anchors="$build/anchors"
mkdir -p "$anchors"

million=$(collection 1000000 200000)
million_default=$(collection 1000000)
millions=("$million" "$million_default")
empty=$(collection 1)
dirs=()
for size in $sizes; do
    [[ $size == 1000000 ]] && dirs+=("$million")
    dirs+=("$(collection "$size")")
done
# The million's figures on two cores come with the million's searches.
two_core_dirs=()
[[ " $sizes " == *" 1000000 "* ]] && two_core_dirs=("${millions[@]}")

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
        echo "-- $(basename "$dir") ($(about "$dir")) \"$word\""
        pairs --measure "korvani --search, $(about "$dir"), \"$word\"" \
            "korvani --search=$bin/korvani --search $word $dir" \
            "grep -rlF=grep -rlF $word $dir" "rg -lF=rg -lF $word $dir"
    done
done
for dir in "${two_core_dirs[@]}"; do
    warm "$dir"
    for word in "${words[@]}"; do
        echo "-- $(basename "$dir") ($(about "$dir")) \"$word\", all on cores $two_cores"
        taskset -c "$two_cores" python3 "$root/scripts/bench_pairs.py" --runs "$runs" \
            --table "$table" \
            --measure "korvani --search, $(about "$dir"), \"$word\", 2 cores (taskset -c $two_cores)" \
            "korvani --search=$bin/korvani --search $word $dir" \
            "grep -rlF=grep -rlF $word $dir" "rg -lF=rg -lF $word $dir"
    done
done

word_flags=()
for word in "${words[@]}"; do word_flags+=("--word=$word"); done

echo
echo "== GlobalSearch in the program, beside rg -lF and the read floor ($runs pairs, medians)"
if [[ -x "$bin/SearchBench" ]]; then
    for dir in "${dirs[@]}"; do
        "$bin/SearchBench" "${word_flags[@]}" --floor="$bin/ReadFloor" --table="$table" \
            --about="$(about "$dir")" "$dir"
    done
    for dir in "${two_core_dirs[@]}"; do
        taskset -c "$two_cores" "$bin/SearchBench" "${word_flags[@]}" --floor="$bin/ReadFloor" \
            --table="$table" --about="$(about "$dir")" --label="2 cores (taskset -c $two_cores)" "$dir"
    done
fi

echo
echo "== Start-up and memory beside StartUpSortFloor ($runs pairs, medians)"
if [[ -x "$bin/StartUpBench" ]]; then
    for dir in "${millions[@]}"; do
        warm "$dir"
        "$bin/StartUpBench" --anchor="$bin/StartUpSortFloor" --empty="$empty" --table="$table" \
            --about="$(about "$dir")" "$dir"
    done
fi

# The million of 200,000 notes again with Cyrillic letters, in Windows-1251 and in UTF-8: the
# same start-up and GlobalSearch figures, to set beside the Windows-1252 ones above.
recoded() {  # recoded CODEPAGE: the million's copy in that code page, made once per million
    local dir="$million-cp$1"
    if [[ ! -f "$dir/.complete" || "$million/.complete" -nt "$dir/.complete" ]]; then
        echo "Recoding $million into $dir ..." >&2
        rm -rf "$dir"
        python3 "$root/scripts/recode-collection.py" "$million" "$dir" "$1"
        touch "$dir/.complete"
    fi
    echo "$dir"
}
echo
echo "== Start-up and GlobalSearch of the million in Windows-1251 and UTF-8 ($runs pairs, medians)"
if [[ -x "$bin/StartUpBench" && -x "$bin/SearchBench" ]]; then
    for codepage in 1251 65001; do
        dir=$(recoded "$codepage")
        # The words in the collection's own bytes, as the program searches for them.
        recoded_flags=()
        for word in $(python3 "$root/scripts/recode-collection.py" --words "$codepage" "${words[@]}"); do
            recoded_flags+=("--word=$word")
        done
        name="Windows-$codepage"
        [[ $codepage == 65001 ]] && name="UTF-8"
        warm "$dir"
        "$bin/StartUpBench" --anchor="$bin/StartUpSortFloor" --empty="$empty" --table="$table" \
            --about="$(about "$dir"), $name" "$dir"
        # rg takes no pattern that is not UTF-8: Windows-1251 is held against grep -r.
        search_anchor=()
        if [[ $codepage != 65001 ]]; then
            printf '#!/bin/sh\nexec grep -r "$@"\n' >"$anchors/grep-r"
            chmod +x "$anchors/grep-r"
            search_anchor=(--anchor="$anchors/grep-r")
        fi
        "$bin/SearchBench" "${recoded_flags[@]}" "${search_anchor[@]}" --table="$table" \
            --about="$(about "$dir"), $name" "$dir"
    done
fi

echo
echo "== The window program from its start until its main window is shown, beside StartUpSortFloor as a whole process ($runs pairs, medians)"
if [[ -x "$bin/LaunchBench" ]]; then
    for dir in "${millions[@]}"; do
        warm "$dir"
        "$bin/LaunchBench" --window="$bin/korvani-window" --anchor="$bin/StartUpSortFloor" \
            --table="$table" --label="$(about "$dir")" "$dir"
    done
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
    case $(basename "$program") in
        SearchBench | StartUpBench | LaunchBench | SelectByPrefixBench | KeywordActionBench) continue ;;
    esac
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
