#!/bin/bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, in a temporary home that is removed afterwards.
set -u
KR=$(mktemp -d /tmp/tw-keyring.XXXXXX)
mkdir -m 700 "$KR/run"
trap 'rm -rf "$KR"' EXIT
export XDG_DATA_HOME="$KR/data" XDG_RUNTIME_DIR="$KR/run" HOME="$KR"
# The keyring's prompt goes to the private display or nowhere, never to the
# caller's desktop.
[ -n "${TW_PRIVATE_DISPLAY:-}" ] || unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- bash -c 'printf %s ci-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 90; export TW_PRIVATE_SESSION_BUS=1; exec "$@"' keyring "$@"
