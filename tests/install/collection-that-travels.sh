#!/usr/bin/env bash
# A collection the program made, then copied for a backup, moved to a new path, or left without
# its index, as the korvani command opens it (the window driven by keys on a virtual display)
# and searches it:
#   - a copy writes its new keyword into its own index, and the original stays byte for byte;
#   - a move, its old path gone, lists its keywords with no box, and is searched;
#   - korvani.ini keeps the datadir it was given in both;
#   - with no index anywhere, the box and the search name the folders looked in and what to do,
#     and nothing is created;
#   - a datadir that names another folder on purpose, with no index beside the notes, is used.
#
# usage: collection-that-travels.sh BIN-DIR PLUGIN-DIR
#   BIN-DIR holds korvani, korvani-window and clipboard-text; PLUGIN-DIR holds generic/.
set -euo pipefail
export LC_ALL=C

korvani=$(realpath "$1/korvani")
clipboard=$(realpath "$1/clipboard-text")
plugins=$(realpath "$2")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool
# The physical path: the program names the folder it is in as the system gives it.
make_scratch
boxes=$logs/boxes
start_display
desktop_home

# Every file under a folder, with its type, size, mode and bytes' checksum.
manifest() {
    (cd "$1" && find . -printf '%p %y %s %m\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k 2)
}
search() {  # search WORD DIR: the command's output, its status last
    local status=0
    "$korvani" --search "$1" "$2" 2>&1 || status=$?
    echo "status $status"
}

# A collection the program made, with one keyword of its own.
A=$scratch/A
korvani_start "$logs/first.log" "$A"
main=$(window 'Korvani 1\.1') || fail "no first start in $A"
create_note "$main" apollo "Project Apollo, launch plans"
quit_program "$main"
expect_boxes $'Information\tData Saved'
[[ $(cat "$A/1.dbs") == "Project Apollo, launch plans" ]] || fail "apollo's note is not saved"
ini=$'[defaults]\r\ndatadir='$A$'\r\nfilecount=1\r'
[[ $(cat "$A/korvani.ini") == "$ini" ]] || fail "korvani.ini: $(cat -A "$A/korvani.ini")"

# 1. A copy for a backup gains a keyword; the original does not.
B=$scratch/B
cp -a "$A" "$B"
manifest "$A" >"$scratch/A.before"
korvani_start "$logs/copy.log" "$B"
main=$(window 'Korvani 1\.1') || fail "no window on the copy"
create_note "$main" copytest "Rosetta stone"
quit_program "$main"
expect_boxes $'Information\tData Saved'
manifest "$A" | diff "$scratch/A.before" - >&2 || fail "the original changed when its copy did"
[[ $(search copytest "$B") == $'copytest\t2.dbs\nstatus 0' ]] ||
    fail "the copy's search: $(search copytest "$B")"
[[ $(search Rosetta "$B") == $'copytest\t2.dbs\nstatus 0' ]] ||
    fail "the copy's search for the note's text: $(search Rosetta "$B")"
[[ $(search copytest "$A") == "status 1" ]] || fail "the original's search: $(search copytest "$A")"
[[ $(cat "$B/2.dbs") == "Rosetta stone" ]] || fail "the copy's new note: $(cat -A "$B/2.dbs")"
# The copy's index is the original's and one record more; its settings name the old folder
# still, and count the new note.
[[ $(head -c "$(stat -c %s "$A/dbase.dat")" "$B/dbase.dat" | sha256sum) == \
    $(sha256sum <"$A/dbase.dat") && $(stat -c %s "$B/dbase.dat") == $((74 + 37)) ]] ||
    fail "the copy's index is not the original's plus one record"
[[ $(cat "$B/korvani.ini") == "${ini%1$'\r'}2"$'\r' ]] ||
    fail "the copy's korvani.ini: $(cat -A "$B/korvani.ini")"

# 2. Moved: the old path is gone. The window lists what the index beside the notes holds.
C=$scratch/C
mv "$A" "$C"
manifest "$C" >"$scratch/C.before"
korvani_start "$logs/moved.log" "$C"
main=$(window 'Korvani 1\.1') || fail "no window on the moved collection"
view=$(open_note "$main" apo)
[[ $(note_text "$view") == "Project Apollo, launch plans" ]] ||
    fail "the moved collection's apollo shows: $(note_text "$view")"
close_note "$view"
quit_program "$main"
expect_boxes
manifest "$C" | diff "$scratch/C.before" - >&2 || fail "opening the moved collection changed it"
[[ $(search apollo "$C") == $'apollo\t1.dbs\nstatus 0' ]] ||
    fail "the moved collection's search: $(search apollo "$C")"
[[ ! -e $A ]] || fail "the old path was made again"

# 3. No index anywhere: notes and settings copied without dbase.dat, datadir naming a folder
# that is gone. Both tell where they looked and what to do; nothing is made.
D=$scratch/D
mkdir "$D"
cp -a "$C"/*.dbs "$C/korvani.ini" "$D"
manifest "$D" >"$scratch/D.before"
advice="The keyword index dbase.dat is neither in $D nor in $A, the folder korvani.ini names as \
datadir. Copy the collection's dbase.dat into $D, or set datadir in korvani.ini to the folder \
that holds it."
korvani_start "$logs/no-index.log" "$D"
error=$(window Error 10) || fail "no error box without an index"
keys "$error" Return
main=$(window 'Korvani 1\.1') || fail "no window after the error box"
quit_program "$main"
expect_boxes $'Error\t'"$advice"
[[ $(search apollo "$D") == "korvani: no collection here. $advice"$'\nstatus 1' ]] ||
    fail "the search without an index: $(search apollo "$D")"
manifest "$D" | diff "$scratch/D.before" - >&2 || fail "a start without an index changed the folder"
[[ ! -e $A ]] || fail "the folder datadir names was made"

# 4. A datadir that names another folder on purpose, with no index beside the notes.
E=$scratch/E
mkdir "$E"
cp -a "$C"/*.dbs "$E"
printf '[defaults]\r\ndatadir=%s\r\nfilecount=1\r\n' "$C" >"$E/korvani.ini"
[[ $(search apollo "$E") == $'apollo\t1.dbs\nstatus 0' ]] ||
    fail "the search through datadir: $(search apollo "$E")"
echo "ok"
