#!/usr/bin/env bash
# The korvani command as a user types it, run for real on an installed tree: --help and
# --version answer on standard output, a wrong command line gets the usage on standard error
# and status 2, `korvani DIRECTORY` opens (and first creates) the collection there, holding its
# lock, through the window program beside the program; a program without it still searches and
# refuses a window clearly, as does a window program with no display to reach (making nothing),
# and a copied launcher or a moved tree still finds the program. Every started program is ended
# here.
#
# usage: command-line.sh CMAKE BUILD_DIR
set -euo pipefail

cmake=$1
build=$2
wait_seconds=20

# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

show() {
    echo "--- $1" >&2
    cat "$1" >&2 || true
}

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$runtime/run
export HOME=$scratch/home
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$scratch/elsewhere"
cd "$scratch/elsewhere"

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { show "$scratch/install.log"; fail "cmake --install failed"; }
korvani=$prefix/bin/korvani
grep -Fq "program='$prefix/libexec/korvani/korvani'" "$korvani" ||
    fail "the installed launcher does not name the program's absolute path"

# run NAME ARGS...: the command, ended after a while; its status in $status
run() {
    local name=$1
    shift
    status=0
    timeout "$wait_seconds" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
}

nothing_written() {
    [[ -z "$(ls -A "$HOME")" ]] || fail "$1 wrote to HOME: $(ls -A "$HOME")"
    [[ -z "$(ls -A "$scratch/elsewhere")" ]] || fail "$1 wrote: $(ls -A "$scratch/elsewhere")"
}

# --- answers without a window ----------------------------------------------------------------
run help "$korvani" --help
((status == 0)) || fail "--help: status $status"
head -n1 "$scratch/help.out" | grep -Fxq "Usage: korvani [--codepage CP] [DIRECTORY]" ||
    { show "$scratch/help.out"; fail "--help prints no usage on standard output"; }
[[ ! -s "$scratch/help.err" ]] || { show "$scratch/help.err"; fail "--help wrote to standard error"; }
# Says what each start opens, and every option's text starts in the same column.
diff -u - "$scratch/help.out" <<'USAGE' || fail "--help says something else"
Usage: korvani [--codepage CP] [DIRECTORY]
   or: korvani --search WORD [DIRECTORY]
Keeps notes under keywords and finds them again by their first letters.

Opens the collection in DIRECTORY, creating the directory when it is missing.
Without DIRECTORY, the korvani command and the menu entry open $HOME/Korvani,
while the program they start opens the current directory when it is given
none; --search without DIRECTORY searches $HOME/Korvani.

  --search WORD  print each keyword that begins with WORD or whose note
                 contains it, with its note's file name, and change nothing.
                 WORD and the keywords are in the locale's character set, the
                 notes in the collection's code page; in the C locale both are
                 the notes' own bytes, unchanged (LC_ALL=C korvani --search WORD,
                 for scripts).
                 Exit 0 with hits; 1 without, or with no collection (a folder
                 without dbase.dat, or no $HOME/Korvani yet); 2 on an error:
                 a DIRECTORY, settings file, index or note that cannot be read,
                 or a WORD that the collection's code page cannot hold
  --codepage CP  the code page a new collection keeps its text in: 874,
                 1250 to 1258 (or cp1251, windows-1251), or 65001 (utf-8);
                 without it a first start follows the locale's language, and
                 the C locale gives 1252. For a collection whose korvani.ini
                 names no code page (one made on another system, say), it says
                 which one its text is in and is written there; one that names
                 another is not opened. Double-byte code pages (932, 936, 949,
                 950) are not kept.
  --help         print this help and exit
  --version      print the version and exit
  --             end of options: a DIRECTORY may then begin with -
USAGE
nothing_written "--help"
# The installed manual page tells of the same command line.
page=$(zcat "$prefix/share/man/man1/korvani.1.gz" | groff -man -Tascii -P-cbou 2>/dev/null)
grep -Eq '^ +korvani \[--\] \[DIRECTORY\]$' <<<"$page" || fail "the manual page has no korvani [DIRECTORY]"
for option in $(grep -oE -- '--[a-z]*' "$scratch/help.out" | sort -u); do
    grep -Eq -- "^ +$option( |$)" <<<"$page" || fail "the manual page does not explain $option"
