#!/usr/bin/env bash
# Formats the manual page with every groff warning on; any warning fails the check.
set -euo pipefail
page=$1
warnings=$(groff -man -ww -z -K utf8 "$page" 2>&1 >/dev/null) || { echo "$warnings"; exit 1; }
if [[ -n "$warnings" ]]; then
    echo "groff warns about $page:"
    echo "$warnings"
    exit 1
fi
# The NAME line is what whatis and apropos index.
groff -man -Tutf8 -P-cbou "$page" | grep -Eq '^ +korvani +- ' || {
    echo "$page renders no NAME line for korvani"
    exit 1
}
