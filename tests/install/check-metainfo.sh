#!/usr/bin/env bash
# Validates the metainfo as a software centre would, fetching what it names from the web; with
# no published screenshot address configured it must name no screenshots at all.
#
# usage: check-metainfo.sh METAINFO [SCREENSHOT_URL]
set -euo pipefail
metainfo=$1
url=${2:-}

if [[ -z "$url" ]] && grep -q "<screenshot" "$metainfo"; then
    echo "FAIL: $metainfo lists screenshots, but no address for them is configured" >&2
    exit 1
fi
appstreamcli validate "$metainfo"
