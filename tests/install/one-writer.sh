#!/usr/bin/env bash
# Real programs on real collections: a second start on a collection, by whatever path, mount,
# environment or user, meets the first: it brings the first to the front and ends at once
# when it can reach it, and otherwise says so and writes nothing. Another collection starts
# beside them; a holder killed with -9 leaves no lock behind; folders another user planted
# where the program talks to its second starts never switch the lock off. Nothing but the
# collection's own files appears in it.
#
# usage: one-writer.sh KORVANI
set -euo pipefail

korvani=$1
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch
at_exit umount "$scratch/mnt"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$runtime/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$scratch/a" "$scratch/b" "$scratch/mnt"
chmod 777 "$scratch/a"  # a folder shared with another user of the machine

# Whether a program holds the folder's lock, read from the kernel's table of locks rather than
# by trying it: a probe would hold the lock for a moment and could turn a start away.
held() {
    local dev inode id
    dev=$(stat -c %d "$1")
    inode=$(stat -c %i "$1")
    id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
        "$inode")
    grep -Eq "^[0-9]+: +FLOCK +ADVISORY +WRITE +[0-9]+ +$id " /proc/locks
}

wait_until_held() {
    for _ in $(seq 300); do
        held "$1" && return 0
        sleep 0.1
    done
    fail "no program holds the lock of $1"
}

# The holder has the lock and has written the introduction note, so it writes nothing more at
# its start that a refused second start could be blamed for.
wait_until_started() {
    wait_until_held "$1"
    for _ in $(seq 300); do
        [[ -e $1/0.dbs ]] && return 0
        sleep 0.1
    done
    fail "the program holding $1 never wrote its introduction note"
}

start() {  # start NAME FOLDER [COMMAND PREFIX...]: in the background, its pid in $last
    local name=$1 dir=$2
    shift 2
    (cd "$dir" && exec "$@" "$korvani") >"$logs/$name.log" 2>&1 &
    last=$!
    pids+=("$last")
}

# answered NAME FOLDER [COMMAND PREFIX...]: the start is answered by the first and ends
# without a box.
answered() {
    local name=$1 dir=$2
    shift 2
    # One that could not reach the first would wait on its box until the time limit.
    (cd "$dir" && exec timeout 30 "$@" "$korvani") >"$logs/$name.log" 2>&1 ||
        fail "$name start: exit $?"
    kill -0 "$first" 2>/dev/null || fail "the first program ended after the $name start"
}

# refused NAME FOLDER [COMMAND PREFIX...]: the start cannot reach the holder, so it waits on
# its box saying the collection is open elsewhere; a second writer would have put back the
# introduction note taken away here.
refused() {
    local name=$1 dir=$2
    shift 2
    mv "$dir/0.dbs" "$scratch/0.dbs.kept"
    start "$name" "$dir" "$@"
    sleep 2
    kill -0 "$last" 2>/dev/null || fail "the $name start ended without waiting on its box"
    [[ ! -e $dir/0.dbs ]] || fail "the $name start wrote into $dir"
    kill -KILL "$last"
    wait "$last" 2>/dev/null || true
    mv "$scratch/0.dbs.kept" "$dir/0.dbs"
}

start first "$scratch/a"
first=$last
wait_until_started "$scratch/a"

# Every way of reaching the same folder reaches the first program.
answered second "$scratch/a"
ln -s "$scratch/a" "$scratch/link"
answered through-a-link "$scratch/link/"
mv "$scratch/a" "$scratch/renamed"
answered renamed "$scratch/renamed"
mv "$scratch/renamed" "$scratch/a"
if unshare -m --propagation private mount --bind "$scratch/a" "$scratch/mnt" 2>/dev/null; then
    # The mount lives as long as the namespace the start runs in.
    # shellcheck disable=SC2016 # expanded by the inner shell
    answered bind-mount "$scratch" unshare -m --propagation private \
        bash -c 'mount --bind "$0" "$1" && cd "$1" && exec "$2"' "$scratch/a" "$scratch/mnt"
else
    echo "skipped: no mount namespace to be had here, so no bind mount was tried"
fi

# Another environment or another user cannot reach it, but keeps out all the same.
mkdir -m 700 "$runtime/run2"
refused other-runtime "$scratch/a" env XDG_RUNTIME_DIR="$runtime/run2"
mkdir -m 1777 "$runtime/tmp"
refused no-runtime "$scratch/a" env -u XDG_RUNTIME_DIR TMPDIR="$runtime/tmp"
if [[ $(id -u) == 0 ]]; then
    mkdir -m 700 "$runtime/run-nobody" "$runtime/home-nobody"
    chown 65534:65534 "$runtime/run-nobody" "$runtime/home-nobody"
    refused other-user "$scratch/a" setpriv --reuid=65534 --regid=65534 --clear-groups \
        env XDG_RUNTIME_DIR="$runtime/run-nobody" HOME="$runtime/home-nobody"
else
    echo "skipped: not root, so no second user was tried"
fi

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
first=$last
wait_until_held "$scratch/a"
kill -KILL "$first"
wait "$first" 2>/dev/null || true

# Folders another user planted where the channel would go: the lock is taken all the same.
if [[ $(id -u) == 0 ]]; then
    mkdir -m 1777 "$runtime/shared-tmp"
    mkdir -m 700 "$runtime/shared-tmp/korvani-0" "$runtime/theirs"
    chown 65534:65534 "$runtime/shared-tmp/korvani-0" "$runtime/theirs"
    for planted in "env -u XDG_RUNTIME_DIR TMPDIR=$runtime/shared-tmp" \
        "env XDG_RUNTIME_DIR=$runtime/theirs"; do
        rm "$scratch/a/0.dbs"
        # shellcheck disable=SC2086 # the words of the environment, on purpose
        start planted "$scratch/a" $planted
        first=$last
        wait_until_started "$scratch/a"
        # shellcheck disable=SC2086
        refused planted-second "$scratch/a" $planted
        kill -KILL "$first"
        wait "$first" 2>/dev/null || true
    done
fi

for dir in a b; do
    listing=$(cd "$scratch/$dir" && ls -A | sort | tr '\n' ' ')
    [[ $listing == "0.dbs dbase.dat korvani.ini " ]] || fail "$dir holds: $listing"
done
echo "one writer per collection: ok"
