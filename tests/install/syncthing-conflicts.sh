#!/usr/bin/env bash
# Two Syncthing instances on the loopback interface share one collection. With the link paused
# both sides change it through the catalogue's own flows (a note each under the same number, the
# same note edited on both, a keyword each), so that Syncthing leaves its conflict copies when
# they meet again. The program's catalogue then files them on one side: every keyword and every
# text of both sides stays listed and on disk, and Syncthing carries the result to the other side.
#
# Syncthing keeps the version with the newer modification time under the file's name; the older
# becomes the conflict copy, and the copy's name carries the short ID of the device whose version
# was kept. The changes are made so the index is won by side B and the shared note by side A.
#
# Side B also plants a link named like a conflict copy, pointing at a private file of side A's
# machine; Syncthing carries links as links. Filing leaves it where it is, says so, and makes no
# note of what it points to; and no live keyword moves.
set -euo pipefail

tool=$1
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
if ! command -v syncthing >/dev/null; then
    echo "SKIP: syncthing is not installed (Debian package syncthing)"
    exit 77
fi
# The collections where KORVANI_TEST_COLLECTIONS says; Syncthing's own settings and database in
# the machine's temporary folder.
make_scratch
work=$scratch
on_fail() {
    local side
    for side in a b; do
        echo "--- side $side:"
        ls -la "$work/$side" || true
        tail -n 30 "$logs/$side.syncthing" || true
    done
}

syncthing_pair a "$work/a" b "$work/b"

# The shared start: a collection whose next Create New gives note 12 on either side, with note
# 11 filed under "shared".
"$tool" seed "$work/a" 10
[[ $("$tool" create "$work/a" shared) == 11 ]] || fail "the shared note is not 11"
"$tool" save "$work/a" 11 "The shared note as both sides had it."
started=$SECONDS
wait_until 30 "the shared start to reach side B" synced
echo "in sync after $((SECONDS - started))s"

# The link is paused on side A alone: a side that resumes dials at once, and a device still
# paused on the other side would turn that call away and send the dialer into seconds of
# back-off. B keeps calling A and is turned away; A, resumed, calls B.
rest a POST "/rest/system/pause?device=${st_id[b]}" >/dev/null
apart() { ! connected a b && ! connected b a; }
wait_until 10 "the link to pause" apart

# Side A's index first, then side B's: B wins the index and the notes numbered 12. Then B edits
# note 11 before A does: A wins note 11. A second apart, as modification times are compared.
"$tool" create "$work/a" alpha >"$work/a.note"
"$tool" save "$work/a" "$(cat "$work/a.note")" "Alpha's new note, written on side A."
"$tool" add "$work/a" 11 alpha-extra
sleep 1.1
"$tool" create "$work/b" beta >"$work/b.note"
"$tool" save "$work/b" "$(cat "$work/b.note")" "Beta's new note, written on side B."
"$tool" add "$work/b" 11 beta-extra
"$tool" save "$work/b" 11 "The shared note as side B edited it."
secret="PRIVATE KEY of side A's user"
printf '%s\n' "$secret" >"$work/secret"
planted=11.sync-conflict-20261225-101500-EVILDEV.dbs
ln -s "$work/secret" "$work/b/$planted"
sleep 1.1
"$tool" save "$work/a" 11 "The shared note as side A edited it."
[[ $(cat "$work/a.note") == 12 && $(cat "$work/b.note") == 12 ]] ||
    fail "both sides should have made note 12"

scan a
scan b
rest a POST "/rest/system/resume?device=${st_id[b]}" >/dev/null
started=$SECONDS

