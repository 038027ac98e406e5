#!/usr/bin/env bash
# The window program as a user drives it (Xvfb, keys through xdotool): no single key or reflex
# answer costs a note.
#   - Yes, Yes to deleting a note moves it to the home trash, or to .Trash-UID at the top of
#     another file system (as root, in a private mount namespace); where no trash can be had,
#     Enter at the question that follows keeps the note;
#   - No leaves a note without keywords, says so, and both searches still find it; its window
#     files it again;
#   - Insert, Enter renames nothing; Enter at "changed by another program" keeps both texts;
#   - keys typed as the window appears do not answer the notice shown then.
#
# usage: one-key.sh KORVANI-WINDOW
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
command_line=$(dirname "$program")/korvani
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool
# As root, the whole run in a mount namespace of its own, for a second file system.
if [[ $(id -u) -eq 0 && -z ${KORVANI_OWN_MOUNTS:-} ]] && unshare -m true 2>/dev/null; then
    KORVANI_OWN_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
make_scratch
desktop_home
unset XDG_DATA_HOME
if [[ -n ${KORVANI_OWN_MOUNTS:-} ]]; then
    # The other file system in the build folder: GLib keeps no trash on a mount under /dev, so
    # not in a temporary folder that may be /dev/shm.
    other=$(mktemp -d -p "$(dirname "$program")/.." other-file-system.XXXXXX)
    at_exit umount -R "$other" "$scratch/notrash"
    at_exit rmdir "$other"
fi
start_display

gone() {  # gone ID: waits until the window is no longer shown
    local _
    for _ in $(seq 50); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    return 1
}
# A collection made by the program's first start in folder $1, then the note $2 under $3.
collection() {
    provision "$1"
    record "$2" "$3" >>"$1/dbase.dat"
    sed -i "s/^filecount=.*/filecount=$2\r/" "$1/korvani.ini"
}
# Selects the keyword typed in the main window; prints the main window's id.
select_keyword() {
    local main
    main=$(window 'Korvani 1\.1') || fail "no main window"
    sleep 0.5
    type_into "$main" "$1"
    echo "$main"
}
# Delete, Yes (Enter), then the note question answered by the keys given.
delete_note() {
    local main=$1 box
    shift
    keys "$main" Delete
    box=$(window Information) || fail "no delete question"
    keys "$box" Return
    gone "$box" || fail "the delete question stayed"
    box=$(window Information) || fail "no note question"
    keys "$box" "$@"
    gone "$box" || fail "the note question stayed"
}

# 1. Yes, Yes: the note goes to the home trash, with its .trashinfo.
c=$scratch/trash
collection "$c" 1 phone
printf 'John 555-0142\r\n' >"$c/1.dbs"
start_in trash "$c"
delete_note "$(select_keyword ph)" alt+y
sleep 0.5
[[ ! -e $c/1.dbs ]] || fail "1.dbs is still in the collection"
[[ $(cat "$HOME/.local/share/Trash/files/1.dbs") == $'John 555-0142\r' ]] ||
    fail "1.dbs is not in the home trash"
grep -qx "Path=$c/1.dbs" "$HOME/.local/share/Trash/info/1.dbs.trashinfo" ||
    fail "no .trashinfo for 1.dbs"
stop_last

# 2. On another file system the trash is at its top; on one without a trash (GLib keeps none on
# tmpfs), Enter at the question that follows keeps the note.
if [[ -n ${KORVANI_OWN_MOUNTS:-} ]]; then
    mkdir "$scratch/notrash"
    mount -t ramfs -o mode=0755 korvani-other "$other"
    mount -t tmpfs korvani-notrash "$scratch/notrash"
    c=$other/notes
    collection "$c" 2 photo
    printf 'camera\r\n' >"$c/2.dbs"
    start_in other "$c"
    delete_note "$(select_keyword pho)" alt+y
    sleep 0.5
    [[ $(cat "$other/.Trash-0/files/2.dbs") == $'camera\r' ]] ||
        fail "2.dbs is not in the other file system's trash"
    stop_last

    c=$scratch/notrash/notes
    collection "$c" 2 photo
    printf 'camera\r\n' >"$c/2.dbs"
    start_in notrash "$c"
    delete_note "$(select_keyword pho)" alt+y
    box=$(window Warning) || fail "no question when the trash could not take the note"
    keys "$box" Return
    gone "$box" || fail "the question stayed"
    [[ $(cat "$c/2.dbs") == $'camera\r' ]] || fail "Enter deleted the note for good"
    stop_last
