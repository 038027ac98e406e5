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
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool strace
make_scratch

# Root cannot be kept out of a folder: the user is then a plain one.
user=()
if [[ $(id -u) -eq 0 ]]; then
    user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
as_user() { "${user[@]}" "$@"; }

start_display
desktop_home
mkdir -p "$XDG_STATE_HOME"
notes=$scratch/notes
mkdir -p "$notes"
[[ ${#user[@]} -eq 0 ]] || chown 65534:65534 "$HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR" "$notes"

provision "$notes" "${user[@]}"
record 1 phone | as_user tee -a "$notes/dbase.dat" >/dev/null
printf 'John 555-0142\r\n' | as_user tee "$notes/1.dbs" >/dev/null
as_user sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"
chmod 555 "$notes"  # the note may be written, no file made beside it

# The save is killed as its write into the note begins.
start_in killed "$notes" "${user[@]}" strace -f -qq -o /dev/null -e trace=fallocate \
    -e inject=fallocate:signal=SIGKILL
view=$(open_note_at_start ph)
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

start_in again "$notes" "${user[@]}"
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
