#!/usr/bin/env bash
# Installs into a scratch DESTDIR, checks that the desktop entry, icon, metainfo and manual page
# fit together, then starts the installed launcher the way the desktop entry does: headless, with
# HOME in a scratch directory and some other current directory. The first start must provision
# $HOME/Korvani. The program stays open like any window, so the test ends it.
#
# usage: install-and-start.sh CMAKE BUILD_DIR
set -euo pipefail

cmake=$1
build=$2
# The package's prefix rather than the configured one: the installed tree must not care.
prefix=/usr
wait_seconds=20

# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

show_log() {
    echo "--- $1" >&2
    cat "$1" >&2 || true
}

# --- install ---------------------------------------------------------------------------------
root=$scratch/root
usr=$root$prefix
DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { show_log "$scratch/install.log"; fail "cmake --install into a DESTDIR failed"; }

shopt -s nullglob
entries=("$usr"/share/applications/*.desktop)
((${#entries[@]} == 1)) || fail "expected one desktop entry, found ${#entries[@]}"
entry=${entries[0]}
app_id=$(basename "$entry" .desktop)

exec_name=$(sed -n 's/^Exec=//p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
launcher=$usr/bin/$exec_name
[[ -x "$launcher" ]] || fail "the desktop entry starts '$exec_name', which is not installed in bin"
[[ -f "$usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ]] ||
    fail "the desktop entry's icon '$icon_name' is not installed in the hicolor theme"
[[ -f "$usr/share/metainfo/$app_id.metainfo.xml" ]] || fail "no metainfo for $app_id"
[[ -f "$usr/share/man/man1/korvani.1.gz" ]] || fail "no manual page korvani(1)"
# Ties the metainfo to the installed desktop entry, as software centres do.
appstreamcli validate-tree --no-net "$usr" >"$scratch/tree.log" 2>&1 ||
    { show_log "$scratch/tree.log"; fail "appstreamcli validate-tree rejects the installed tree"; }

# --- first start -----------------------------------------------------------------------------
# A blank in HOME catches unquoted paths in the launcher.
home="$scratch/home of user"
elsewhere=$scratch/elsewhere
mkdir -p "$home" "$elsewhere"
collection=$home/Korvani
log=$scratch/program.log

HOME=$home QT_QPA_PLATFORM=offscreen env -C "$elsewhere" "$launcher" >"$log" 2>&1 &
pid=$!
pids+=("$pid")

provisioned() {
    [[ -f "$collection/0.dbs" && -f "$collection/korvani.ini" && -f "$collection/dbase.dat" ]] &&
        (($(stat -c %s "$collection/dbase.dat") >= 37))
}
deadline=$((SECONDS + wait_seconds))
until provisioned; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        pids=()
        show_log "$log"
        fail "the installed program ended (status $status) before provisioning $collection"
    fi
    if [[ -n "$(ls -A "$elsewhere")" ]]; then
        fail "the program provisions the directory it was started from, not $collection"
    fi
    if ((SECONDS >= deadline)); then
        ls -la "$collection" >&2 || true
        show_log "$log"
        fail "no first start in $collection within $wait_seconds s"
    fi
    sleep 0.2
done

# The launcher must have exec'd the program: no shell left between the desktop and it.
exe=$(readlink "/proc/$pid/exe") || fail "the program ended right after provisioning"
[[ "$exe" == "$usr"/* ]] || fail "the started process runs $exe, not the installed program"

size=$(stat -c %s "$collection/dbase.dat")
((size == 37)) || fail "dbase.dat holds $size bytes, expected one 37-byte record"
[[ -s "$collection/0.dbs" ]] || fail "the introduction note 0.dbs is empty"
real_collection=$(cd "$collection" && pwd -P)
tr -d '\r' <"$collection/korvani.ini" | grep -Fxq "datadir=$real_collection" || {
    show_log "$collection/korvani.ini"
    fail "korvani.ini does not name $real_collection as the data directory"
}
kill -TERM "$pid"
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
fi
wait "$pid" 2>/dev/null || true
pids=()

# --- a collection path that cannot be a directory ---------------------------------------------
# The launcher must stop with a message rather than start the program somewhere else.
blocked_home=$scratch/blocked
mkdir -p "$blocked_home"
: >"$blocked_home/Korvani"
status=0
HOME=$blocked_home QT_QPA_PLATFORM=offscreen timeout "$wait_seconds" \
    env -C "$elsewhere" "$launcher" >"$log" 2>&1 || status=$?
((status == 1)) || { show_log "$log"; fail "launcher on a blocked collection: status $status, expected 1"; }
grep -q "cannot open the collection directory" "$log" || { show_log "$log"; fail "no clear message"; }
leftovers=$(ls -A "$elsewhere")
[[ -z "$leftovers" ]] || fail "a failed launch still wrote files: $leftovers"

# --- a moved tree runs its own program -------------------------------------------------------
# Installed for real under one prefix, then moved: its launcher must run the program beside it,
# never the one left at the old prefix, as it would one installed system-wide.
first=$scratch/first
"$cmake" --install "$build" --prefix "$first" >"$scratch/install-first.log" 2>&1 ||
    { show_log "$scratch/install-first.log"; fail "cmake --install into $first failed"; }
cp -a "$first" "$scratch/moved"
old_program=$(find "$first" -path '*/libexec/korvani/korvani' -type f)
[[ -n "$old_program" ]] || fail "no program installed under $first/libexec/korvani"
printf '#!/bin/sh\necho "the program at the old prefix ran" >&2\nexit 9\n' >"$old_program"
status=0
HOME=$home timeout "$wait_seconds" "$scratch/moved/bin/korvani" --version >"$log" 2>&1 ||
    status=$?
((status == 0)) && grep -q '^Korvani ' "$log" ||
    { show_log "$log"; fail "the moved tree's launcher ran another program (status $status)"; }

echo "installed launcher provisioned $collection"
