#!/usr/bin/env bash
# korvani --search WORD [DIRECTORY] run for real: hits in catalogue order on standard output,
# exit 0 with hits, 1 without or with no collection, 2 on an error with its message on standard
# error; the collection is only read (no file created, changed or touched, no lock taken). WORD
# and the keywords printed are in the locale's character set, the notes' own bytes in the C one.
#
# usage: search-command.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch
chmod 700 "$scratch"

export HOME=$scratch/home
export XDG_RUNTIME_DIR=$runtime/run
mkdir -p "$HOME" -m 700 "$XDG_RUNTIME_DIR"
c=$scratch/collection
data=$scratch/data
mkdir -p "$c" "$data"
# The index lives in the data folder the settings name; notes in the collection folder.
printf '[defaults]\r\ndatadir=%s\r\nfilecount=4\r\n' "$data" >"$c/korvani.ini"
{
    record 1 "phone"
    record 2 "xmasSusan"
    record 0 "xxxxx"
    record 3 "Xmas list"
    record 2 "presents"
    record 1 "Maxwell"
} >"$data/dbase.dat"
printf 'Maxwell 555-1234\r\nbuy xmas cards\r\n' >"$c/1.dbs"
printf 'a scarf\r\n' >"$c/2.dbs"
printf 'XMAS\r\nand a\r\nline\r\n' >"$c/3.dbs"
# The catalogue is in sorted order: Maxwell, phone, presents, Xmas list, xmasSusan.

snapshot() { find "$c" "$data" "$HOME" -printf '%p %s %T@ %m\n' | sort; }
before=$(snapshot)

# search NAME ARGS...: the program's status in $status, its output in NAME.out and NAME.err;
# run by whatever $as holds in front of it, in the locale LC_ALL names (the tests' C by default)
as=()
search() {
    local name=$1
    shift
    status=0
    timeout 20 "${as[@]}" "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" ||
        status=$?
}
expect() {  # NAME STATUS EXPECTED_OUTPUT
    ((status == $2)) || { cat "$scratch/$1.err" >&2; fail "$1: status $status, not $2"; }
    [[ "$(cat "$scratch/$1.out")" == "$3" ]] ||
        { cat -A "$scratch/$1.out" >&2; fail "$1: not the expected hits"; }
}
# fails_with NAME MESSAGE: status 2, nothing on standard output, exactly MESSAGE on standard error
fails_with() {
    expect "$1" 2 ''
    [[ "$(cat "$scratch/$1.err")" == "$2" ]] ||
        { cat -A "$scratch/$1.err" >&2; fail "$1: not the message: $2"; }
}

# Keywords that begin with the word and notes that contain it, byte-exact and case-sensitive.
search xmas --search xmas "$c"
expect xmas 0 $'Maxwell\t1.dbs\nphone\t1.dbs\nxmasSusan\t2.dbs'
[[ ! -s "$scratch/xmas.err" ]] || fail "xmas: wrote to standard error"
search Maxwell --search Maxwell "$c"
expect Maxwell 0 $'Maxwell\t1.dbs\nphone\t1.dbs'
# A line break in a note is CR LF, and a word can hold one.
search lines --search $'a\r\nline' "$c"
expect lines 0 $'Xmas list\t3.dbs'
search lf --search $'a\nline' "$c"
expect lf 1 ''

# From inside the collection, named ".", with a word that looks like an option.
cd "$c"
search dash --search -1234 .
cd "$scratch"
expect dash 0 $'Maxwell\t1.dbs\nphone\t1.dbs'

# No hits: nothing printed, status 1.
search none --search qwxnothere "$c"
expect none 1 ''
[[ ! -s "$scratch/none.err" ]] || fail "none: wrote to standard error"

# In catalogue order, which is the sorted one, not the index file's.
search order --search "a s" "$c"
expect order 0 $'presents\t2.dbs\nxmasSusan\t2.dbs'

[[ "$(snapshot)" == "$before" ]] || fail "a search changed the collection"

# A note that cannot be read stops the search there: earlier hits printed, message, status 2.
mv "$c/2.dbs" "$scratch/2.dbs.away"
search broken --search a "$c"
expect broken 2 $'Maxwell\t1.dbs\nphone\t1.dbs'
grep -Fq "korvani: Cannot open file" "$scratch/broken.err" ||
    { cat "$scratch/broken.err" >&2; fail "broken: no load message on standard error"; }
mv "$scratch/2.dbs.away" "$c/2.dbs"

# A folder without an index is no collection: status 1, and nothing is provisioned there.
empty=$scratch/empty
mkdir "$empty"
search empty --search xmas "$empty"
expect empty 1 ''
grep -Fq "no collection here" "$scratch/empty.err" || fail "empty: no message"
[[ -z "$(ls -A "$empty")" ]] || fail "empty: a search provisioned $(ls -A "$empty")"
# Without DIRECTORY the default collection is only looked at, never made: before the first
# start there is none.
search home --search xmas
expect home 1 ''
[[ "$(cat "$scratch/home.err")" == "korvani: no collection here: $HOME/Korvani does not exist" ]] ||
    { cat "$scratch/home.err" >&2; fail "home: not the message"; }
[[ -z "$(ls -A "$HOME")" ]] || fail "home: a search wrote to HOME"
as=(env -u HOME)
search nohome --search xmas
as=()
fails_with nohome "korvani: HOME is not set, so there is no collection directory to search"

# --- what cannot be read is an error, as grep has it -----------------------------------------
# A DIRECTORY that is missing, a file or a FIFO: nothing made, nothing waited for.
: >"$scratch/plain"
mkfifo "$scratch/fifo"
while read -r name reason; do
    search "$name" --search xmas "$scratch/$name"
    fails_with "$name" "korvani: cannot open the collection directory $scratch/$name: $reason"
