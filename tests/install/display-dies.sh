#!/usr/bin/env bash
# Nothing typed is lost when the display goes: text typed into a note, the X server killed
# 0.3 s after the last key, and the window program's next start on a new display offers all of
# it back; Yes and Save put it in the note.
#
# usage: display-dies.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "SKIP: Xvfb and xdotool are needed (make test installs them)"
    exit 77
fi

scratch=$(mktemp -d)
chmod 755 "$scratch"
pid=
display_pid=
cleanup() {
    [[ -n $pid ]] && { kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    stop_display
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
source "$(dirname "$0")/display.sh"

export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run XDG_STATE_HOME=$scratch/state
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

start() {  # start NAME: the program on the collection, logging to NAME.log
    (cd "$notes" && exec "$program") >"$scratch/$1.log" 2>&1 &
    pid=$!
}

start_display
notes=$scratch/notes
mkdir "$notes"
start provision
window 'Korvani 1\.1' >/dev/null || fail "no first start"
kill -TERM "$pid"
wait "$pid" || true
record 1 phone >>"$notes/dbase.dat"
printf 'John 555-0142' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"

start typed
main=$(window 'Korvani 1\.1') || fail "no main window"
sleep 0.5
type_into "$main" ph
keys "$main" Return
view=$(window 'View Note') || fail "no note window"
sleep 0.5
keys "$view" ctrl+End
# Two seconds and more of typing, so the copy kept as it goes is behind the last keys.
typed=" and Ann 555-0199, and Mary 555-0100 who moved"
type_into "$view" "$typed"
sleep 0.3
stop_display KILL
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program outlived its display by 10 s"
wait "$pid" || true
pid=
[[ $(cat "$notes/1.dbs") == 'John 555-0142' ]] || fail "the note changed without a save"

# The next start, on a new display: the offer, Yes, then Save.
start_display
start again
offer=$(window Korvani 15) || fail "no offer of the kept text at the next start"
sleep 0.7  # a box nobody asked for takes no keys in its first half second
keys "$offer" alt+y
view=$(window 'View Note') || fail "Yes opened no note window"
sleep 0.5
keys "$view" ctrl+s
for _ in $(seq 50); do
    [[ $(cat "$notes/1.dbs") != 'John 555-0142' ]] && break
    sleep 0.1
done
[[ $(cat "$notes/1.dbs") == "John 555-0142$typed" ]] ||
    fail "the note holds \"$(cat "$notes/1.dbs")\", not all that was typed"
echo "ok"
