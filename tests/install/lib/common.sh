# shellcheck shell=bash disable=SC2120,SC2154 # optional arguments; what the callers set
# What the shell tests share, sourced by each of them after `set -euo pipefail`.
#
# Folders
#   make_scratch          $scratch: a new folder under KORVANI_TEST_COLLECTIONS (another file
#                         system, say) or else TMPDIR, by its physical path, where the test makes
#                         its collections; $logs inside it for the logs fail() prints; $runtime:
#                         a new folder in the machine's own temporary folder for sockets,
#                         XDG_RUNTIME_DIR and display files. Both open to other users to read,
#                         for the tests that drop to one; both removed at the end.
#   desktop_home          HOME, XDG_RUNTIME_DIR and XDG_STATE_HOME in them, made
#
# Ending
#   fail MESSAGE          says MESSAGE, what on_fail prints when the test defines it, and every
#                         log in $logs; exit 1
#   pids                  processes started in the background, ended with SIGKILL at the exit,
#                         the last first; the display after them, asked to end (stop_display)
#   at_exit COMMAND...    runs COMMAND at the exit, after the processes ended and before the
#                         folders go (a mount taken down, say)
#   stop_last [SIGNAL]    ends the last process in pids (SIGKILL by default) and waits for it
#
# Collections
#   record NOTE KEYWORD   one index record: note number (int32, little-endian), length byte,
#                         32 keyword bytes
#   wait_until SECONDS WHAT COMMAND...  runs COMMAND every 0.2 s until it succeeds, or fails
#   free_port VAR         VAR set to a loopback port nobody listens on, none given before
#
# Two Syncthing instances on the loopback interface sharing one folder, "korvani", nothing
# announced, scans only when asked; their settings and database in $runtime, logs SIDE.syncthing
#   syncthing_pair A PATH-A B PATH-B  both made, started and connected; ${st_id[SIDE]} is the
#                                     device ID of SIDE
#   rest SIDE METHOD PATH             a call to SIDE's REST interface
#   connected SIDE OTHER              SIDE has a connection to OTHER
#   scan SIDE                         SIDE scans its folder now
#   in_sync                           both idle with nothing to fetch, and the same files with the
#                                     same bytes
#   synced                            both scanned, and in sync
#
# The window program on a virtual display
#   needs TOOL...         ends with 77 (skipped), naming the first TOOL that is not installed
#   start_display [WxH]   Xvfb on a display it picks itself (-displayfd), DISPLAY set once it
#                         answers; $display_pid
#   stop_display [SIGNAL] ends the display (asked, by default) and waits for it
#   window TITLE [SECONDS]  the id of a visible window titled exactly TITLE (a regex)
#   keys ID KEY...        keys to a window, focused first
#   type_into ID TEXT     text typed into a window, focused first
#   copied_text ID CLIPBOARD-TOOL  what Ctrl+C in the window puts on the clipboard, once it has
#                         changed or two seconds have passed
#
# The window program $program (the caller sets it) in a collection:
#   start_in NAME FOLDER [PREFIX...]  started in FOLDER behind PREFIX (env, setpriv, strace...),
#                         logging to NAME.log; its pid goes last in pids
#   provision FOLDER [PREFIX...]  the collection a first start makes in FOLDER (made first),
#                         the program ended once its main window is up
#   open_note_at_start PREFIX  PREFIX typed into the main window once it is up, Enter: the
#                         note window's id
#
# The korvani command as a user runs it, on the display, with every message box it shows told to
# $boxes (the caller sets korvani, boxes, clipboard and plugins, the folder holding generic/):
#   korvani_start LOG [ARGS...]   the command in the background; its pid goes last in pids
#   quit_program MAIN             Alt+Q in the main window, and the program has ended
#   create_note MAIN KEYWORD TEXT Create New under KEYWORD, TEXT typed into the note, saved
#   open_note MAIN PREFIX         PREFIX typed into the keyword box, Enter: the note's window id
#   note_text VIEW                the note's whole text as the editor copies it
#   add_text VIEW TEXT            TEXT typed at the end of the note, saved
#   save_note VIEW                Ctrl+S, and the box after it answered
#   close_note VIEW               Escape, and the note's window is gone
#   expect_boxes [LINE...]        the boxes shown since the last call were these, CAPTION<TAB>TEXT

