#!/bin/bash
# Runs a command on a private Xvfb display of its own.  -displayfd lets the
# server pick a free display number, so tests can run side by side.
# TW_SCREEN=WxH sets the screen's size (a small laptop's: 1024x768).
# TW_WM=1 starts a window manager (openbox) on it before the command.
set -u
fifo=$(mktemp -u /tmp/tw-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 "${TW_SCREEN:-1280x1024}x24" -nolisten tcp -noreset 4>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
display=""
if read -r -t 20 display <"$fifo"; then :; fi
if [ -z "$display" ]; then
  echo "with-display: Xvfb did not start" >&2
  exit 91
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
if [ "${TW_WM:-}" = 1 ]; then
  # openbox runs the start-up command once it manages the screen.
  ready=$(mktemp -u /tmp/tw-wm.XXXXXX)
  mkfifo "$ready"
  openbox --config-file /dev/null --startup "sh -c 'echo up >$ready'" >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null; wait $wm 2>/dev/null; kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo" "$ready"' EXIT
  up=""
  if read -r -t 20 up <"$ready"; then :; fi
  if [ -z "$up" ]; then
    echo "with-display: the window manager did not start" >&2
    exit 92
  fi
fi
"$@"
