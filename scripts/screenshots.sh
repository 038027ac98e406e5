#!/usr/bin/env bash
# Takes the README's screenshots: runs Korvani under Xvfb on a small sample collection, as a
# person would, and writes docs/main-window.png, docs/note-window.png, docs/readin-chooser.png,
# docs/search-window.png, docs/found-note.png and docs/rename-dialog.png.
#   scripts/screenshots.sh [path/to/korvani]     (default: build/bin/korvani)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
program=$(realpath "${1:-build/bin/korvani}")
[[ -x "$program" ]] || { echo "no program at $program (build it first: make build)" >&2; exit 1; }

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
    bash scripts/install-deps.sh xvfb xdotool imagemagick
fi

work=$(mktemp -d)
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and names it on a descriptor, so nothing races for a number.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
display=
for _ in $(seq 100); do
    display=$(head -n 1 "$work/display")
    [[ $display =~ ^[0-9]+$ ]] && break
    display=
    sleep 0.1
done
[[ -n $display ]] || { echo "Xvfb did not name a display" >&2; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# Named so, since the read-in chooser shows the path.
collection=$work/Korvani
mkdir -p "$collection"

# One index record: note number (int32, little-endian), length byte, 32 keyword bytes.
record() {
    local note=$1 keyword=$2 i
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((note & 255)) $((note >> 8 & 255)) \
        $((note >> 16 & 255)) $((note >> 24 & 255)))"
    printf "$(printf '\\x%02x' ${#keyword})%s" "$keyword"
    for ((i = ${#keyword}; i < 32; i++)); do printf '\x00'; done
}
note() { printf '%s\r\n' "${@:2}" >"$collection/$1.dbs"; }

# The id of the window with this exact title, once it is there.
window() { xdotool search --sync --name "^$1\$" | head -1; }
shoot() { import -window "$1" "$repo/docs/$2.png"; }

# Start once on the empty collection so it provisions itself, then add the sample notes.
(cd "$collection" && exec "$program") &
pids+=($!)
window 'Korvani 1\.1' >/dev/null
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'

note 1 "Phone numbers" "" "John Smith        555-0142" "Mary Maxwell      555-0199" \
    "Dentist (Dr. Lee) 555-0110" "Garage            555-0175"
note 2 "Photos from the summer trip are on the blue USB stick."
note 3 "Christmas presents" "" "  John:   a good book" "  Susan:  gloves"
note 4 "Car insurance renewal: 3/97, policy 234255-4"
{
    for entry in "1 phone" "1 smith" "1 maxwell" "1 dentist" "2 photo" "3 xmasJohn" \
        "3 xmasSusan" "4 car insurance" "4 auto parts"; do
        record "${entry%% *}" "${entry#* }"
    done
} >>"$collection/dbase.dat"
sed -i 's/^filecount=.*/filecount=4\r/' "$collection/korvani.ini"
# Some text files to read in, next to the collection.
mkdir -p "$collection/letters" "$collection/recipes"
printf 'Dear Ann,\r\nthank you for the gloves.\r\n' >"$collection/letters-to-ann.txt"
printf 'Shopping list\r\n' >"$collection/shopping.txt"

(cd "$collection" && exec "$program") &
pids+=($!)
main=$(window 'Korvani 1\.1')
sleep 1
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
xdotool type --delay 120 ph
sleep 0.5
shoot "$main" main-window

xdotool key Return
view=$(window 'View Note')
sleep 1
xdotool windowfocus --sync "$view" 2>/dev/null || true
shoot "$view" note-window

# The read-in chooser, from the note window, with a file picked.
xdotool key alt+r
chooser=$(window 'Read in Text File')
sleep 1
xdotool key Tab End Up
sleep 0.5
shoot "$chooser" readin-chooser
xdotool key alt+q
sleep 1
# With no window manager nothing hands the focus back, so each time give it on by hand.
xdotool windowfocus --sync "$view"
xdotool key alt+q
sleep 1
xdotool windowfocus --sync "$main"

# Global Search for John: the notes of phone, its neighbours and both xmas keywords hold it.
xdotool key alt+g
search=$(window 'Search Results')
sleep 0.5
xdotool type --delay 100 John
xdotool key Return
sleep 1
shoot "$search" search-window

# The first hit's note, the searched word marked wherever it occurs.
xdotool key Down Return
found=$(window 'View Note')
sleep 1
xdotool windowfocus --sync "$found" 2>/dev/null || true
shoot "$found" found-note
xdotool key alt+q
sleep 1
xdotool windowfocus --sync "$search"
xdotool key alt+q
sleep 1
xdotool windowfocus --sync "$main"

# Rename photo: the dialog with a new name typed, then Quit so nothing changes.
xdotool key ctrl+a
xdotool type --delay 100 photo
xdotool key alt+r
rename=$(window 'Rename Keyword')
sleep 0.5
xdotool type --delay 100 pictures
sleep 0.5
shoot "$rename" rename-dialog
xdotool key alt+q
sleep 1
xdotool windowfocus --sync "$main"

# Quit the program, as a person would.
xdotool key alt+q
wait "${pids[-1]}" 2>/dev/null || true
unset 'pids[-1]'
echo "wrote docs/main-window.png, docs/note-window.png, docs/readin-chooser.png," \
    "docs/search-window.png, docs/found-note.png and docs/rename-dialog.png"
