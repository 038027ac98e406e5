#!/usr/bin/env bash
# Real programs on real collections: a second start on a collection brings the first to the
# front and ends at once; another collection starts beside them; a holder killed with -9
# leaves no lock behind. Nothing but the collection's own files appears in it.
#
# usage: one-writer.sh KORVANI
set -euo pipefail

korvani=$1
scratch=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill -KILL "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$scratch"/*.log; do
        [[ -f $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$scratch/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$scratch/a" "$scratch/b"

# The lock file of a collection folder, named after its device and inode.
lock_of() {
    local dev ino
    dev=$(stat -c %d "$1")
    ino=$(stat -c %i "$1")
    compgen -G "$XDG_RUNTIME_DIR/korvani/collection-$(printf %x "$dev")-$(printf %x "$ino")-*.lock" || true
}

held() {
    local lock
    lock=$(lock_of "$1")
    [[ -n $lock ]] && ! flock -n "$lock" true
}

wait_until_held() {
    for _ in $(seq 100); do
        held "$1" && return 0
        sleep 0.1
    done
    fail "no program holds the lock of $1"
}

start() {  # start NAME FOLDER: the program in the background, its pid in $last
    (cd "$2" && exec "$korvani") >"$scratch/$1.log" 2>&1 &
    last=$!
    pids+=("$last")
}

start first "$scratch/a"
first=$last
wait_until_held "$scratch/a"

# The second start on the same collection is answered by the first and ends without a box.
began=$(date +%s%N)
(cd "$scratch/a" && timeout 10 "$korvani") >"$scratch/second.log" 2>&1 || fail "second start: exit $?"
took=$((($(date +%s%N) - began) / 1000000))
((took < 3000)) || fail "second start took ${took} ms"
kill -0 "$first" 2>/dev/null || fail "the first program ended"

# Another collection starts beside it.
start third "$scratch/b"
third=$last
wait_until_held "$scratch/b"
kill -0 "$third" 2>/dev/null || fail "the program on another collection ended"

# A killed holder's lock is gone with it: the next start takes the collection.
kill -KILL "$first"
wait "$first" 2>/dev/null || true
held "$scratch/a" && fail "the lock outlived its holder"
start fourth "$scratch/a"
wait_until_held "$scratch/a"

for dir in a b; do
    listing=$(cd "$scratch/$dir" && ls -A | sort | tr '\n' ' ')
    [[ $listing == "0.dbs dbase.dat korvani.ini " ]] || fail "$dir holds: $listing"
done
echo "one writer per collection: ok (second start answered in ${took} ms)"
