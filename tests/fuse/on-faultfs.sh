#!/usr/bin/env bash
# The programs on faultfs, a FUSE file system that misbehaves on request as network and FUSE
# file systems may:
#   - every read of a note answers at most 1,000 bytes: korvani --search gives exactly the hits
#     it gives on the disk, for notes whose word lies past the first read and notes of a page;
#   - the close of a note's file reports an error after all its text arrived: the window
#     program's Save says "Data Saved", and a second edit and Save after it is saved without
#     asking whether another program changed the note;
#   - the close fails and the text is lost: Save says it failed.
#
# usage: on-faultfs.sh FAULTFS KORVANI KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

faultfs=$1
korvani=$2
program=$3
# shellcheck source=../install/lib/common.sh
source "$(dirname "$0")/../install/lib/common.sh"
needs Xvfb xdotool fusermount3
# As the runs on gocryptfs: skipped with the reason, but in CI a failure unless FUSE is optional.
not_done() {
    echo "faultfs runs not done: $*"
    [[ ${CI:-} == true && ${KORVANI_FUSE_OPTIONAL:-} != 1 ]] && exit 1
    exit 77
}
{ : <>/dev/fuse; } 2>/dev/null || not_done "/dev/fuse cannot be opened by $(id -un)"

make_scratch
on_fail() {
    [[ -f $backing/1.dbs ]] && { echo "--- 1.dbs on disk:"; cat -A "$backing/1.dbs"; }
}

# The notes live in backing; the programs see them through faultfs on notes.
backing=$scratch/backing
notes=$scratch/notes
faults=$scratch/faults
mkdir "$backing" "$notes"
: >"$faults"
"$faultfs" -f --control="$faults" "$backing" "$notes" >"$logs/faultfs.log" 2>&1 &
fs_pid=$!
# The file system goes after the programs on it, taken down lazily so nothing open keeps it.
unmount() {
    if mountpoint -q "$notes" 2>/dev/null; then
        fusermount3 -uz "$notes" 2>/dev/null || umount -l "$notes" 2>/dev/null || true
    fi
    if [[ -n $fs_pid ]]; then
        kill -KILL "$fs_pid" 2>/dev/null || true
        wait "$fs_pid" 2>/dev/null || true
    fi
}
at_exit unmount
for _ in $(seq 100); do
    mountpoint -q "$notes" && break
    kill -0 "$fs_pid" 2>/dev/null || { fs_pid=; not_done "$(tr '\n' ' ' <"$logs/faultfs.log")"; }
    sleep 0.1
done
mountpoint -q "$notes" || fail "faultfs did not mount"
# faults KEY=VALUE...: the faults from now on (faultfs reads the file again when it changes).
faults() {
    printf '%s\n' "$@" >"$faults.new"
    touch -d "@$((EPOCHSECONDS + ++changes))" "$faults.new"  # a new time, however quick
    mv "$faults.new" "$faults"
}
changes=0

# --- korvani --search with reads of at most 1,000 bytes ----------------------------------------
# Notes of every size around the read's and the page's, each ending in its word.
printf '[defaults]\r\ndatadir=%s\r\nfilecount=12\r\n' "$notes" >"$backing/korvani.ini"
n=0
for size in 999 1000 1001 1007 2500 4095 4096 4097 8192 12000 32758; do
    n=$((n + 1))
    word=needle
    ((n % 3 == 0)) && word=nettle
    { head -c $((size - 6)) /dev/zero | tr '\0' x; printf '%s' "$word"; } >"$backing/$n.dbs"
    record "$n" "note$((100 + n))"
done >"$backing/dbase.dat"
faults max-read=1000 'short-reads=*.dbs'
head -c 3000 /dev/zero >"$backing/probe.dbs"
[[ $(dd if="$notes/probe.dbs" bs=4096 count=1 status=none | wc -c) == 1000 ]] ||
    fail "faultfs does not read short"
rm "$backing/probe.dbs"
expected=$'note101\t1.dbs\nnote102\t2.dbs\nnote104\t4.dbs\nnote105\t5.dbs\nnote107\t7.dbs\nnote108\t8.dbs\nnote110\t10.dbs\nnote111\t11.dbs'
status=0
HOME=$scratch timeout 20 "$korvani" --search needle "$notes" >"$scratch/search.out" \
    2>"$logs/search.log" || status=$?
((status == 0)) || fail "korvani --search on faultfs: status $status"
[[ $(cat "$scratch/search.out") == "$expected" ]] ||
    { diff <(echo "$expected") "$scratch/search.out" >&2; fail "korvani --search on faultfs: not the hits on disk"; }
rm "$backing"/*
faults

# --- the window program on a file system whose close fails -----------------------------------
start_display
desktop_home

# Save in the note window $1: the box it answers with must be $2 (and no other box comes).
save_told() {
    local box
    keys "$1" ctrl+s
    for _ in $(seq 100); do
        for title in Information Error Warning; do
            box=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
            if [[ -n $box ]]; then
                [[ $title == "$2" ]] || fail "$3: a box \"$title\" came, not \"$2\""
                keys "$box" Return
                sleep 0.5
                return 0
            fi
        done
        sleep 0.1
    done
    fail "$3: no box at Save"
}

provision "$notes"
record 1 phone >>"$notes/dbase.dat"
printf 'John 555-0142\r\n' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"

faults 'fail-close=1.dbs'
start_in failing-close "$notes"
view=$(open_note_at_start ph)
sleep 0.5
type_into "$view" "and Ann "
save_told "$view" Information "the save whose close failed after the text arrived"
grep -Fq 'and Ann John 555-0142' "$backing/1.dbs" || fail "the first save is not on disk"
# Our own save is no change by another program.
type_into "$view" "and Bob "
save_told "$view" Information "the second save"
grep -Fq 'and Ann and Bob John 555-0142' "$backing/1.dbs" || fail "the second save is not on disk"

# The close fails and the text never arrived: the save failed, and says so.
faults 'lose-close=1.dbs'
type_into "$view" "and Carl "
save_told "$view" Error "the save whose text was lost"
stop_last
echo "ok"