else
    echo "skipped: a second file system needs root and unshare -m"
fi

# 3. No to deleting the note: said once; both searches find it; its window files it again.
c=$scratch/unfiled
collection "$c" 3 recipe
printf 'tomato soup\r\n' >"$c/3.dbs"
start_in unfiled "$c"
main=$(select_keyword rec)
delete_note "$main" Return
box=$(window Information) || fail "no word of the note left without keywords"
keys "$box" Return
gone "$box" || fail "the message stayed"
[[ $("$command_line" --search tomato "$c") == $'(no keyword)\t3.dbs' ]] ||
    fail "korvani --search does not find the note without keywords"
keys "$main" ctrl+f
search=$(window 'Search Results') || fail "no search window"
sleep 0.3
type_into "$search" tomato
keys "$search" Return Down Return
view=$(window 'View Note') || fail "the note without keywords does not open from the search"
sleep 0.3
keys "$view" alt+k
type_into "$view" soup
keys "$view" Return Escape
gone "$view" || fail "the note window stayed"
grep -q soup "$c/dbase.dat" || fail "the note was not filed again"
stop_last

# 4. Insert, then Enter at once: the index keeps its bytes and its time.
c=$scratch/rename
collection "$c" 4 apple
printf 'red\r\n' >"$c/4.dbs"
before=$(stat -c '%y %s' "$c/dbase.dat")
cp "$c/dbase.dat" "$scratch/dbase.before"
start_in rename "$c"
main=$(select_keyword ap)
keys "$main" Insert
box=$(window 'Rename Keyword') || fail "no rename dialog"
keys "$box" Return
gone "$box" || fail "the rename dialog stayed"
sleep 0.3
cmp -s "$c/dbase.dat" "$scratch/dbase.before" || fail "Enter at once changed the index"
[[ $(stat -c '%y %s' "$c/dbase.dat") == "$before" ]] || fail "Enter at once wrote the index"
stop_last

# 5. Enter at "changed by another program" keeps both texts.
c=$scratch/both
collection "$c" 1 phone
printf 'John 555-0142\r\n' >"$c/1.dbs"
start_in both "$c"
main=$(select_keyword ph)
keys "$main" Return
view=$(window 'View Note') || fail "no note window"
sleep 0.5
type_into "$view" "and Ann "
printf 'Jane 555-0199\r\n' >"$c/1.dbs"
keys "$view" ctrl+s
box=$(window Warning) || fail "no question at Save"
keys "$box" Return
box=$(window Information) || fail "no word of where the text went"
keys "$box" Return
[[ $(cat "$c/1.dbs") == $'Jane 555-0199\r' ]] || fail "Enter replaced the other program's text"
grep -lq "and Ann" "$c"/2.dbs || fail "the typed text was not kept as a note of its own"
stop_last

# 6. Keys typed as the window appears do not close the notice shown then.
c=$scratch/notice
collection "$c" 5 photo
printf 'camera\r\n' >"$c/5.dbs"
printf 'lens\r\n' >"$c/5.sync-conflict-20261225-101500-BBBBBBB.dbs"
start_in notice "$c"
main=$(window 'Korvani 1\.1' 10) || fail "no main window"
xdotool type --delay 10 photo
xdotool key Return
notice=$(window Korvani 5) || fail "no notice of the conflict copy"
sleep 0.3
xdotool search --onlyvisible --name '^Korvani$' 2>/dev/null | grep -qx "$notice" ||
    fail "the keys typed as the window appeared closed the notice"
window 'View Note' 0 >/dev/null && fail "the typed Enter went on past the notice"
sleep 0.5
keys "$notice" Return
gone "$notice" || fail "the notice does not close after its first moments"
stop_last
echo "ok"
