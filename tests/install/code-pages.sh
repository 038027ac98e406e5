#!/usr/bin/env bash
# Collections in the code page of their user's language, as the korvani command opens them on a
# virtual display under real locales (made with localedef), typed into through xdotool:
#   - a first start under ru_RU.UTF-8, el_GR.UTF-8 and ja_JP.UTF-8 writes codepage=1251, 1253
#     and 65001; typed text is saved as that code page's bytes and comes back after a restart;
#   - keywords in those scripts are stored so, listed in the language's order, found by
#     type-ahead and by korvani --search in a UTF-8 terminal;
#   - a Windows-1252 collection opened under ru_RU.UTF-8 stays so and shows Müller;
#   - --codepage gives a collection without the key its code page, and refuses one that names
#     another.
#
# usage: code-pages.sh BIN-DIR PLUGIN-DIR
#   BIN-DIR holds korvani, korvani-window and clipboard-text; PLUGIN-DIR holds generic/.
set -euo pipefail
export LC_ALL=C

korvani=$(realpath "$1/korvani")
clipboard=$(realpath "$1/clipboard-text")
plugins=$(realpath "$2")
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v localedef >/dev/null; then
    echo "SKIP: Xvfb, xdotool and localedef are needed (make test installs them)"
    exit 77
fi

# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

# The locales, made here rather than installed: LOCPATH points every process at them.
export LOCPATH=$scratch/locales
mkdir "$LOCPATH"
for l in ru_RU el_GR ja_JP; do
    localedef -i "$l" -f UTF-8 "$LOCPATH/$l.UTF-8" 2>"$scratch/localedef.err" ||
        { cat "$scratch/localedef.err" >&2; fail "localedef could not make $l.UTF-8"; }
done

# xdotool reads the text to type in its own locale's characters. A character the keymap lacks
# it types by mapping a spare key to it first, and on a busy machine the program can read that
# key before the new map reaches it: the character never arrives. So what the field holds is
# read back, and the whole field typed again until it holds TEXT; what was saved is still
# checked byte for byte afterwards. Every field typed into here is empty or wholly selected.
type_into() {
    local try shown=
    for try in 1 2 3; do
        xdotool windowfocus --sync "$1" 2>/dev/null || true
        LC_ALL=C.UTF-8 xdotool type --delay 40 "$2"
        settle
        keys "$1" ctrl+a
        shown=$(copied_text "$1" "$clipboard") || shown=
        [[ $shown == "$2" ]] && { keys "$1" End; return 0; }
        echo "typing $2: the field holds \"$shown\" (try $try)" >&2
    done
    fail "typing $2: the field holds \"$shown\""
}
boxes=$scratch/logs/boxes
start_display
desktop_home

# as LOCALE COMMAND...: the command with LANG set to LOCALE and nothing overriding it.
as() {
    local locale=$1
    shift
    LC_ALL= LC_CTYPE= LANG=$locale "$@"
}
search() {  # search LOCALE WORD DIR: the command's output, its status last
    local status=0
    LC_ALL=$1 "$korvani" --search "$2" "$3" 2>&1 || status=$?
    echo "status $status"
}
# bytes TEXT CODESET: TEXT (UTF-8) as the code page writes it
bytes() { printf '%s' "$1" | iconv -f UTF-8 -t "$2"; }
# keyword_bytes DIR ROW: the keyword of the index's record ROW (from 0), as bytes
keyword_bytes() {
    local len
    len=$(od -An -tu1 -j $(($2 * 37 + 4)) -N1 "$1/dbase.dat" | tr -d ' ')
    tail -c +$(($2 * 37 + 6)) "$1/dbase.dat" | head -c "$len"
}

# first_collection LOCALE DIR CODEPAGE CODESET KEYWORD TEXT [MORE-KEYWORDS...]
first_collection() {
    local locale=$1 dir=$2 codepage=$3 codeset=$4 keyword=$5 text=$6 main
    shift 6
    as "$locale" korvani_start "$scratch/logs/$codepage.log" "$dir"
    main=$(window 'Korvani 1\.1') || fail "no first start under $locale"
    create_note "$main" "$keyword" "$text"
    local n=2 k
    for k in "$@"; do
        create_note "$main" "$k" "x$n"
        n=$((n + 1))
    done
    quit_program "$main"
    grep -aq "^codepage=$codepage"$'\r$' "$dir/korvani.ini" ||
        fail "$locale: korvani.ini: $(cat -A "$dir/korvani.ini")"
    cmp -s "$dir/1.dbs" <(bytes "$text" "$codeset") ||
        fail "$locale: the note holds $(od -c "$dir/1.dbs"), not $text in $codeset"
    cmp -s <(keyword_bytes "$dir" 1) <(bytes "$keyword" "$codeset") ||
        fail "$locale: the index holds $(keyword_bytes "$dir" 1 | od -c), not $keyword"
    : >"$boxes"
}

# reopened LOCALE DIR PREFIX TEXT: the note found by typing PREFIX shows TEXT after a restart
reopened() {
    local main view
    as "$1" korvani_start "$scratch/logs/again.log" "$2"
    main=$(window 'Korvani 1\.1') || fail "no second start in $2"
    view=$(open_note "$main" "$3")
    [[ $(note_text "$view") == "$4" ]] || fail "$1: the note found by $3 shows $(note_text "$view")"
    close_note "$view"
    quit_program "$main"
    expect_boxes
}