done
# Both name the way to search for the notes' own bytes, however their lines are filled.
raw="LC_ALL=C korvani --search WORD"
[[ "$(tr -s ' \n' '  ' <"$scratch/help.out")" == *"$raw"* ]] ||
    fail "--help names no search for raw bytes"
[[ "$(tr -s ' \n' '  ' <<<"$page")" == *"$raw"* ]] ||
    fail "the manual page names no search for raw bytes"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
release=${version%.*}
run version "$korvani" --version
((status == 0)) || fail "--version: status $status"
grep -Fxq "Korvani $release (package version $version)" "$scratch/version.out" ||
    { show "$scratch/version.out"; fail "--version does not print Korvani $release and $version"; }
nothing_written "--version"

# Each wrong command line, one per line, its words separated by '|'.
while IFS='|' read -r -a words; do
    run wrong "$korvani" "${words[@]}"
    ((status == 2)) || { show "$scratch/wrong.err"; fail "korvani ${words[*]}: status $status, not 2"; }
    grep -Fq "Usage: korvani [--codepage CP] [DIRECTORY]" "$scratch/wrong.err" ||
        fail "korvani ${words[*]}: no usage on standard error"
    [[ ! -s "$scratch/wrong.out" ]] || fail "korvani ${words[*]}: wrote to standard output"
    nothing_written "korvani ${words[*]}"
done <<'EOF'
--bogus
-h
--help=yes
one|two
--|one|two
-x|somewhere
--codepage
--codepage|932
--codepage|utf-16|somewhere
EOF
run wrong "$korvani" ""
((status == 2)) || fail "korvani '': status $status, not 2"
nothing_written "korvani ''"

# --- korvani DIRECTORY -----------------------------------------------------------------------
provisioned() {
    [[ -f "$1/0.dbs" && -f "$1/korvani.ini" && -f "$1/dbase.dat" ]] &&
        (($(stat -c %s "$1/dbase.dat") >= 37))
}

# start DIRECTORY ARGS...: the command in the background until DIRECTORY is provisioned
start() {
    local dir=$1
    shift
    "$korvani" "$@" >"$scratch/started.log" 2>&1 &
    last=$!
    pids+=("$last")
    local deadline=$((SECONDS + wait_seconds))
    until provisioned "$dir"; do
        kill -0 "$last" 2>/dev/null || { show "$scratch/started.log"; fail "korvani $* ended early"; }
        ((SECONDS < deadline)) || { show "$scratch/started.log"; fail "korvani $* opened no $dir"; }
        sleep 0.1
    done
}

