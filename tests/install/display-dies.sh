#!/usr/bin/env bash
# Nothing typed is lost when the display goes: text typed into a note, the X server killed
# 0.3 s after the last key, and the window program's next start on a new display offers all of
# it back; Yes and Save put it in the note.
#
# usage: display-dies.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool
make_scratch
desktop_home

start_display
notes=$scratch/notes
provision "$notes"
record 1 phone >>"$notes/dbase.dat"
printf 'John 555-0142' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"

start_in typed "$notes"
pid=${pids[-1]}
view=$(open_note_at_start ph)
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
unset 'pids[-1]'
[[ $(cat "$notes/1.dbs") == 'John 555-0142' ]] || fail "the note changed without a save"

# The next start, on a new display: the offer, Yes, then Save.
start_display
start_in again "$notes"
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
