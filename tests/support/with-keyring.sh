#!/bin/bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, in a temporary home that is removed afterwards.
set -u
KR=$(mktemp -d /tmp/tw-keyring.XXXXXX)
mkdir -m 700 "$KR/run"
trap 'rm -rf "$KR"' EXIT
export XDG_DATA_HOME="$KR/data" XDG_RUNTIME_DIR="$KR/run" HOME="$KR"
dbus-run-session -- bash -c 'printf %s ci-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 90; exec "$@"' keyring "$@"
