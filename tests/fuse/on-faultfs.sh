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
for tool in Xvfb xdotool fusermount3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is needed (make test installs it)"; exit 77; }
done
# As the runs on gocryptfs: skipped with the reason, but in CI a failure unless FUSE is optional.
not_done() {
    echo "faultfs runs not done: $*"
    [[ ${CI:-} == true && ${KORVANI_FUSE_OPTIONAL:-} != 1 ]] && exit 1
    exit 77
}
{ : <>/dev/fuse; } 2>/dev/null || not_done "/dev/fuse cannot be opened by $(id -un)"

scratch=$(mktemp -d)
chmod 755 "$scratch"
pids=()
fs_pid=
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        # The display last, asked to end, so it takes its lock and socket with it.
        kill "-$( ((i == 0)) && echo TERM || echo KILL)" "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if mountpoint -q "$scratch/notes" 2>/dev/null; then
        fusermount3 -uz "$scratch/notes" 2>/dev/null || umount -l "$scratch/notes" 2>/dev/null || true
    fi
    if [[ -n $fs_pid ]]; then
        kill -KILL "$fs_pid" 2>/dev/null || true
        wait "$fs_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fail() {
    echo "FAIL: $*" >&2
    [[ -f $scratch/backing/1.dbs ]] && { echo "--- 1.dbs on disk:" >&2; cat -A "$scratch/backing/1.dbs" >&2; }
    for log in "$scratch"/*.log; do
        [[ -s $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# The notes live in backing; the programs see them through faultfs on notes.
backing=$scratch/backing
notes=$scratch/notes
faults=$scratch/faults
mkdir "$backing" "$notes"
: >"$faults"
"$faultfs" -f --control="$faults" "$backing" "$notes" >"$scratch/faultfs.log" 2>&1 &
fs_pid=$!
for _ in $(seq 100); do
    mountpoint -q "$notes" && break
    kill -0 "$fs_pid" 2>/dev/null || { fs_pid=; not_done "$(tr '\n' ' ' <"$scratch/faultfs.log")"; }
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

# One index record: note number (int32, little-endian), length byte, 32 keyword bytes.
record() {
    local note=$1 keyword=$2 i
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((note & 255)) $((note >> 8 & 255)) \
        $((note >> 16 & 255)) $((note >> 24 & 255)))"
    printf "$(printf '\\x%02x' ${#keyword})%s" "$keyword"
    for ((i = ${#keyword}; i < 32; i++)); do printf '\x00'; done
}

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
    2>"$scratch/search.log" || status=$?
((status == 0)) || fail "korvani --search on faultfs: status $status"
[[ $(cat "$scratch/search.out") == "$expected" ]] ||
    { diff <(echo "$expected") "$scratch/search.out" >&2; fail "korvani --search on faultfs: not the hits on disk"; }
rm "$backing"/*
faults

# --- the window program on a file system whose close fails -----------------------------------
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
up=
for _ in $(seq 100); do
    if [[ $(cat "$scratch/display") == *[0-9] ]]; then
        DISPLAY=":$(cat "$scratch/display")"
        export DISPLAY QT_QPA_PLATFORM=xcb
        xdotool getmouselocation >/dev/null 2>&1 && { up=1; break; }
    fi
    sleep 0.1
done
[[ -n $up ]] || fail "Xvfb did not start"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_STATE_HOME=$scratch/state
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The id of a window whose title is exactly $1, waiting at most $2 seconds (default 10).
window() {
    local id _
    for _ in $(seq $((${2:-10} * 10))); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
keys() {
    local id=$1
    shift
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --delay 60 "$@"
}
type_into() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool type --delay 60 "$2"
}
start() {
    (cd "$notes" && exec "$program") >"$scratch/$1.log" 2>&1 &
    pids+=($!)
}
stop_last() {
    kill -KILL "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}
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

start provision
window 'Korvani 1\.1' >/dev/null || fail "no first start on faultfs"
stop_last
record 1 phone >>"$notes/dbase.dat"
printf 'John 555-0142\r\n' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"

faults 'fail-close=1.dbs'
start failing-close
main=$(window 'Korvani 1\.1') || fail "no main window"
sleep 0.5
type_into "$main" ph
keys "$main" Return
view=$(window 'View Note') || fail "no note window"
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