stop() {
    kill -TERM "$1" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# A relative DIRECTORY two levels below a folder that does not exist yet.
collection=$scratch/elsewhere/new/notes
start "$collection" new/notes
first=$last
real=$(cd "$collection" && pwd -P)
[[ "$(readlink "/proc/$first/cwd")" == "$real" ]] || fail "the program does not work in $real"
tr -d '\r' <"$collection/korvani.ini" | grep -Fxq "datadir=$real" || fail "datadir is not $real"
[[ "$(ls -A "$scratch/elsewhere")" == new ]] || fail "files beside the collection"
[[ -z "$(ls -A "$HOME")" ]] || fail "korvani DIRECTORY touched HOME"
# The introduction tells how this was done.
grep -Fq "(on Linux: korvani DIRECTORY)" "$collection/0.dbs" ||
    fail "the introduction does not tell of korvani DIRECTORY"

# The lock is the collection's: a second start on it, named another way, ends at once.
run second "$korvani" -- "$real"
((status == 0)) || { show "$scratch/second.err"; fail "second start on the collection: status $status"; }
kill -0 "$first" 2>/dev/null || fail "the first program ended"
stop "$first"

# A DIRECTORY that begins with a dash, after --.
start "$scratch/elsewhere/-dashed" -- -dashed
stop "$last"

# A DIRECTORY that cannot be one.
: >"$scratch/elsewhere/blocked"
run blocked "$korvani" "$scratch/elsewhere/blocked"
((status == 1)) || fail "a file as the collection: status $status, not 1"
grep -q "cannot open the collection directory" "$scratch/blocked.err" ||
    { show "$scratch/blocked.err"; fail "a file as the collection: no clear message"; }
[[ ! -s "$scratch/blocked" ]] || fail "the blocking file was written to"

# No display to reach: nothing is made, the program says so and ends with status 1, without
# an abort. `korvani -- --search` names a folder that would be made beside the user.
mkdir "$scratch/nodisplay"
for dir in --search "$scratch/nodisplay/new"; do
    status=0
    (cd "$scratch/nodisplay" &&
        timeout "$wait_seconds" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
            "$korvani" -- "$dir") >"$scratch/nodisplay.out" 2>"$scratch/nodisplay.err" || status=$?
    ((status == 1)) || { show "$scratch/nodisplay.err"; fail "no display, $dir: status $status, not 1"; }
    [[ "$(tail -n 1 "$scratch/nodisplay.err")" == "korvani: the window cannot start here, so no collection was opened" ]] ||
        { show "$scratch/nodisplay.err"; fail "no display, $dir: no clear word"; }
    [[ -z "$(ls -A "$scratch/nodisplay")" ]] ||
        fail "no display, $dir: made $(ls -A "$scratch/nodisplay")"
done

# A program without its window program: a search still works, a window is refused clearly.
program=$prefix/libexec/korvani/korvani
[[ -x "$prefix/libexec/korvani/korvani-window" ]] || fail "no window program beside the program"
mkdir "$scratch/alone"
cp "$program" "$scratch/alone/korvani"
run alone-search "$scratch/alone/korvani" --search Double "$collection"
((status == 0)) || { show "$scratch/alone-search.err"; fail "a lone program's search: status $status"; }
grep -q "^Double click here" "$scratch/alone-search.out" || fail "a lone program's search found nothing"
run alone "$scratch/alone/korvani" "$scratch/elsewhere/lone"
((status == 127)) || fail "a program without its window program: status $status, not 127"
[[ "$(cat "$scratch/alone.err")" == "korvani: cannot start the window program $scratch/alone/korvani-window: No such file or directory" ]] ||
    { show "$scratch/alone.err"; fail "a program without its window program says no clear word"; }
[[ ! -e "$scratch/elsewhere/lone" ]] || fail "a program without its window program made a folder"
# The window program started by hand leaves the rest of the command line to korvani.
listed=$(ls -A "$scratch/elsewhere" "$collection")
run window-option "$prefix/libexec/korvani/korvani-window" --search Double "$collection"
((status == 2)) || fail "korvani-window --search: status $status, not 2"
[[ "$(cat "$scratch/window-option.err")" == "korvani-window: takes [--] [DIRECTORY]; korvani answers --search
Try 'korvani --help'." ]] || { show "$scratch/window-option.err"; fail "korvani-window --search: no clear word"; }
[[ "$(ls -A "$scratch/elsewhere" "$collection")" == "$listed" ]] || fail "korvani-window --search wrote"

# --- the launcher elsewhere ------------------------------------------------------------------
mkdir "$scratch/copy"
cp "$korvani" "$scratch/copy/korvani"
run copied "$scratch/copy/korvani" --version
((status == 0)) || { show "$scratch/copied.err"; fail "a copied launcher: status $status"; }

mv "$prefix" "$scratch/moved"
run moved "$scratch/moved/bin/korvani" --version
((status == 0)) || { show "$scratch/moved.err"; fail "a moved tree's launcher: status $status"; }
run lost "$scratch/copy/korvani" --version
((status == 1)) || fail "a launcher with no program: status $status, not 1"
grep -q "is missing" "$scratch/lost.err" || fail "a launcher with no program says nothing"

echo "the korvani command: options, exit codes and korvani DIRECTORY work"
