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
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "SKIP: Xvfb and xdotool are needed (make test installs them)"
    exit 77
fi

# Collections are made where KORVANI_TEST_COLLECTIONS says (on another file system, say);
# sockets and the runtime folder stay in the machine's own temporary folder.
scratch=$(mktemp -d -p "${KORVANI_TEST_COLLECTIONS:-${TMPDIR:-/tmp}}")
runtime=$(mktemp -d)
chmod 755 "$scratch"
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        # The display last, asked to end, so it takes its lock and socket with it.
        kill "-$( ((i == 0)) && echo TERM || echo KILL)" "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$scratch" "$runtime"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$scratch"/*.log; do
        [[ -s $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# The server picks a free display and writes its number once it is ready for programs.
# -noreset: when the last program on it ends, the display stays up for the next one.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$runtime/display" \
    >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
up=
for _ in $(seq 100); do
    if [[ $(cat "$runtime/display") == *[0-9] ]]; then
        DISPLAY=":$(cat "$runtime/display")"
        export DISPLAY QT_QPA_PLATFORM=xcb
        xdotool getmouselocation >/dev/null 2>&1 && { up=1; break; }
    fi
    sleep 0.1
done
[[ -n $up ]] || fail "Xvfb did not start"

export HOME=$scratch/home XDG_RUNTIME_DIR=$runtime/run XDG_STATE_HOME=$scratch/state
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# One index record: note number (int32, little-endian), length byte, 32 keyword bytes.
record() {
    local note=$1 keyword=$2 i
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((note & 255)) $((note >> 8 & 255)) \
        $((note >> 16 & 255)) $((note >> 24 & 255)))"
    printf "$(printf '\\x%02x' ${#keyword})%s" "$keyword"
    for ((i = ${#keyword}; i < 32; i++)); do printf '\x00'; done
}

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
# Keys to a window, which gets the focus first: there is no window manager to give it.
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
start() {  # start NAME FOLDER: the program on FOLDER, logging to NAME.log
    (cd "$2" && exec "$program") >"$scratch/$1.log" 2>&1 &
    pids+=($!)
}
stop_last() {
    kill -KILL "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}
# A collection the program made itself at its first start, in a new folder $1.
provision() {
    mkdir -p "$1"
    start provision "$1"
    window 'Korvani 1\.1' >/dev/null || fail "no first start in $1"
    stop_last
}
# Opens the note under the keyword typed in the main window; prints the note window's id.
open_note() {
    local main
    main=$(window 'Korvani 1\.1') || fail "no main window"
    sleep 0.5
    type_into "$main" "$1"
    keys "$main" Return
    window 'View Note' || fail "no note window for $1"
}

# 1. A note edited in place elsewhere, the same size, its modification time put back.
notes=$scratch/notes
provision "$notes"
record 1 phone >>"$notes/dbase.dat"
printf 'John 555-0142\r\n' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"
start edited "$notes"
view=$(open_note ph)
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
    start linked "$shared"
    view=$(open_note pho)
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
start fifo "$fifo"
window Error 15 >/dev/null || fail "no error box for an index that is a FIFO"
[[ -p $fifo/dbase.dat ]] || fail "the FIFO was replaced"
stop_last
echo "ok"
