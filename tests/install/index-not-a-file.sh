#!/usr/bin/env bash
# korvani --search on a collection whose index is a FIFO or a device: the search ends at once
# with the refusal on standard error and status 2; it neither waits for a writer to open the
# FIFO nor reads a device as an empty index.
#
# usage: index-not-a-file.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

export HOME=$scratch/home
export XDG_RUNTIME_DIR=$runtime/run
mkdir -p "$HOME" -m 700 "$XDG_RUNTIME_DIR"
c=$scratch/collection
mkdir -p "$c"
printf '[defaults]\r\ndatadir=%s\r\nfilecount=1\r\n' "$c" >"$c/korvani.ini"
printf 'phone 555-1234\r\n' >"$c/1.dbs"

# refused KIND: searches the collection and expects the index refused
refused() {
    local status=0
    timeout 10 "$program" --search phone "$c" >"$scratch/$1.out" 2>"$scratch/$1.err" ||
        status=$?
    ((status != 124)) || fail "$1: the search was still waiting after 10 seconds"
    ((status == 2)) || { cat "$scratch/$1.err" >&2; fail "$1: status $status, not 2"; }
    [[ ! -s "$scratch/$1.out" ]] || fail "$1: printed hits"
    grep -Fxq "korvani: $c/dbase.dat: File access denied" "$scratch/$1.err" ||
        { cat "$scratch/$1.err" >&2; fail "$1: not the refusal"; }
}

mkfifo "$c/dbase.dat"
refused fifo
[[ -p "$c/dbase.dat" ]] || fail "fifo: the FIFO is gone"

rm "$c/dbase.dat"
ln -s /dev/zero "$c/dbase.dat"
refused device

echo "korvani --search: an index that is a FIFO or a device is refused at once"
