#!/bin/bash
# Runs the window tests on a private X display managed by openbox, where the
# window manager frames the windows and reads their hints. Skips (77) on a
# machine without Xvfb or openbox.
set -u
test_bin=$1
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "windows_x11: $tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "windows_x11: Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$tmp/display")

# openbox runs its start-up command once it manages the screen.
openbox --config-file /dev/null --startup "touch $tmp/wm-ready" 2>"$tmp/wm.log" &
wm_pid=$!
for _ in $(seq 100); do [ -e "$tmp/wm-ready" ] && break; sleep 0.1; done
[ -e "$tmp/wm-ready" ] || { echo "windows_x11: openbox did not start"; cat "$tmp/wm.log"; exit 1; }

QT_QPA_PLATFORM=xcb "$test_bin"
