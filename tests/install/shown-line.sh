#!/usr/bin/env bash
# The window program tells a launcher that times it when its main window is up: with
# KORVANI_SHOWN_FD naming a descriptor, it writes one line there once the window is shown and
# closes it while it goes on running, ends on SIGTERM as ever, and a start on an existing
# collection changes nothing in it.
#
# usage: shown-line.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

window=$1
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

export QT_QPA_PLATFORM=offscreen
export HOME=$scratch/home
export XDG_RUNTIME_DIR=$runtime/run
export XDG_STATE_HOME=$scratch/state
mkdir -p "$HOME" "$scratch/notes"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# start: the program on the collection, its descriptor 7 a fifo read here on 8.
start() {
    rm -f "$scratch/shown"
    mkfifo "$scratch/shown"
    (KORVANI_SHOWN_FD=7 exec "$window" "$scratch/notes" 7>"$scratch/shown") \
        >"$logs/window.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    exec 8<"$scratch/shown"
}

# shown: its one line comes, then the end of the stream while the program still runs.
shown() {
    local line status=0
    read -r -t 60 -u 8 line || fail "no line from the window program ($1)"
    [[ $line == shown ]] || fail "the line was \"$line\" ($1)"
    read -r -t 60 -u 8 line || status=$?
    ((status == 1)) || fail "the descriptor was not closed after the line ($1, read $status)"
    kill -0 "$pid" 2>/dev/null || fail "the window program ended after its line ($1)"
    exec 8<&-
}

ends_on_sigterm() {
    local status=0
    kill -TERM "$pid"
    wait "$pid" || status=$?
    pids=()
    ((status == 143)) || fail "SIGTERM ended the window program with status $status ($1)"
}

# The first start makes the collection; the line comes once it is made and shown.
start
shown "first start"
ends_on_sigterm "first start"
[[ -f $scratch/notes/dbase.dat ]] || fail "the first start made no collection"

state() { (cd "$scratch/notes" && stat -c "%y %n" . && ls -lA --time-style=full-iso && sha256sum -- *); }
before=$(state)
start
shown "second start"
ends_on_sigterm "second start"
after=$(state)
[[ $after == "$before" ]] || { diff <(echo "$before") <(echo "$after") >&2; fail "a start on the existing collection changed it"; }
echo "ok"