# The copy's name carries the first seven characters of the winning side's device ID.
short_a=${st_id[a]:0:7}
short_b=${st_id[b]:0:7}
copies_there() {
    local side
    for side in a b; do
        compgen -G "$work/$side/dbase.sync-conflict-*-$short_b.dat" >/dev/null || return 1
        compgen -G "$work/$side/12.sync-conflict-*-$short_b.dbs" >/dev/null || return 1
        compgen -G "$work/$side/11.sync-conflict-*-$short_a.dbs" >/dev/null || return 1
        [[ -L $work/$side/$planted ]] || return 1
    done
    in_sync
}
wait_until 60 "Syncthing's conflict copies on both sides" copies_there
echo "conflict copies on both sides after $((SECONDS - started))s:"
(cd "$work/a" && ls -- *sync-conflict*)
# The day in the shared note's copy's name, YYYY-MM-DD, is the one its twin keyword carries.
day=$(cd "$work/a" && ls -- 11.sync-conflict-*-"$short_a".dbs |
    sed -n 's/^11\.sync-conflict-\([0-9]\{4\}\)\([0-9]\{2\}\)\([0-9]\{2\}\)-.*/\1-\2-\3/p')
[[ $(cat "$work/a/12.dbs") == "Beta's new note, written on side B." ]] ||
    fail "side B's note 12 should have won"
[[ $(cat "$work/a/11.dbs") == "The shared note as side A edited it." ]] ||
    fail "side A's note 11 should have won"
# So each copy holds the losing side's text, under the winner's name.
[[ $(cat "$work"/a/12.sync-conflict-*) == "Alpha's new note, written on side A." ]] ||
    fail "note 12's copy should be side A's"
[[ $(cat "$work"/a/11.sync-conflict-*-"$short_a".dbs) == "The shared note as side B edited it." ]] ||
    fail "note 11's copy should be side B's"
grep -q alpha-extra "$work"/a/dbase.sync-conflict-* || fail "the index's copy should be side A's"

# Filing on side A.
"$tool" file "$work/a" >"$work/message" || fail "filing failed: $(cat "$work/message")"
echo "filed: $(cat "$work/message")"
[[ $(cat "$work/message") == "Korvani found copies left by a file-sync service and filed those it could: 1 note under keywords ending in \"(conflict $day)\", 2 keywords added to the list. Left where they are, not filed: $planted (a link, not a file)." ]] ||
    fail "unexpected message: $(cat "$work/message")"
"$tool" list "$work/a" >"$work/list" || fail "listing failed"
cat "$work/list"

# keyword<TAB>its note's text, for a keyword listed once.
text_of() {
    local n
    n=$(awk -F'\t' -v k="$1" '$1 == k' "$work/list" | wc -l)
    [[ $n == 1 ]] || fail "\"$1\" is listed $n times"
    awk -F'\t' -v k="$1" '$1 == k { print $3 }' "$work/list"
}
expect_text() {
    local got
    got=$(text_of "$1")
    [[ $got == "$2" ]] || fail "\"$1\" shows \"$got\", not \"$2\""
}
expect_text alpha "Alpha's new note, written on side A."
expect_text beta "Beta's new note, written on side B."
expect_text shared "The shared note as side A edited it."
expect_text alpha-extra "The shared note as side A edited it."
# A live keyword stays with the live text; the other is found beside it.
expect_text beta-extra "The shared note as side A edited it."
expect_text "beta-extra (conflict $day)" "The shared note as side B edited it."
expect_text "shared (conflict $day)" "The shared note as side B edited it."

for text in "Alpha's new note, written on side A." "Beta's new note, written on side B." \
    "The shared note as side A edited it." "The shared note as side B edited it."; do
    grep -qxF -- "$text" "$work"/a/*.dbs || fail "no note file holds \"$text\""
done
if find "$work/a" -type f -name '*.dbs' -exec grep -lF -- "$secret" {} + | grep -q .; then
    fail "the planted link's target became a note"
fi
[[ -L $work/a/$planted && $(readlink "$work/a/$planted") == "$work/secret" ]] ||
    fail "the planted link was not left as it was"
left=$(cd "$work/a" && ls -- *sync-conflict*)
[[ $left == "$planted" ]] || fail "copies other than the planted link are left: $left"

# Syncthing carries the filed collection to side B.
started=$SECONDS
wait_until 30 "the filed collection to reach side B" synced
echo "side B agrees after $((SECONDS - started))s"
