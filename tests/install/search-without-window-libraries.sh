#!/usr/bin/env bash
# The korvani program answers a search without the window libraries: none of Qt is linked into
# it, and a search caught in the middle of its run has no Qt library mapped. The window program
# beside it does link them, so the same look would see them there.
#
# usage: search-without-window-libraries.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
window=$(dirname "$program")/korvani-window
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

# --- what is linked --------------------------------------------------------------------------
[[ -x "$window" ]] || fail "no window program beside $program"
# Read whole before grepping: grep -q leaves early, and under pipefail ldd's broken pipe would fail
# the check.
window_libraries=$(ldd "$window")
grep -q 'libQt6Widgets' <<<"$window_libraries" || fail "ldd shows no libQt6Widgets even in $window"
program_libraries=$(ldd "$program")
if grep 'libQt6' <<<"$program_libraries"; then
    fail "the korvani program links Qt"
fi

# --- what a running search has mapped --------------------------------------------------------
# 4,000 keywords of one note, all found by their first letters: more lines than a pipe holds,
# so the search waits on its output until it is read, and its maps can be read meanwhile.
c=$scratch/collection
mkdir -p "$c"
printf '[defaults]\r\ndatadir=%s\r\nfilecount=2\r\n' "$c" >"$c/korvani.ini"
for ((i = 0; i < 4000; i++)); do
    printf -v keyword 'keyword-of-a-long-name-%07d' "$i"
    # note 1, length 30, the keyword, two bytes of padding
    printf '\001\000\000\000\036%s\000\000' "$keyword"
done >"$c/dbase.dat"
printf 'one note\r\n' >"$c/1.dbs"

# Whether a process is held in a write to its standard output: the call it waits in, by the
# system call's number on the machines that have these, else by the kernel's name for the wait.
case $(uname -m) in
    x86_64) write_call=1 ;;
    aarch64) write_call=64 ;;
    *) write_call= ;;
esac
held_writing() {
    local call fd _
    read -r call fd _ <"/proc/$1/syscall" 2>/dev/null || return 1
    if [[ -n "$write_call" ]]; then
        [[ "$call" == "$write_call" && "$fd" == 0x1 ]]
    else
        grep -q pipe_write "/proc/$1/wchan" 2>/dev/null
    fi
}

mkfifo "$scratch/out"
HOME=$scratch LC_ALL=C timeout 60 "$program" --search keyword "$c" >"$scratch/out" \
    2>"$scratch/err" &
pid=$!
pids+=("$pid")
exec 3<"$scratch/out"
# The search is timeout's child, held once the pipe is full.
search=
held=
for _ in $(seq 300); do
    [[ -n "$search" ]] || read -r search _ <"/proc/$pid/task/$pid/children" || true
    if [[ -n "$search" ]] && held_writing "$search"; then
        held=yes
        break
    fi
    kill -0 "$pid" 2>/dev/null || fail "the search ended before filling its output"
    sleep 0.05
done
[[ -n "$held" ]] || fail "the search was never seen waiting on its output"
maps=$(cat "/proc/$search/maps")
exe=$(readlink "/proc/$search/exe")
lines=$(wc -l <&3)
exec 3<&-
status=0
wait "$pid" || status=$?
pids=()
((status == 0)) || { cat "$scratch/err" >&2; fail "the search: status $status"; }
((lines == 4000)) || fail "the search printed $lines lines, not 4000"
[[ "$exe" == "$program" ]] || fail "the search ran $exe, not $program"
grep -q 'libstdc++' <<<"$maps" || fail "the maps read show no library at all"
if grep 'libQt6' <<<"$maps"; then
    fail "a running search has Qt mapped"
fi
echo "korvani --search runs without Qt"
