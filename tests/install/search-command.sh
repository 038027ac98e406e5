#!/usr/bin/env bash
# korvani --search WORD [DIRECTORY] run for real: hits in catalogue order on standard output,
# exit 0 with hits, 1 without or with no collection, 2 on an error with its message on standard
# error; the collection is only read (no file created, changed or touched, no lock taken).
#
# usage: search-command.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# record NOTE KEYWORD: one index record (little-endian note number, length, 32 keyword bytes)
record() {
    local n=$1 k=$2
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o\\%03o' $((n & 255)) $((n >> 8 & 255)) \
        $((n >> 16 & 255)) $((n >> 24 & 255)) ${#k})"
    printf '%s' "$k"
    head -c $((32 - ${#k})) /dev/zero
}

export HOME=$scratch/home
export XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" -m 700 "$XDG_RUNTIME_DIR"
c=$scratch/collection
data=$scratch/data
mkdir -p "$c" "$data"
# The index lives in the data folder the settings name; notes in the collection folder.
printf '[defaults]\r\ndatadir=%s\r\nfilecount=4\r\n' "$data" >"$c/korvani.ini"
{
    record 1 "phone"
    record 2 "xmasSusan"
    record 0 "xxxxx"
    record 3 "Xmas list"
    record 2 "presents"
    record 1 "Maxwell"
} >"$data/dbase.dat"
printf 'Maxwell 555-1234\r\nbuy xmas cards\r\n' >"$c/1.dbs"
printf 'a scarf\r\n' >"$c/2.dbs"
printf 'XMAS\r\nand a\r\nline\r\n' >"$c/3.dbs"
# The catalogue is in sorted order: Maxwell, phone, presents, Xmas list, xmasSusan.

snapshot() { find "$c" "$data" "$HOME" -printf '%p %s %T@ %m\n' | sort; }
before=$(snapshot)

# search NAME ARGS...: the program's status in $status, its output in NAME.out and NAME.err
search() {
    local name=$1
    shift
    status=0
    timeout 20 "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
}
expect() {  # NAME STATUS EXPECTED_OUTPUT
    ((status == $2)) || { cat "$scratch/$1.err" >&2; fail "$1: status $status, not $2"; }
    [[ "$(cat "$scratch/$1.out")" == "$3" ]] ||
        { cat -A "$scratch/$1.out" >&2; fail "$1: not the expected hits"; }
}

# Keywords that begin with the word and notes that contain it, byte-exact and case-sensitive.
search xmas --search xmas "$c"
expect xmas 0 $'Maxwell\t1.dbs\nphone\t1.dbs\nxmasSusan\t2.dbs'
[[ ! -s "$scratch/xmas.err" ]] || fail "xmas: wrote to standard error"
search Maxwell --search Maxwell "$c"
expect Maxwell 0 $'Maxwell\t1.dbs\nphone\t1.dbs'
# A line break in a note is CR LF, and a word can hold one.
search lines --search $'a\r\nline' "$c"
expect lines 0 $'Xmas list\t3.dbs'
search lf --search $'a\nline' "$c"
expect lf 1 ''

# From inside the collection, named ".", with a word that looks like an option.
cd "$c"
search dash --search -1234 .
cd "$scratch"
expect dash 0 $'Maxwell\t1.dbs\nphone\t1.dbs'

# No hits: nothing printed, status 1.
search none --search qwxnothere "$c"
expect none 1 ''
[[ ! -s "$scratch/none.err" ]] || fail "none: wrote to standard error"

# In catalogue order, which is the sorted one, not the index file's.
search order --search "a s" "$c"
expect order 0 $'presents\t2.dbs\nxmasSusan\t2.dbs'

[[ "$(snapshot)" == "$before" ]] || fail "a search changed the collection"

# A note that cannot be read stops the search there: earlier hits printed, message, status 2.
mv "$c/2.dbs" "$scratch/2.dbs.away"
search broken --search a "$c"
expect broken 2 $'Maxwell\t1.dbs\nphone\t1.dbs'
grep -Fq "korvani: Cannot open file" "$scratch/broken.err" ||
    { cat "$scratch/broken.err" >&2; fail "broken: no load message on standard error"; }
mv "$scratch/2.dbs.away" "$c/2.dbs"

# A folder without an index is no collection: status 1, and nothing is provisioned there.
empty=$scratch/empty
mkdir "$empty"
search empty --search xmas "$empty"
expect empty 1 ''
grep -Fq "no collection here" "$scratch/empty.err" || fail "empty: no message"
[[ -z "$(ls -A "$empty")" ]] || fail "empty: a search provisioned $(ls -A "$empty")"
search missing --search xmas "$scratch/nowhere"
expect missing 1 ''
[[ ! -e "$scratch/nowhere" ]] || fail "missing: a search created the directory"
# Without DIRECTORY the default collection is only looked at, never made.
search home --search xmas
expect home 1 ''
[[ -z "$(ls -A "$HOME")" ]] || fail "home: a search wrote to HOME"

# An index that cannot be read is an error, not an empty collection.
chmod 000 "$data/dbase.dat"
if ! head -c1 "$data/dbase.dat" >/dev/null 2>&1; then
    search unreadable --search xmas "$c"
    expect unreadable 2 ''
    grep -Fq "korvani: " "$scratch/unreadable.err" || fail "unreadable: no message"
fi
chmod 644 "$data/dbase.dat"

# A command line without the word is a usage error.
search noword --search
((status == 2)) || fail "--search without a word: status $status, not 2"

echo "korvani --search: hits in catalogue order, exit codes, nothing written"
