#!/usr/bin/env bash
# Runs a test with the collections it makes on gocryptfs, an encrypted FUSE folder as people
# keep private notes in: mounts a fresh one, runs the test with KORVANI_TEST_COLLECTIONS naming
# it, and takes it down again whatever happens. Where no FUSE file system can be mounted, says
# why on one line and ends with 77, which the test's SKIP_RETURN_CODE reports as skipped; in CI
# (CI=true), where the machine is ours to set up, that fails instead, unless
# KORVANI_FUSE_OPTIONAL=1 says FUSE is not to be had there.
#
# usage: on-gocryptfs.sh SECONDS COMMAND [ARGS...]
#   SECONDS: the longest the test may run, under CTest's own limit, so the mount is always
#   taken down here rather than left behind by a killed run.
set -uo pipefail

seconds=$1
shift

not_done() {
    echo "gocryptfs runs not done: $*"
    [[ ${CI:-} == true && ${KORVANI_FUSE_OPTIONAL:-} != 1 ]] && exit 1
    exit 77
}

command -v gocryptfs >/dev/null || not_done "gocryptfs is not installed (make test installs it)"
command -v fusermount3 >/dev/null || not_done "fusermount3 is not installed (package fuse3)"
[[ -c /dev/fuse ]] || not_done "there is no /dev/fuse on this machine"
{ : <>/dev/fuse; } 2>/dev/null || not_done "/dev/fuse cannot be opened by $(id -un)"

work=$(mktemp -d)
daemon=
cleanup() {
    # Lazily, so a file still open below cannot keep the mount, nor a dead daemon hang us.
    if mountpoint -q "$work/plain" 2>/dev/null; then
        fusermount3 -uz "$work/plain" 2>/dev/null || umount -l "$work/plain" 2>/dev/null || true
    fi
    if [[ -n $daemon ]]; then
        kill -TERM "$daemon" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$daemon" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkdir "$work/cipher" "$work/plain"
printf 'a passphrase for tests\n' >"$work/passfile"
# The smallest key-derivation cost: the encryption is the same, the mount quick.
timeout 60 gocryptfs -init -q -scryptn 10 -passfile "$work/passfile" "$work/cipher" \
    >"$work/init.log" 2>&1 || not_done "gocryptfs -init failed: $(tr '\n' ' ' <"$work/init.log")"

# Another user reaches the folder only with allow_other, which only root may give unasked; with
# it gocryptfs has the kernel check the permissions as on a disk.
options=()
[[ $(id -u) -eq 0 ]] && options+=(-allow_other)
gocryptfs -fg -q "${options[@]}" -passfile "$work/passfile" "$work/cipher" "$work/plain" \
    >"$work/mount.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do
    mountpoint -q "$work/plain" && break
    kill -0 "$daemon" 2>/dev/null ||
        { daemon=; not_done "gocryptfs could not mount: $(tr '\n' ' ' <"$work/mount.log")"; }
    sleep 0.1
done
mountpoint -q "$work/plain" || not_done "gocryptfs did not mount in 10 seconds"
[[ $(stat -f -c %t "$work/plain") == 65735546 ]] || not_done "the mount is not a FUSE file system"
chmod 755 "$work" "$work/plain"

echo "collections on gocryptfs at $work/plain"
status=0
KORVANI_TEST_COLLECTIONS=$work/plain timeout -k 5 "$seconds" "$@" || status=$?
((status != 124)) || echo "FAIL: the test did not end in $seconds seconds"
exit "$status"
