#!/usr/bin/env bash
# Runs a GUI test executable on a display of its own under a window manager (openbox):
# Xvfb on a display it finds free, openbox on it, and the tests once the manager has
# taken the screen (_NET_SUPPORTING_WM_CHECK on the root window). Both end with the
# tests, whose status is the script's.
#   tests/support/WindowManager.sh WIDTHxHEIGHT EXECUTABLE [ARGUMENTS...]
set -uo pipefail
screen=$1
shift
work=$(mktemp -d --tmpdir mb-wm.XXXXXX)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits, on a busy machine generously, for a condition another process brings about;
# false once that process has ended or the wait is over.
await() {
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 1200); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "WindowManager.sh: gave up waiting for $what" >&2
  cat "$work"/*.log >&2 2>/dev/null
  return 1
}

# Xvfb chooses a free display and writes its number once it accepts clients; then
# openbox takes its screen. Another X server started at the same moment (xvfb-run -a of
# a test beside this one) can take the display between Xvfb's choice and its listening,
# so a start that fails is made again on a display chosen afresh.
start() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  await "Xvfb to start" "$xvfb_pid" grep -q '^[0-9]' "$work/display" || return 1
  export DISPLAY=":$(head -1 "$work/display")"
  HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  await "openbox to take the screen" "$wm_pid" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' &&
    kill -0 "$xvfb_pid" 2>/dev/null
}

started=""
for attempt in 1 2 3 4 5; do
  if start; then
    started=yes
    break
  fi
  echo "WindowManager.sh: start $attempt failed; trying again" >&2
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  wm_pid=""
  xvfb_pid=""
done
[ -n "$started" ] || exit 1

MB_WINDOW_MANAGER=openbox "$@"