pids=()
display_pid=
exit_commands=()
scratch=
runtime=
logs=

make_scratch() {
    scratch=$(realpath "$(mktemp -d -p "${KORVANI_TEST_COLLECTIONS:-${TMPDIR:-/tmp}}")")
    runtime=$(realpath "$(mktemp -d)")
    logs=$scratch/logs
    mkdir "$logs"
    chmod 755 "$scratch" "$runtime"
}

desktop_home() {
    export HOME=$scratch/home XDG_RUNTIME_DIR=$runtime/run XDG_STATE_HOME=$scratch/state
    mkdir -p "$HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}

fail() {
    local log
    echo "FAIL: $*" >&2
    if declare -F on_fail >/dev/null; then on_fail >&2 || true; fi
    for log in "$logs"/*.log; do
        [[ -s $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

at_exit() { exit_commands+=("$(printf '%q ' "$@")"); }

end_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=()
    stop_display
    for i in "${exit_commands[@]}"; do
        eval "$i" || true
    done
    [[ -z $scratch ]] || rm -rf "$scratch"
    [[ -z $runtime ]] || rm -rf "$runtime"
}
trap end_all EXIT
# A test ended by its time limit still takes its processes and folders with it.
trap 'exit 143' TERM INT

stop_last() {
    kill "-${1:-KILL}" "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
}

record() {
    local note=$1 keyword=$2 i
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((note & 255)) $((note >> 8 & 255)) \
        $((note >> 16 & 255)) $((note >> 24 & 255)))"
    printf "$(printf '\\x%02x' ${#keyword})%s" "$keyword"
    for ((i = ${#keyword}; i < 32; i++)); do printf '\x00'; done
}

wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || fail "waited ${seconds}s for $what"
        sleep 0.2
    done
}

# Below the kernel's range for outgoing connections, so none of those takes it meanwhile, and
# never one handed out before in this test: nothing listens on those until their program starts.
ports_given=" "
free_port() {  # free_port VAR: VAR is set to the port (no subshell, so the ports given are kept)
    local port low=20000 high
    high=$(awk '{ print $1 - 1 }' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32767)
    ((high > low + 1000)) || { low=20000; high=32767; }
    while :; do
        port=$((low + (RANDOM * 32768 + RANDOM) % (high - low + 1)))
        [[ $ports_given == *" $port "* ]] && continue
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            ports_given+="$port "
            printf -v "$1" '%s' "$port"
            return
        fi
    done
}

declare -A st_id st_gui st_key st_listen st_folder
sides=()

syncthing_pair() {
    local side other
    sides=("$1" "$3")
    st_folder[$1]=$2
    st_folder[$3]=$4
    for side in "${sides[@]}"; do
        syncthing generate --home="$runtime/$side.st" --no-default-folder --skip-port-probing \
            >"$logs/$side.generate" 2>&1
        st_id[$side]=$(sed -n 's/.*<device id="\([A-Z0-9-]*\)".*/\1/p' \
            "$runtime/$side.st/config.xml" | head -n 1)
        [[ -n ${st_id[$side]} ]] || fail "no device ID for $side"
        free_port "st_gui[$side]"
        free_port "st_listen[$side]"
        st_key[$side]=key-$side-$RANDOM$RANDOM
        mkdir -p "${st_folder[$side]}/.stfolder"
    done
    [[ $(printf '%s\n' "${st_gui[@]}" "${st_listen[@]}" | sort -u | wc -l) == 4 ]] ||
        fail "port clash; run again"
    for side in "${sides[@]}"; do
        other=${sides[0]}
        [[ $side != "$other" ]] || other=${sides[1]}
        syncthing_config "$side" "$other" >"$runtime/$side.st/config.xml"
    done
    for side in "${sides[@]}"; do
        HOME=$runtime/$side.st STNOUPGRADE=1 STNODEFAULTFOLDER=1 syncthing serve \
            --home="$runtime/$side.st" --no-browser --no-restart --no-upgrade \
            >"$logs/$side.syncthing" 2>&1 &
        pids+=($!)
    done
    for side in "${sides[@]}"; do
        wait_until 30 "$side's Syncthing" rest "$side" GET /rest/system/ping >/dev/null
    done
    wait_until 30 "the two sides to connect" connected "$1" "$3"
    wait_until 10 "the two sides to connect" connected "$3" "$1"
}

# Everything that would reach beyond this machine is off. Only the first side dials: two sides
# dialling each other at once from their listening ports can leave both handshakes hanging.
syncthing_config() {
    local side=$1 other=$2 address=dynamic
    [[ $side != "${sides[0]}" ]] || address=tcp://127.0.0.1:${st_listen[$other]}
    cat <<END
<configuration version="36">
    <folder id="korvani" label="korvani" path="${st_folder[$side]}" type="sendreceive"
            rescanIntervalS="3600" fsWatcherEnabled="false" ignorePerms="false">
        <device id="${st_id[$side]}"></device>
        <device id="${st_id[$other]}"></device>
        <versioning></versioning>
        <maxConflicts>10</maxConflicts>
    </folder>
    <device id="${st_id[$side]}" name="$side"><address>dynamic</address></device>
    <device id="${st_id[$other]}" name="$other"><address>$address</address></device>
    <gui enabled="true" tls="false">
        <address>127.0.0.1:${st_gui[$side]}</address>
        <apikey>${st_key[$side]}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:${st_listen[$side]}</listenAddress>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <urAccepted>-1</urAccepted>
        <crashReportingEnabled>false</crashReportingEnabled>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <startBrowser>false</startBrowser>
        <reconnectionIntervalS>1</reconnectionIntervalS>
    </options>
</configuration>
END
}

rest() {
    curl -sf --max-time 10 -X "$2" -H "X-API-Key: ${st_key[$1]}" \
        "http://127.0.0.1:${st_gui[$1]}$3"
}

connected() {
    local answer
    answer=$(rest "$1" GET /rest/system/connections) || return 1
    grep -A8 "\"${st_id[$2]}\"" <<<"$answer" | grep -q '"connected": *true'
}

scan() { rest "$1" POST "/rest/db/scan?folder=korvani" >/dev/null; }

in_sync() {
    local side
    for side in "${sides[@]}"; do
        rest "$side" GET "/rest/db/status?folder=korvani" >"$logs/status" || return 1
        grep -q '"state": *"idle"' "$logs/status" || return 1
        grep -q '"needTotalItems": *0[,}]' "$logs/status" || return 1
    done
    diff -r --exclude=.stfolder --exclude=.stversions "${st_folder[${sides[0]}]}" \
        "${st_folder[${sides[1]}]}" >/dev/null
}

synced() { scan "${sides[0]}" && scan "${sides[1]}" && in_sync; }

needs() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is needed (make test installs it)"
            exit 77
        fi
    done
}

start_display() {
    local number='' _ file=$runtime/display.$RANDOM
    : >"$file"
    # -noreset: when the last program on it ends, the display stays up for the next one.
    Xvfb -displayfd 9 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 9>"$file" \
        >>"$logs/xvfb.log" 2>&1 &
    display_pid=$!
    for _ in $(seq 100); do
        number=$(head -n 1 "$file")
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

stop_display() {
    [[ -n $display_pid ]] || return 0
    kill "-${1:-TERM}" "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
    display_pid=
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
    xdotool type --delay 60 "$2"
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

start_in() {
    local name=$1 folder=$2
    shift 2
    (cd "$folder" && exec "$@" "$program") >"$logs/$name.log" 2>&1 &
    pids+=($!)
}

provision() {
    local folder=$1
    shift
    mkdir -p "$folder"
    start_in provision "$folder" "$@"
    window 'Korvani 1\.1' >/dev/null || fail "no first start in $folder"
    stop_last
}

open_note_at_start() {
    local main
    main=$(window 'Korvani 1\.1') || fail "no main window"
    sleep 0.5
    type_into "$main" "$1"
    keys "$main" Return
    window 'View Note' || fail "no note window for $1"
}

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
