#!/usr/bin/env bash
# Builds the Debian package from the build folder into a scratch folder and holds it to what
# Debian's own checker and a desktop expect: lintian with no error or warning and the hardening
# in place, the fonts recommended, no Homepage unless one is set, a launcher naming the program
# where the package puts it, and no package at all without a maintainer.
#
# usage: check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
make_scratch

cached() {  # the value of a cache variable of the build
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

for tool in lintian dpkg-deb cpack; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (make deps installs it)"
done

# --- no maintainer, no package ---------------------------------------------------------------
if cmake -DCPACK_DEBIAN_PACKAGE_MAINTAINER= -P "$source/packaging/debian-maintainer.cmake" \
    >"$scratch/refused.log" 2>&1; then
    fail "a package without a maintainer was not refused"
fi
grep -q "no maintainer" "$scratch/refused.log" || { cat "$scratch/refused.log"; fail "no reason given"; }
if (cd "$build" && cpack -G DEB -B "$scratch/refused" -D CPACK_DEBIAN_PACKAGE_MAINTAINER=) \
    >"$scratch/cpack-refused.log" 2>&1; then
    fail "cpack built a package without a maintainer"
fi
grep -q 'no maintainer ("")' "$scratch/cpack-refused.log" ||
    { cat "$scratch/cpack-refused.log"; fail "cpack gave no reason for its refusal"; }
if compgen -G "$scratch/refused/*.deb" >/dev/null; then
    fail "a refused package was written all the same"
fi

# --- the package -----------------------------------------------------------------------------
# Named for this check alone, whoever builds it and whatever they have configured: the check is
# of the package, and lintian takes a reserved name that reaches no one.
maintainer="Korvani package check <package-check@korvani.invalid>"
(cd "$build" && cpack -G DEB -B "$scratch/out" -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$maintainer") \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
[[ -f "${debs[0]}" ]] || fail "cpack wrote no .deb"
deb=${debs[0]}

# Errors and warnings fail; of the notes, those about hardening do too.
lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" \
    >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log"; fail "lintian rejects the package"; }
if grep -E '^[EWI]: korvani: hardening-' "$scratch/lintian.log"; then
    fail "the program lacks hardening"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Maintainer)" == "$maintainer" ]] || fail "Maintainer is '$(field Maintainer)'"
for font in fonts-urw-base35 fonts-ebgaramond; do
    [[ ", $(field Recommends), " == *", $font, "* ]] || fail "Recommends lacks $font: $(field Recommends)"
done
homepage=$(cached KORVANI_HOMEPAGE)
[[ "$(field Homepage)" == "$homepage" ]] || fail "Homepage is '$(field Homepage)', set '$homepage'"

dpkg-deb -x "$deb" "$scratch/root"
grep -Fq "program='/usr/libexec/korvani/korvani'" "$scratch/root/usr/bin/korvani" ||
    fail "the packaged launcher does not name /usr/libexec/korvani/korvani"
[[ -x "$scratch/root/usr/libexec/korvani/korvani-window" ]] ||
    fail "the package has no window program beside the program"
zcat "$scratch/root/usr/share/doc/korvani/changelog.gz" | grep -Fq " -- $maintainer  " ||
    fail "the changelog is not signed by the package's maintainer"

echo "package $(basename "$deb") passes lintian"
