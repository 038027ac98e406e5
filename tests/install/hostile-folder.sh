#!/usr/bin/env bash
# The window program as a user drives it (Xvfb, keys through xdotool) in a folder that something
# else also writes:
#   - a note edited in place elsewhere, to the same size and with its modification time put
#     back, is not overwritten at Save: the program asks, and No leaves the other text;
#   - as root, a note that is another user's link to a file of root's is never written through;
#   - an index that is a FIFO is refused at start with a box, not waited on for ever.
#
# usage: hostile-folder.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool
make_scratch
start_display
desktop_home

# 1. A note edited in place elsewhere, the same size, its modification time put back.
notes=$scratch/notes
provision "$notes"
record 1 phone >>"$notes/dbase.dat"
printf 'John 555-0142\r\n' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"
start_in edited "$notes"
view=$(open_note_at_start ph)
sleep 0.5
type_into "$view" "and Ann "
mtime=$(stat -c %y "$notes/1.dbs")
printf 'Jane 555-0199\r\n' | dd of="$notes/1.dbs" conv=notrunc status=none
touch -d "$mtime" "$notes/1.dbs"
[[ $(stat -c %y "$notes/1.dbs") == "$mtime" ]] || fail "could not put the time back"
keys "$view" ctrl+s
if ! question=$(window Warning); then
    window Information >/dev/null && fail "the edit made elsewhere was saved over"
    fail "no question at Save"
fi
keys "$question" Escape  # No: the file keeps the other program's text
sleep 0.5
[[ $(cat "$notes/1.dbs") == $'Jane 555-0199\r' ]] || fail "1.dbs is not the other program's text"
stop_last

# 2. Another user's link to a file of root's, in a folder both may write.
if [[ $(id -u) -eq 0 ]]; then
    shared=$scratch/shared
    provision "$shared"
    chmod 777 "$shared"
    printf 'root only\n' >"$scratch/private"
    chmod 644 "$scratch/private"
    record 2 photo >>"$shared/dbase.dat"
    sed -i 's/^filecount=.*/filecount=2\r/' "$shared/korvani.ini"
    setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$scratch/private" "$shared/2.dbs" ||
        fail "could not plant the link as another user"
    start_in linked "$shared"
    view=$(open_note_at_start pho)
    sleep 0.5
    type_into "$view" "written by root "
    keys "$view" ctrl+s
    window Information 2 >/dev/null && fail "the save through another user's link said it worked"
    window Error >/dev/null || fail "no error at Save through another user's link"
    [[ $(cat "$scratch/private") == 'root only' ]] || fail "written through another user's link"
    [[ -L $shared/2.dbs ]] || fail "the link was replaced"
    stop_last
fi

# 3. An index that is a FIFO: a box at start, and nothing waits on the FIFO.
fifo=$scratch/fifo
provision "$fifo"
rm "$fifo/dbase.dat"
mkfifo "$fifo/dbase.dat"
start_in fifo "$fifo"
window Error 15 >/dev/null || fail "no error box for an index that is a FIFO"
[[ -p $fifo/dbase.dat ]] || fail "the FIFO was replaced"
stop_last
echo "ok"
