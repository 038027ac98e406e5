#!/usr/bin/env bash
# A newcomer's machine: an empty home, no DEBFULLNAME or DEBEMAIL, no git identity anywhere.
# Configures a fresh build folder there through the Makefile and runs make test's install checks
# on it; then names the package's maintainer the ways a packager does after that first
# configure, and has `make package` refuse a package without one, its reason the last line.
#
# usage: fresh-machine.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source=$1
build=$2
# The checks start the program copied in here as another user too: the folder is open to read.
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch
home=$scratch/home
fresh=$scratch/build
mkdir "$home"

# Runs a command in the newcomer's environment, plus the NAME=VALUE words given before it.
newcomer() {
    env -i PATH="$PATH" HOME="$home" LC_ALL=C GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 "$@"
}
# The Makefile on the fresh build folder; the packages are make test's business (-o deps).
mk() {
    local vars=()
    while [[ $# -gt 0 && $1 == [A-Z]*=* ]]; do
        vars+=("$1")
        shift
    done
    newcomer "${vars[@]}" make --no-print-directory -C "$source" -o deps BUILD="$fresh" "$@"
}
cached() {
    sed -n "s/^CPACK_DEBIAN_PACKAGE_MAINTAINER:[A-Z]*=//p" "$fresh/CMakeCache.txt"
}
expect_maintainer() {  # WHAT EXPECTED
    [[ "$(cached)" == "$2" ]] || fail "$1: the maintainer is '$(cached)', not '$2'"
}

[[ -z "$(newcomer git -C "$source" config user.email || true)" ]] ||
    fail "the source tree's own git configuration names someone; no newcomer's machine can be had"

# --- make test's install checks --------------------------------------------------------------
mk configured >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configuring failed"; }
expect_maintainer "first configure without an identity" ""
# The programs and manual page this build made, copied in: building them again takes minutes.
mkdir -p "$fresh/bin" "$fresh/packaging"
cp "$build/bin/korvani" "$build/bin/korvani-window" "$fresh/bin/"
cp "$build/packaging/korvani.1.gz" "$fresh/packaging/"
newcomer QT_QPA_PLATFORM=offscreen ctest --test-dir "$fresh" -R '^install\.' \
    -E '^install\.fresh_machine' --output-on-failure --timeout 240 >"$scratch/ctest.log" 2>&1 ||
    { cat "$scratch/ctest.log"; fail "make test's install checks fail on a fresh machine"; }
grep -q "install.package_passes_lintian .* Passed" "$scratch/ctest.log" ||
    { cat "$scratch/ctest.log"; fail "the package check did not run"; }

# --- no maintainer: make package stops before it builds, its reason the last line --------------
reason="The package has no maintainer (\"\"). Name one: make package MAINTAINER='Your Name <you@your.domain>', or set DEBFULLNAME and DEBEMAIL, or configure with -DCPACK_DEBIAN_PACKAGE_MAINTAINER='Name <address>'."
if mk package >"$scratch/refused.log" 2>&1; then
    fail "make package without a maintainer succeeded"
fi
last=$(grep -v -e '^[[:space:]]*$' -e '^make: \*\*\*' "$scratch/refused.log" | tail -n 1)
[[ "${last#"${last%%[! ]*}"}" == "$reason" ]] ||
    { cat "$scratch/refused.log"; fail "the refusal's reason is not the last line"; }
if grep -q "cmake --build" "$scratch/refused.log" || compgen -G "$fresh/*.deb" >/dev/null; then
    fail "make package built something without a maintainer"
fi

# --- the maintainer, named after the first configure -----------------------------------------
printf '[user]\n\tname = Git Person\n\temail = git.person@korvani.invalid\n' >"$scratch/gitconfig"
while IFS='|' read -r how vars expected; do
    IFS=';' read -ra words <<<"$vars"
    mk "${words[@]}" package-maintainer >"$scratch/named.log" 2>&1 ||
        { cat "$scratch/named.log"; fail "$how: refused"; }
    expect_maintainer "$how" "$expected"
done <<EOF
the git identity|GIT_CONFIG_GLOBAL=$scratch/gitconfig|Git Person <git.person@korvani.invalid>
DEBEMAIL as Name <address>|DEBEMAIL=Grace Hopper <grace@korvani.invalid>|Grace Hopper <grace@korvani.invalid>
DEBFULLNAME and DEBEMAIL|DEBFULLNAME=Ada Lovelace;DEBEMAIL=ada@korvani.invalid|Ada Lovelace <ada@korvani.invalid>
EOF

# What the last configure found is what cpack packages, with nothing given on its command line.
(cd "$fresh" && newcomer cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[[ -f "${debs[0]}" ]] || fail "cpack wrote no .deb"
[[ "$(dpkg-deb -f "${debs[0]}" Maintainer)" == "Ada Lovelace <ada@korvani.invalid>" ]] ||
    fail "the package's Maintainer is '$(dpkg-deb -f "${debs[0]}" Maintainer)'"

# Once the environment names no one again, nobody is left over from before.
mk package-maintainer >"$scratch/gone.log" 2>&1 && fail "a maintainer found before was kept"
expect_maintainer "no identity again" ""

# A maintainer named on purpose stays, whatever the environment says at later configures; one
# given to make package itself is taken over the build's, quotes and all.
newcomer DEBFULLNAME=Ada DEBEMAIL=ada@korvani.invalid cmake -S "$source" -B "$fresh" \
    "-DCPACK_DEBIAN_PACKAGE_MAINTAINER=Chosen One <chosen@korvani.invalid>" >/dev/null
mk DEBFULLNAME=Ada DEBEMAIL=ada@korvani.invalid package-maintainer >"$scratch/chosen.log" 2>&1 ||
    { cat "$scratch/chosen.log"; fail "a chosen maintainer: refused"; }
expect_maintainer "named on purpose" "Chosen One <chosen@korvani.invalid>"
newcomer cmake -S "$source" -B "$fresh" -DCPACK_DEBIAN_PACKAGE_MAINTAINER= >/dev/null
mk package-maintainer "MAINTAINER=Bob O'Brien <bob@korvani.invalid>" >"$scratch/make-var.log" 2>&1 ||
    { cat "$scratch/make-var.log"; fail "make package MAINTAINER=...: refused"; }

echo "a machine with no identity passes the install checks; the maintainer follows the environment"
