#!/usr/bin/env bash
# Cancel at the offer of kept text keeps that text until it is answered, on the window program
# driven by keys on a virtual display: the note typed into by "phone" is named "phone" (not
# "Adams", its first keyword), opening it asks again, Cancel there opens the saved text and what
# is typed then is kept beside the unanswered text, never over it; the next start offers both,
# and nothing typed is lost.
#
# usage: cancel-at-offer.sh KORVANI-WINDOW PLUGIN-FOLDER
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
plugins=$(realpath "$2")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool
make_scratch
desktop_home
notes=$scratch/notes
boxes=$scratch/boxes
tab=$'\t'
copies=$XDG_STATE_HOME/korvani/recovery

start() {  # start NAME: the program on the collection, its boxes told to $boxes
    (cd "$notes" && QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=boxreport \
        KORVANI_BOX_REPORT=$boxes exec "$program") >"$logs/$1.log" 2>&1 &
    pids+=($!)
}
killed() { stop_last KILL; }  # as a crash or a power cut ends it
expect_boxes() {  # expect_boxes LINE...: the boxes shown since the last call, CAPTION<TAB>TEXT
    local expected
    expected=$(printf '%s\n' "$@")
    [[ $(cat "$boxes" 2>/dev/null) == "$expected" ]] ||
        fail "boxes shown: $(cat "$boxes" 2>/dev/null); expected: $expected"
    : >"$boxes"
}
# The texts the copies hold, one a line, the first kept (the shortest name) first.
kept_texts() {
    local f
    for f in $(ls "$copies"/*.note 2>/dev/null | awk '{ print length, $0 }' | sort -n |
        cut -d' ' -f2-); do
        sed -n '/^text [0-9]*$/,$p' "$f" | tail -n +2
        echo
    done
}
offer() {  # waits for an unasked box, then past the half second it takes no keys in
    window Korvani 15 || fail "$1"
    sleep 0.7
}

start_display
mkdir "$notes"
start provision
window 'Korvani 1\.1' >/dev/null || fail "no first start"
killed
{ record 1 Adams; record 1 phone; } >>"$notes/dbase.dat"
printf 'John 555-0142' >"$notes/1.dbs"
sed -i 's/^filecount=.*/filecount=1\r/' "$notes/korvani.ini"
saved='John 555-0142'

# Typed into by "phone", and the program ends before a save.
start typed
main=$(window 'Korvani 1\.1') || fail "no main window"
sleep 0.5
type_into "$main" phon
keys "$main" Return
view=$(window 'View Note') || fail "no note window"
sleep 0.5
keys "$view" ctrl+End
type_into "$view" " and Ann"
sleep 1.5  # the timed copy is written a second after the last key
killed
[[ $(kept_texts) == "$saved and Ann" ]] || fail "kept: $(kept_texts)"

# Cancel at the offer; opening the note asks again; Cancel opens the saved text, typed into.
: >"$boxes"
start cancelled
box=$(offer "no offer of the kept text")
keys "$box" Escape
main=$(window 'Korvani 1\.1') || fail "no main window after Cancel"
sleep 0.5
type_into "$main" phon
keys "$main" Return
box=$(offer "opening the note did not ask about the kept text")
keys "$box" Escape
view=$(window 'View Note') || fail "Cancel opened no note window"
expect_boxes \
    "Korvani${tab}Korvani ended without saving your changes to the note \"phone\". Open the note with those changes?" \
    "Korvani${tab}Changes to the note \"phone\" that Korvani could not save are still kept. Open the note with those changes? No lets them go; Cancel opens the note as it was saved and keeps them."
sleep 0.5
keys "$view" ctrl+End
type_into "$view" " then Mary"
sleep 1.5
killed
[[ $(cat "$notes/1.dbs") == "$saved" ]] || fail "the note changed without a save"
[[ $(kept_texts) == "$saved and Ann"$'\n'"$saved then Mary" ]] ||
    fail "the kept text was written over: $(kept_texts)"

# The next start offers both, the first kept first: Yes and Save put it in the note; the other,
# typed over the text saved before, becomes a note of its own.
start again
box=$(offer "no offer at the next start")
keys "$box" alt+y
view=$(window 'View Note') || fail "Yes opened no note window"
sleep 0.5
keys "$view" ctrl+s
box=$(window Information 5) || fail "no box after Save"
keys "$box" Return
sleep 0.3
keys "$view" Escape
box=$(offer "the other kept text was not offered")
keys "$box" alt+y
box=$(window Information 5) || fail "not told where the other text went"
keys "$box" Return
sleep 0.5
[[ $(cat "$notes/1.dbs") == "$saved and Ann" ]] || fail "the note holds \"$(cat "$notes/1.dbs")\""
[[ $(cat "$notes/2.dbs") == "$saved then Mary" ]] ||
    fail "the other text is not a note of its own: \"$(cat "$notes/2.dbs" 2>/dev/null)\""
[[ -z $(kept_texts) ]] || fail "copies left: $(kept_texts)"
today=$(date +%Y-%m-%d)
expect_boxes \
    "Korvani${tab}Korvani ended without saving your changes to the note \"phone\". Open the note with those changes?" \
    "Information${tab}Data Saved" \
    "Korvani${tab}Korvani ended without saving text typed into note 1 of $notes, and that note is no longer the one it was typed into. Keep the text as a new note?" \
    "Information${tab}The text was kept as a new note under \"Recovered text $today\"."
echo "ok"
