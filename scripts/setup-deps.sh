#!/usr/bin/env bash
# Installs everything Kivora builds, runs and tests with, from Debian 12 packages.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    # build tools
    cmake ninja-build g++ ccache pkg-config git python3 clang-format-14
    # the sanitizer and libFuzzer build
    clang-14 libclang-rt-14-dev lld
    # Qt 6
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
    libqt6sql6-sqlite libqt6svgwidgets6 qt6-qpa-plugins
    # libraries
    libssl-dev zlib1g-dev libminizip-dev qtkeychain-qt6-dev libusrsctp-dev libhttp-parser-dev
    # the date library the web chat pages format with
    libjs-moment
    libhunspell-dev hunspell-en-us libomemo-c-dev
    # peers and tools the tests run against
    gnupg prosody prosody-modules lua-unbound coturn tinyproxy dante-server xvfb openssl xauth
    # the firewall rules the network-namespace tests drop a path with
    iptables
    # the independent ICE peer of the ICE agent tests (tests/support/nicepeer.c)
    libnice-dev
    # a scripted XMPP peer (tests/support/scriptedpeer)
    python3-slixmpp
    # GnuPG for slixmpp's signed presences and key blocks (the OpenPGP plug-in's tests)
    python3-gnupg
    # the independent ICE, DTLS and data-channel peer (tests/velk/jingle/aiortcpeer.py)
    python3-aiortc
    # the scripted call peer's ICE agent and media, reached from Python
    python3-gi gir1.2-nice-0.1 python3-gst-1.0 gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0
    # the independent OMEMO peer of the end-to-end encryption plug-in's tests
    python3-oldmemo python3-omemo python3-xeddsa python3-xmlschema
    # the Secret Service the password store is tested against
    gnome-keyring libsecret-1-0 dbus dbus-x11
    # GLib, so a test can keep its process alive when its private session bus goes away
    libglib2.0-dev
    # global hot keys and idle time over xcb, driven in tests by xdotool
    libxcb-keysyms1-dev libxcb-screensaver0-dev xdotool
    # the desktop session manager a shut-down test speaks X session management with
    libsm-dev libice-dev
    # a private sound server and the media plug-ins audio notes record and play with
    pulseaudio gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio gstreamer1.0-libav
    # pactl, which shows the tests who records; gst-launch-1.0, which makes test media
    pulseaudio-utils gstreamer1.0-tools
    # the media provider plug-in's headers (plugins/gstmedia)
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    # the history database's schema check
    sqlite3
    # the HTTP upload benchmark's reference client
    curl
    # the picture of the libraries by level (scripts/draw-layers.sh)
    graphviz
    # the validators of the installed desktop entries and catalogue data (tests/install)
    desktop-file-utils appstream
    # artwork generator (scripts/gen-artwork.py; its output is committed)
    python3-pil fonts-noto-color-emoji fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup-deps: all packages present"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
# Another apt run may hold the dpkg lock for a while: wait for it instead of failing.
apt_retry() {
    local attempt
    for attempt in $(seq 1 30); do
        if $SUDO apt-get -o DPkg::Lock::Timeout=60 "$@"; then
            return 0
        fi
        echo "setup-deps: apt-get $1 failed, retrying ($attempt)" >&2
        sleep 10
    done
    return 1
}
apt_retry update -qq
apt_retry install -y -qq --no-install-recommends "${missing[@]}"

# The packaged servers start themselves; the tests run their own private copies instead.
for service in prosody coturn tinyproxy danted; do
    if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$service" 2>/dev/null; then
        $SUDO systemctl stop "$service" || true
    elif command -v service >/dev/null 2>&1; then
        $SUDO service "$service" stop >/dev/null 2>&1 || true
    fi
done
echo "setup-deps: installed ${#missing[@]} packages"
