#!/usr/bin/env bash
# The window program as a user drives it (a virtual display, keys through xdotool), as a user
# who may write the note but not make files in its folder, so a save goes in place. The save
# is killed as its write begins, and another program writes newer text into the note. The
# next start leaves that text: it offers the kept text instead, and saving it asks first.
#
# usage: overtaken-save.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
for tool in Xvfb xdotool strace; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is needed (make test installs it)"
        exit 77
    fi
done

scratch=$(mktemp -d)
chmod 755 "$scratch"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "-$( ((i == 0)) && echo TERM || echo KILL)" "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$scratch"/*.log; do
        [[ -s $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# Root cannot be kept out of a folder: the user is then a plain one.
user=()
if [[ $(id -u) -eq 0 ]]; then
    user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
as_user() { "${user[@]}" "$@"; }

# The display picks its own number and says it on the descriptor.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do
    [[ -s $scratch/display ]] && break
    sleep 0.1
done
[[ -s $scratch/display ]] || fail "Xvfb did not say its display"
export DISPLAY=":$(head -1 "$scratch/display")" QT_QPA_PLATFORM=xcb
up=
for _ in $(seq 100); do
    if xdotool getmouselocation >/dev/null 2>&1; then up=1; break; fi
    sleep 0.1
done
[[ -n $up ]] || fail "Xvfb did not start"

export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_STATE_HOME=$scratch/state
mkdir -p "$HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
notes=$scratch/notes
mkdir -p "$notes"
[[ ${#user[@]} -eq 0 ]] || chown 65534:65534 "$HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$notes"

record() {  # note number (int32, little-endian), length byte, 32 keyword bytes
    local note=$1 keyword=$2 i
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((note & 255)) $((note >> 8 & 255)) \
        $((note >> 16 & 255)) $((note >> 24 & 255)))"
    printf "$(printf '\\x%02x' ${#keyword})%s" "$keyword"
    for ((i = ${#keyword}; i < 32; i++)); do printf '\x00'; done
}
window() {  # the id of a window titled exactly $1, waiting at most $2 seconds (default 10)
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
start() {  # start NAME COMMAND...: in the collection, as the user, logging to NAME.log
    local name=$1
    shift
    (cd "$notes" && exec "${user[@]}" "$@") >"$scratch/$name.log" 2>&1 &
    pids+=($!)
}
stop_last() {
    kill -KILL "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}
open_note() {  # the note under the keyword typed; prints the note window's id
    local main
    main=$(window 'Korvani 1\.1') || fail "no main window"
    sleep 0.5
    type_into "$main" "$1"
    keys "$main" Return
    window 'View Note' || fail "no note window for $1"
}

start provision "$program"
window 'Korvani 1\.1' >/dev/null || fail "no first start"
stop_last
record 1 phone | as_user tee -a "$notes/dbase.dat" >/dev/null
printf 'John 555-0142\r\n' | as_user tee "$notes/1.dbs" >/dev/null
as_user sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"
chmod 555 "$notes"  # the note may be written, no file made beside it

# The save is killed as its write into the note begins.
start killed strace -f -qq -o /dev/null -e trace=fallocate -e inject=fallocate:signal=SIGKILL \
    "$program"
view=$(open_note ph)
sleep 0.5
type_into "$view" "and Ann "
keys "$view" ctrl+s
for _ in $(seq 100); do
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
done
kill -0 "${pids[-1]}" 2>/dev/null && fail "the save was not killed at its write"
wait "${pids[-1]}" 2>/dev/null || true
unset 'pids[-1]'
[[ $(cat "$notes/1.dbs") == $'John 555-0142\r' ]] || fail "the note was written before the kill"
grep -rlq 'saving in-place' "$XDG_STATE_HOME/korvani/recovery" ||
    fail "no copy of the save in place was kept"

# Another program's newer text, written into the note in place.
printf 'Jane 555-0199\r\n' | as_user dd of="$notes/1.dbs" conv=notrunc status=none

start again "$program"
question=$(window Korvani 15) || {
    window Information 1 >/dev/null && fail "the interrupted save was finished over newer text"
    fail "the kept text was not offered"
}
[[ $(cat "$notes/1.dbs") == $'Jane 555-0199\r' ]] || fail "the newer text was written over"
sleep 0.7  # a box nobody asked for takes no keys in its first half second
keys "$question" Return  # Yes: the note opens with the kept text
view=$(window 'View Note') || fail "Yes did not open the note"
keys "$view" ctrl+s
warning=$(window Warning) || {
    window Information 1 >/dev/null && fail "the kept text was saved over the newer text unasked"
    fail "no question at Save"
}
[[ $(cat "$notes/1.dbs") == $'Jane 555-0199\r' ]] || fail "the note was written before the answer"
keys "$warning" alt+y  # Yes: replace (Enter would keep both)
saved=$(window Information) || fail "no word after the save"
keys "$saved" Return
grep -q 'and Ann' "$notes/1.dbs" || fail "the kept text was not saved: $(cat "$notes/1.dbs")"
echo "ok"
