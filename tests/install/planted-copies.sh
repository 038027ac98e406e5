#!/usr/bin/env bash
# The window program files a sync service's conflict copies only when they are regular files of
# the user's: a link planted under a copy's name (to a private key) and, as root, another user's
# file stay where they are, nothing of them becomes a note, no live keyword moves, and a good
# copy beside them is filed all the same.
#
# usage: planted-copies.sh KORVANI-WINDOW COLLECTION-TOOL
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
tool=$(realpath "$2")
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
needs Xvfb xdotool
make_scratch
on_fail() { ls -la "$scratch/notes" || true; }
desktop_home

start_display
notes=$scratch/notes
provision "$notes"
{ record 1 phone; record 2 photo; } >>"$notes/dbase.dat"
printf 'John 555-0142\r\n' >"$notes/1.dbs"
printf 'summer\r\n' >"$notes/2.dbs"
sed -i 's/^filecount=.*/filecount=2\r/' "$notes/korvani.ini"

key='-----BEGIN OPENSSH PRIVATE KEY-----'
printf '%s\n' "$key" >"$HOME/id_ed25519"
chmod 600 "$HOME/id_ed25519"
link=1.sync-conflict-20261225-101500-EVILDEV.dbs
ln -s "$HOME/id_ed25519" "$notes/$link"
printf 'winter\r\n' >"$notes/2.sync-conflict-20261225-101500-BBBBBBB.dbs"
theirs=1.sync-conflict-20261225-101500-CCCCCCC.dbs
if [[ $(id -u) -eq 0 ]]; then
    chmod 777 "$notes"
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        sh -c "printf 'not yours\r\n' >'$notes/$theirs'" || fail "could not write as another user"
fi

start_in filing "$notes"
box=$(window Korvani 15) || fail "no filing message at start"
sleep 0.7  # a box nobody asked for takes no keys in its first half second
keys "$box" Return
sleep 0.5
window Korvani 1 >/dev/null && fail "more than one box at start"
window Error 1 >/dev/null && fail "an error box at start"
stop_last TERM

[[ -L $notes/$link && $(readlink "$notes/$link") == "$HOME/id_ed25519" ]] ||
    fail "the planted link was not left as it was"
[[ $(cat "$HOME/id_ed25519") == "$key" ]] || fail "the link's target changed"
if find "$notes" -type f -name '*.dbs' -exec grep -lF -- "$key" {} + | grep -q .; then
    fail "the link's target became a note"
fi
if [[ $(id -u) -eq 0 ]]; then
    [[ $(stat -c %u "$notes/$theirs") == 65534 && $(cat "$notes/$theirs") == $'not yours\r' ]] ||
        fail "another user's copy was not left as it was"
    if find "$notes" -maxdepth 1 -type f -name '[0-9]*.dbs' -user 0 -exec grep -lF 'not yours' {} + |
        grep -q .; then
        fail "another user's copy became a note"
    fi
fi
[[ ! -e $notes/2.sync-conflict-20261225-101500-BBBBBBB.dbs ]] || fail "the good copy was not filed"
"$tool" list "$notes" | sort >"$scratch/list" || fail "listing failed"
expected=$(printf '%s\t%s\n' "Double click here for an intro" 0 phone 1 photo 2 \
    "photo (conflict 2026-12-25)" 3 | sort)
[[ $(cut -f 1,2 "$scratch/list") == "$expected" ]] ||
    { cat "$scratch/list" >&2; fail "the keywords are not the live ones and the good copy's twin"; }
[[ $(tr -d '\r' <"$notes/3.dbs") == winter ]] || fail "the good copy's text is not note 3"
[[ $(tr -d '\r' <"$notes/1.dbs") == 'John 555-0142' ]] || fail "note 1 changed"
echo "ok"
