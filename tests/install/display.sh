# Sourced by the tests that drive the window program on a virtual display: Xvfb on a display it
# picks itself (-displayfd), keys and text through xdotool. Needs $scratch and fail(); keeps the
# display's pid in $display_pid.

# start_display: a new Xvfb; DISPLAY names it once it answers.
start_display() {
    local number= _
    rm -f "$scratch/displayfd"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$scratch/displayfd" \
        >>"$scratch/xvfb.log" 2>&1 &
    display_pid=$!
    for _ in $(seq 100); do
        number=$(head -n 1 "$scratch/displayfd" 2>/dev/null || true)
        [[ -n $number ]] && break
        sleep 0.1
    done
    [[ -n $number ]] || fail "Xvfb picked no display"
    export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
    for _ in $(seq 100); do
        xdotool getmouselocation >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "Xvfb on $DISPLAY does not answer"
}

# stop_display [SIGNAL]: ends the display (asked, by default) and waits for it.
stop_display() {
    [[ -n ${display_pid:-} ]] || return 0
    kill "-${1:-TERM}" "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
    display_pid=
}

# window TITLE [SECONDS]: the id of a visible window whose title is exactly TITLE (a pattern).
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

# One index record: note number (int32, little-endian), length byte, 32 keyword bytes.
record() {
    local note=$1 keyword=$2 i
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((note & 255)) $((note >> 8 & 255)) \
        $((note >> 16 & 255)) $((note >> 24 & 255)))"
    printf "$(printf '\\x%02x' ${#keyword})%s" "$keyword"
    for ((i = ${#keyword}; i < 32; i++)); do printf '\x00'; done
}
