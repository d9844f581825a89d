#!/bin/bash
# Runs a command on a private Xvfb display of its own.  -displayfd lets the
# server pick a free display number, so tests can run side by side.
# TW_SCREEN=WxH sets the screen's size (a small laptop's: 1024x768).
# TW_WM=1 starts a window manager (openbox) on it before the command, whose
# process id is then in TW_WM_PID (a test may hold the manager up).
set -u
fifo=$(mktemp -u /tmp/tw-xvfb.XXXXXX)
ready=$(mktemp -u /tmp/tw-wm.XXXXXX)
mkfifo "$fifo"
xvfb="" wm=""
trap '[ -n "$wm" ] && { kill $wm 2>/dev/null; wait $wm 2>/dev/null; }
      [ -n "$xvfb" ] && { kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; }
      rm -f "$fifo" "$ready"' EXIT

# The first line written into the fifo $1 within 20 s; empty when none came,
# or exits with status $2 and says that $3 did not start.
line_from() {
  local line=""
  if read -r -t 20 line <"$1"; then :; fi
  if [ -z "$line" ]; then
    echo "with-display: $3 did not start" >&2
    exit "$2"
  fi
  printf '%s' "$line"
}

Xvfb -displayfd 4 -screen 0 "${TW_SCREEN:-1280x1024}x24" -nolisten tcp -noreset 4>"$fifo" >/dev/null 2>&1 &
xvfb=$!
display=$(line_from "$fifo" 91 Xvfb) || exit $?
export DISPLAY=":$display" TW_PRIVATE_DISPLAY=1
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
if [ "${TW_WM:-}" = 1 ]; then
  # openbox runs its start-up command once it manages the screen.
  mkfifo "$ready"
  openbox --startup "sh -c 'echo up >$ready'" >/dev/null 2>&1 &
  wm=$!
  line_from "$ready" 92 "the window manager" >/dev/null || exit $?
  export TW_WM_PID=$wm
else
  unset TW_WM_PID
fi
"$@"