# 1. Russian: Windows-1251, and the list in Russian order (Ё after Е, before Ж; not by bytes).
R=$scratch/ru
first_collection ru_RU.UTF-8 "$R" 1251 CP1251 "Телефон" "Привет мир" "яблоко" "Ёлка" "банан" "жук"
reopened ru_RU.UTF-8 "$R" "Тел" "Привет мир"
[[ $(search ru_RU.UTF-8 "Привет" "$R") == $'Телефон\t1.dbs\nstatus 0' ]] ||
    fail "the Russian search: $(search ru_RU.UTF-8 "Привет" "$R")"
# Every note but the first holds an x, as the introduction does: the hits come in the list's
# order, where Russian puts Cyrillic before Latin.
[[ $(search ru_RU.UTF-8 x "$R") == $'банан\t4.dbs\nЁлка\t3.dbs\nжук\t5.dbs\nяблоко\t2.dbs\nDouble click here for an intro\t0.dbs\nstatus 0' ]] ||
    fail "the Russian order: $(search ru_RU.UTF-8 x "$R")"

# 2. Greek: Windows-1253.
G=$scratch/el
first_collection el_GR.UTF-8 "$G" 1253 CP1253 "Καλημέρα" "Καλημέρα κόσμε"
reopened el_GR.UTF-8 "$G" "Καλ" "Καλημέρα κόσμε"
[[ $(search el_GR.UTF-8 "κόσμε" "$G") == $'Καλημέρα\t1.dbs\nstatus 0' ]] ||
    fail "the Greek search: $(search el_GR.UTF-8 "κόσμε" "$G")"

# 3. Japanese has no single-byte code page: UTF-8, where an emoji is four bytes.
J=$scratch/ja
first_collection ja_JP.UTF-8 "$J" 65001 UTF-8 "日本語" "日本語 😀"
reopened ja_JP.UTF-8 "$J" "日本" "日本語 😀"
[[ $(search ja_JP.UTF-8 "😀" "$J") == $'日本語\t1.dbs\nstatus 0' ]] ||
    fail "the Japanese search: $(search ja_JP.UTF-8 "😀" "$J")"

# 4. A Windows-1252 collection opened under a Russian locale stays one.
W=$scratch/west
mkdir "$W"
printf '[defaults]\r\ndatadir=%s\r\nfilecount=1\r\n' "$W" >"$W/korvani.ini"
{
    printf '\0\0\0\0\036Double click here for an intro\0\0'
    printf '\1\0\0\0\006M\xfcller'
    head -c 26 /dev/zero
} >"$W/dbase.dat"
printf 'Intro\r\n' >"$W/0.dbs"
printf 'Gr\xfc\xdfe von M\xfcller\r\n' >"$W/1.dbs"
(cd "$W" && sha256sum korvani.ini dbase.dat 0.dbs 1.dbs) >"$scratch/west.sums"
reopened ru_RU.UTF-8 "$W" "Mü" "Grüße von Müller"
(cd "$W" && sha256sum -c --quiet "$scratch/west.sums") || fail "the 1252 collection changed"

# 5. An old collection without the key, told its code page once; then one naming another.
O=$scratch/old
mkdir "$O"
printf '[defaults]\r\ndatadir=%s\r\nfilecount=1\r\n' "$O" >"$O/korvani.ini"
{
    printf '\1\0\0\0\007'
    bytes "Телефон" CP1251
    head -c 25 /dev/zero
} >"$O/dbase.dat"
bytes $'Старая заметка\r\n' CP1251 >"$O/1.dbs"
cp "$O/1.dbs" "$scratch/old.note"
as C korvani_start "$scratch/logs/old.log" --codepage 1251 "$O"
main=$(window 'Korvani 1\.1') || fail "no window on the old collection"
view=$(open_note "$main" "Тел")
[[ $(note_text "$view") == "Старая заметка" ]] || fail "the old note shows $(note_text "$view")"
close_note "$view"
quit_program "$main"
expect_boxes
[[ $(cat "$O/korvani.ini") == $'[defaults]\r\ndatadir='$O$'\r\nfilecount=1\r\ncodepage=1251\r' ]] ||
    fail "the old collection's korvani.ini: $(cat -A "$O/korvani.ini")"
cmp -s "$O/1.dbs" "$scratch/old.note" || fail "the old note changed"
(cd "$O" && sha256sum korvani.ini dbase.dat 1.dbs) >"$scratch/old.sums"
as C korvani_start "$scratch/logs/other.log" --codepage 1250 "$O"
error=$(window Error 10) || fail "no error box for another code page"
keys "$error" Return
wait "${pids[-1]}" && fail "the program went on with another code page"
unset 'pids[-1]'
expect_boxes $'Error\tThis collection keeps its text in Windows-1251 (codepage=1251 in korvani.ini), so it is not opened as Windows-1250: its notes would read as other letters. Nothing was changed.'
(cd "$O" && sha256sum -c --quiet "$scratch/old.sums") || fail "the refused collection changed"
echo "PASS"
