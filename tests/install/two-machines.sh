#!/usr/bin/env bash
# Two machines share one collection through two Syncthing instances on the loopback interface,
# each keeping it at its own path: Alice at .../alice/Korvani, Bob at .../bob/Korvani, so the
# datadir that Alice's first start wrote into korvani.ini names a folder that is not Bob's. The
# korvani command is run as each user runs it (the window on a virtual display, driven by keys;
# `korvani --search`), one machine after the other with a sync between:
#   Alice makes "quokka"; Bob reads it, adds to its note and makes "zephyr"; Alice reads that,
#   adds to its note and sees Bob's words in "quokka".
# Then every keyword is found on both machines with the right text in its note, and no process
# of the test wrote a file outside the two synced folders.
#
# usage: two-machines.sh BIN-DIR PLUGIN-DIR
#   BIN-DIR holds korvani, korvani-window and clipboard-text; PLUGIN-DIR holds generic/.
set -euo pipefail
export LC_ALL=C

korvani=$(realpath "$1/korvani")
clipboard=$(realpath "$1/clipboard-text")
plugins=$(realpath "$2")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs syncthing curl Xvfb xdotool
make_scratch
root=$scratch
on_fail() {
    local side log
    for side in alice bob; do
        echo "--- $side's collection:"
        ls -la "$root/$side/Korvani" || true
    done
    for log in "$logs"/*.syncthing; do
        [[ -s $log ]] && { echo "--- $log"; tail -n 30 "$log"; }
    done
}

# Each machine's home, with every folder a desktop program writes to inside it.
# Its runtime folder, where sockets go, is in the machine's own temporary folder.
for side in alice bob; do
    mkdir -p "$root/$side/Korvani" "$root/$side/tmp"
    mkdir -m 700 "$runtime/$side"
done
be() {
    local home=$root/$1
    export HOME=$home XDG_RUNTIME_DIR=$runtime/$1 XDG_STATE_HOME=$home/state \
        XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
        TMPDIR=$home/tmp
}
# Every path under the test's folder and the machines' runtime folders but the test's own logs.
paths() {
    find "$root" "$runtime/alice" "$runtime/bob" -path "$logs" -prune -o -print | sort
}
paths >"$logs/before"  # before anything of the test's is started
boxes=$logs/boxes
start_display

syncthing_pair alice "$root/alice/Korvani" bob "$root/bob/Korvani"

sync_now() {
    local started=$SECONDS
    wait_until 30 "$1 to reach the other machine" synced
    echo "$1 synced in $((SECONDS - started))s"
}
# Every file of a folder with its bytes' checksum.
manifest() {
    (cd "$1" && find . -printf '%p %y %s\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k 2)
}
quokka="Quokka, written on Alice's machine."
zephyr="Zephyr, written on Bob's machine."

# Alice: the first start on her machine, and a keyword.
be alice
korvani_start "$logs/alice-first.log" -- "$HOME/Korvani"
main=$(window 'Korvani 1\.1') || fail "no first start on Alice's machine"
create_note "$main" quokka "$quokka"
quit_program "$main"
expect_boxes $'Information\tData Saved'
grep -qF "datadir=$root/alice/Korvani"$'\r' "$root/alice/Korvani/korvani.ini" ||
    fail "Alice's datadir: $(cat -A "$root/alice/Korvani/korvani.ini")"
sync_now "Alice's quokka"

# Bob, whose korvani.ini now names Alice's folder: what he does stays in his own collection
# until Syncthing carries it.
manifest "$root/alice/Korvani" >"$logs/alice.manifest"
be bob
korvani_start "$logs/bob.log" -- "$HOME/Korvani"
main=$(window 'Korvani 1\.1') || fail "no window on Bob's machine"
view=$(open_note "$main" qu)
[[ $(note_text "$view") == "$quokka" ]] || fail "Bob's quokka shows: $(note_text "$view")"
# Unsaved text is kept in a recovery copy on Bob's machine, not in the synced folder.
keys "$view" ctrl+End
type_into "$view" " Bob read it."
recovery_copy() { [[ -n $(find "$root/bob/state/korvani/recovery" -type f 2>/dev/null) ]]; }
wait_until 10 "a recovery copy of Bob's unsaved text" recovery_copy
save_note "$view"
close_note "$view"
create_note "$main" zephyr "$zephyr"
quit_program "$main"
expect_boxes $'Information\tData Saved' $'Information\tData Saved'
manifest "$root/alice/Korvani" | diff "$logs/alice.manifest" - >&2 ||
    fail "Bob's window wrote into Alice's folder"
found=$("$korvani" --search zephyr 2>&1) || fail "Bob's search before the sync: $found"
[[ $found == $'zephyr\t2.dbs' ]] || fail "Bob's search before the sync: $found"
sync_now "Bob's zephyr and his words in quokka"

# Alice again.
be alice
korvani_start "$logs/alice-again.log" -- "$HOME/Korvani"
main=$(window 'Korvani 1\.1') || fail "no window on Alice's machine"
view=$(open_note "$main" ze)
[[ $(note_text "$view") == "$zephyr" ]] || fail "Alice's zephyr shows: $(note_text "$view")"
add_text "$view" " Alice read it too."
close_note "$view"
view=$(open_note "$main" qu)
[[ $(note_text "$view") == "$quokka Bob read it." ]] ||
    fail "Alice's quokka shows: $(note_text "$view")"
close_note "$view"
quit_program "$main"
expect_boxes $'Information\tData Saved'
sync_now "Alice's words in zephyr"

# Both machines: every keyword found, each note with both users' words, and the window on Bob's
# machine shows Alice's last words.
for side in alice bob; do
    be "$side"
    for keyword in quokka:1 zephyr:2; do
        found=$("$korvani" --search "${keyword%:*}" 2>&1) ||
            fail "$side's search for ${keyword%:*}: $found"
        [[ $found == "${keyword%:*}"$'\t'"${keyword#*:}.dbs" ]] ||
            fail "$side's search for ${keyword%:*}: $found"
    done
    [[ $(cat "$root/$side/Korvani/1.dbs") == "$quokka Bob read it." ]] ||
        fail "$side's note 1: $(cat "$root/$side/Korvani/1.dbs")"
    [[ $(cat "$root/$side/Korvani/2.dbs") == "$zephyr Alice read it too." ]] ||
        fail "$side's note 2: $(cat "$root/$side/Korvani/2.dbs")"
done
be bob
korvani_start "$logs/bob-again.log" -- "$HOME/Korvani"
main=$(window 'Korvani 1\.1') || fail "no window on Bob's machine"
view=$(open_note "$main" ze)
[[ $(note_text "$view") == "$zephyr Alice read it too." ]] ||
    fail "Bob's zephyr shows: $(note_text "$view")"
close_note "$view"
quit_program "$main"
expect_boxes
# The settings travelled as they were written, and name Alice's folder on both machines.
settings=$'[defaults]\r\ndatadir='$root$'/alice/Korvani\r\nfilecount=2\r'
for side in alice bob; do
    [[ $(cat "$root/$side/Korvani/korvani.ini") == "$settings" ]] ||
        fail "$side's korvani.ini: $(cat -A "$root/$side/Korvani/korvani.ini")"
done

# Written outside the two synced folders: nothing but two empty folders of each machine's own,
# the recovery folder the program makes at the first typed text (no copy is left in it after the
# saves) and the runtime folder of its one-window channel (no socket is left once it ended).
allowed=()
for side in alice bob; do
    allowed+=("$root/$side/state" "$root/$side/state/korvani" "$root/$side/state/korvani/recovery"
        "$runtime/$side/korvani")
done
paths | comm -13 "$logs/before" - | grep -v -e "^$root/alice/Korvani/" -e "^$root/bob/Korvani/" |
    grep -vxF -f <(printf '%s\n' "${allowed[@]}") >"$logs/outside" || true
[[ ! -s $logs/outside ]] || fail "written outside the synced folders:"$'\n'"$(cat "$logs/outside")"
echo "ok"
