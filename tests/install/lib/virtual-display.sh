# Driving the window program on a virtual display, for the shell tests that source this file.
#
#   start_display LOGDIR         Xvfb on a display it picks itself (-displayfd), DISPLAY set;
#                                its pid goes to the caller's array `pids`
#   window TITLE [SECONDS]       the id of a visible window titled exactly TITLE (a regex)
#   keys ID KEY...               keys to a window, focused first
#   type_into ID TEXT            text typed into a window, focused first
#   copied_text ID CLIPBOARD-TOOL  what Ctrl+C in the window puts on the clipboard, once it
#                                has changed or two seconds have passed
#
# The caller defines fail MESSAGE.

start_display() {
    local logs=$1 number=
    : >"$logs/display"
    # -noreset: when the last program on it ends, the display stays up for the next one.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
    pids+=($!)
    local _
    for _ in $(seq 100); do
        number=$(head -n 1 "$logs/display")
        [[ $number =~ ^[0-9]+$ ]] && break
        number=
        sleep 0.1
    done
    [[ -n $number ]] || fail "Xvfb did not name a display"
    export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
    for _ in $(seq 100); do
        xdotool getmouselocation >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "Xvfb on $DISPLAY does not answer"
}

window() {
    local id _
    for _ in $(seq $((${2:-10} * 10))); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# There is no window manager to give the focus.
keys() {
    local id=$1
    shift
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --delay 60 "$@"
}

type_into() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool type --delay 40 "$2"
}

copied_text() {
    local before now _
    before=$("$2" 2>/dev/null || true)
    keys "$1" ctrl+c
    for _ in $(seq 20); do
        now=$("$2" 2>/dev/null || true)
        [[ -n $now && $now != "$before" ]] && break
        sleep 0.1
    done
    # The same text as before is what was copied when nothing new came.
    [[ -n $now ]] && printf '%s\n' "$now"
}

# The korvani command as a user runs it, on the display, with every message box it shows told
# to $boxes (the caller sets korvani, boxes and plugins, the folder holding generic/).
#
#   korvani_start LOG [ARGS...]   the command in the background; its pid goes last in pids
#   quit_program MAIN             Alt+Q in the main window, and the program has ended
#   create_note MAIN KEYWORD TEXT Create New under KEYWORD, TEXT typed into the note, saved
#   open_note MAIN PREFIX         PREFIX typed into the keyword box, Enter: the note's window id
#   note_text VIEW                the note's whole text as the editor copies it
#   add_text VIEW TEXT            TEXT typed at the end of the note, saved
#   close_note VIEW               Escape, and the note's window is gone
#   expect_boxes [LINE...]        the boxes shown since the last call were these, CAPTION<TAB>TEXT

korvani_start() {
    local log=$1
    shift
    QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=boxreport KORVANI_BOX_REPORT=$boxes \
        "$korvani" "$@" >"$log" 2>&1 &
    pids+=($!)
}

quit_program() {
    local pid=${pids[-1]} _
    keys "$1" alt+q
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end at Alt+Q"
    wait "$pid" || fail "the program ended with status $?"
    unset 'pids[-1]'
}

# Once the typed text has come through: the keys arrive when xdotool has sent them, the
# window works them off after.
settle() { sleep 0.4; }

save_note() {
    local box
    keys "$1" ctrl+s
    box=$(window Information 5) || fail "no box after Save"
    keys "$box" Return
    settle
}

close_note() {
    local _
    keys "$1" Escape
    for _ in $(seq 50); do
        [[ -z $(xdotool search --onlyvisible --name '^View Note$' 2>/dev/null) ]] && return 0
        sleep 0.1
    done
    fail "the note window stayed at Escape"
}

create_note() {
    local view
    keys "$1" ctrl+a
    type_into "$1" "$2"
    keys "$1" alt+c
    view=$(window 'View Note') || fail "no note window after Create New $2"
    settle
    type_into "$view" "$3"
    settle
    save_note "$view"
    close_note "$view"
}

open_note() {
    keys "$1" ctrl+a
    type_into "$1" "$2"
    settle
    keys "$1" Return
    window 'View Note' || fail "no note window for $2"
}

note_text() {
    settle
    keys "$1" ctrl+a
    copied_text "$1" "$clipboard" || fail "nothing copied from the note"
    keys "$1" ctrl+End
}

add_text() {
    keys "$1" ctrl+End
    type_into "$1" "$2"
    settle
    save_note "$1"
}

expect_boxes() {
    local expected=
    (($# == 0)) || expected=$(printf '%s\n' "$@")
    [[ $(cat "$boxes" 2>/dev/null) == "$expected" ]] ||
        fail "boxes shown: $(cat "$boxes" 2>/dev/null); expected: $expected"
    : >"$boxes"
}
