#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, only when some are missing.
# Asks dpkg once for all of them, so a warm `make run` pays next to nothing for it.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-svg-dev libglib2.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev liburing-dev
    fonts-liberation
    clang libclang-rt-14-dev
    desktop-file-utils appstream groff-base
    dpkg-dev file lintian ninja-build
    poppler-utils
    syncthing curl
    xvfb xdotool x11-apps x11-utils strace
    qt6-gtk-platformtheme
    libfuse3-dev fuse3 gocryptfs
    python3 libicu-dev locales
    dbus-daemon libglib2.0-bin at-spi2-core python3-gi gir1.2-atspi-2.0
    "$@"
)

# One line per package dpkg knows: "name status"; a package it has never heard of prints none.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    grep -qxF "$p install ok installed" <<<"$installed" || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