done <<'EOF'
nowhere No such file or directory
plain Not a directory
fifo Not a directory
EOF
[[ ! -e "$scratch/nowhere" && ! -s "$scratch/plain" ]] || fail "a search made or wrote a DIRECTORY"

# A settings file or an index that is no file cannot be read, and is not waited for.
mv "$c/korvani.ini" "$scratch/korvani.ini.away"
mkfifo "$c/korvani.ini"
search fifoini --search xmas "$c"
fails_with fifoini "korvani: $c/korvani.ini: File access denied"
rm "$c/korvani.ini"
mkdir "$c/korvani.ini"
search dirini --search xmas "$c"
fails_with dirini "korvani: $c/korvani.ini: File access denied"
rmdir "$c/korvani.ini"
mv "$scratch/korvani.ini.away" "$c/korvani.ini"
mv "$data/dbase.dat" "$scratch/dbase.dat.away"
mkdir "$data/dbase.dat"
search dirindex --search xmas "$c"
fails_with dirindex "korvani: $data/dbase.dat: File access denied"
rmdir "$data/dbase.dat"
mv "$scratch/dbase.dat.away" "$data/dbase.dat"

# A folder, settings file or index the user may not read, searched by a plain user (root reads
# them all).
if ((EUID == 0)); then
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 755 "$scratch"
locked=$scratch/locked
mkdir -m 000 "$locked"
search locked --search xmas "$locked"
fails_with locked "korvani: cannot open the collection directory $locked: Permission denied"
chmod 700 "$locked"
chmod 000 "$c/korvani.ini"
search unreadableini --search xmas "$c"
fails_with unreadableini "korvani: $c/korvani.ini: File access denied"
chmod 644 "$c/korvani.ini"
chmod 000 "$data/dbase.dat"
search unreadable --search xmas "$c"
fails_with unreadable "korvani: $data/dbase.dat: File access denied"
chmod 644 "$data/dbase.dat"
search readable --search xmas "$c"
expect readable 0 $'Maxwell\t1.dbs\nphone\t1.dbs\nxmasSusan\t2.dbs'
as=()
chmod 700 "$scratch"

# --- the terminal's character set ------------------------------------------------------------
grep -Eqix 'c\.utf-?8' <<<"$(locale -a)" || fail "no C.UTF-8 locale to search in"
# Notes in Windows-1252: E9 e acute, E8 e grave, 80 the euro sign.
cafe=$scratch/cafe
mkdir "$cafe"
{
    record 1 $'Caf\xe9 cr\xe8me'
    record 2 "menu"
    record 3 "tea"
} >"$cafe/dbase.dat"
printf 'cream\r\n' >"$cafe/1.dbs"
printf 'caf\xe9 au lait \x803\r\nCaf\xe9 noir \x802\r\n' >"$cafe/2.dbs"
printf 'green\r\n' >"$cafe/3.dbs"

# LOCALE NAME WORD STATUS EXPECTED_OUTPUT, one case a line, the fields separated by '|'.
while IFS='|' read -r locale name word want output; do
    LC_ALL=$locale search "$name" --search "$(printf '%b' "$word")" "$cafe"
    expect "$name" "$want" "$(printf '%b' "$output")"
done <<'EOF'
C.UTF-8|utf8|Café|0|Café crème\t1.dbs\nmenu\t2.dbs
C.UTF-8|euro|€2|0|menu\t2.dbs
C.UTF-8|lower|café au|0|menu\t2.dbs
C|raw|Caf\xe9|0|Caf\xe9 cr\xe8me\t1.dbs\nmenu\t2.dbs
C|rawutf8|Café|1|
POSIX|posix|\x80|0|menu\t2.dbs
EOF
# The locale comes from the environment as usual: LANG when nothing overrides it.
as=(env -u LC_ALL LANG=C.UTF-8)
search lang --search Café "$cafe"
as=()
expect lang 0 $'Café crème\t1.dbs\nmenu\t2.dbs'

# A WORD the code page cannot hold, or that is no text of the locale, is an error naming it.
LC_ALL=C.UTF-8 search arrow --search 'Café→' "$cafe"
fails_with arrow \
    "korvani: WORD holds \"→\" (U+2192), which the notes' code page Windows-1252 lacks"
LC_ALL=C.UTF-8 search emoji --search '😀' "$cafe"
fails_with emoji \
    "korvani: WORD holds \"😀\" (U+1F600), which the notes' code page Windows-1252 lacks"
LC_ALL=C.UTF-8 search c1 --search $'\xc2\x80' "$cafe"
fails_with c1 "korvani: WORD holds U+0080, which the notes' code page Windows-1252 lacks"
LC_ALL=C.UTF-8 search latin1 --search $'Caf\xe9' "$cafe"
fails_with latin1 "korvani: WORD is not valid UTF-8 at byte 4 (0xE9)"

# A message holding a note's path is shown in the locale's characters too.
accented=$scratch/répertoire
mkdir "$accented"
cp "$cafe/dbase.dat" "$cafe/1.dbs" "$accented/"
printf '[defaults]\r\ndatadir=%s\r\n' "$accented" >"$accented/korvani.ini"
LC_ALL=C.UTF-8 search accented --search green "$accented"
expect accented 2 ''
grep -Fq "Cannot open file $accented/" "$scratch/accented.err" ||
    { cat -A "$scratch/accented.err" >&2; fail "accented: the path is not shown as typed"; }

# A command line without the word is a usage error.
search noword --search
((status == 2)) || fail "--search without a word: status $status, not 2"

echo "korvani --search: hits in catalogue order in the locale's characters, exit codes, no writes"
