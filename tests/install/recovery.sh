#!/usr/bin/env bash
# The real program at its start: a save in place that a kill interrupted is finished from its
# recovery copy before anything else, and the copy goes; a copy of unsaved changes is offered
# and, while the question waits, SIGTERM ends the program as before and the copy stays.
#
# usage: recovery.sh KORVANI
set -euo pipefail
export LC_ALL=C

korvani=$1
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$runtime/run
export XDG_STATE_HOME=$scratch/state
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$scratch/notes" "$XDG_STATE_HOME/korvani"
mkdir -m 700 "$XDG_STATE_HOME/korvani/recovery"
folder=$XDG_STATE_HOME/korvani/recovery

# Copies as the version before kept them, which are still read: named after the collection
# folder's device and inode and a 64-bit FNV-1a of its path.
collection=$(realpath "$scratch/notes")
fnv() {
    local s=$1 h=-3750763034362895579 i c
    for ((i = 0; i < ${#s}; i++)); do
        printf -v c '%d' "'${s:i:1}"
        h=$(((h ^ c) * 1099511628211))
    done
    printf '%x' "$h"
}
read -r dev ino < <(stat -c '%d %i' "$collection")
prefix=$(printf '%x-%x-%s-' "$dev" "$ino" "$(fnv "$collection")")

copy() {  # copy NOTE SAVING TEXT
    local text=$3
    {
        printf 'korvani recovery 1\ncollection %d\n%s\n' "${#collection}" "$collection"
        printf 'note %s\nstamp 0 0 0 0 0 0 0 0\nsaving %s\n' "$1" "$2"
        printf 'text %d\n%s' "${#text}" "$text"
    } >"$folder/$prefix$1.note"
    chmod 600 "$folder/$prefix$1.note"
}
copy 5 in-place $'kept in full\r\nsecond line\r\n'
copy 6 no $'typed and not saved\r\n'

(cd "$scratch/notes" && exec "$korvani") >"$logs/korvani.log" 2>&1 &
pid=$!
pids+=("$pid")
for _ in $(seq 100); do
    [[ -f $scratch/notes/5.dbs ]] && break
    sleep 0.1
done
cmp -s "$scratch/notes/5.dbs" <(printf 'kept in full\r\nsecond line\r\n') ||
    fail "the interrupted save was not completed byte for byte"
[[ ! -e $folder/${prefix}5.note ]] || fail "the completed save's copy is still there"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pids=()
((status == 143)) || fail "SIGTERM ended the program with status $status, not as the signal does"
[[ -f $folder/${prefix}6.note ]] || fail "the copy offered when the program was ended is gone"
[[ $(stat -c %a "$folder") == 700 ]] || fail "the recovery folder is open to others"
echo "ok"
