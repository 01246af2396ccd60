#!/bin/bash
# Runs the window tests that concern GNOME's compositor natively on Wayland,
# on a private headless mutter: in its own session bus, runtime folder and
# socket, stopped by its process id. The client's protocol is logged
# (WAYLAND_DEBUG) for the tests to read back: mutter offers gtk_shell1, and
# a request of it sent with a wrong number ends the game. Skips (77) without
# mutter, a session bus or Qt's Wayland platform.
set -u
for tool in mutter dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "windows_mutter: $tool is not installed"; exit 77; }
done
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 || { echo "windows_mutter: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }

if [ "${1:-}" != --in-session ]; then
  tmp=$(mktemp -d)
  chmod 700 "$tmp"
  trap 'rm -rf "$tmp"' EXIT
  # mutter wants a session bus; dbus-run-session ends it when the script does.
  KALMOR_MUTTER_TMP=$tmp dbus-run-session -- bash "$0" --in-session "$1"
  exit $?
fi
shift
test_bin=$1
tmp=$KALMOR_MUTTER_TMP
mutter_pid=
cleanup() { [ -n "$mutter_pid" ] && kill "$mutter_pid" 2>/dev/null && wait "$mutter_pid" 2>/dev/null; }
trap cleanup EXIT

export XDG_RUNTIME_DIR=$tmp
unset DISPLAY WAYLAND_DISPLAY
socket=kalmor-test-$$
# A screen of twice the density has twice the pixels each way (KALMOR_MUTTER_MONITOR).
mutter --headless --wayland --no-x11 --virtual-monitor "${KALMOR_MUTTER_MONITOR:-1280x800}" --wayland-display="$socket" >"$tmp/mutter.log" 2>&1 &
mutter_pid=$!
for _ in $(seq 100); do [ -S "$tmp/$socket" ] && break; sleep 0.1; done
[ -S "$tmp/$socket" ] || { echo "windows_mutter: mutter did not start"; cat "$tmp/mutter.log"; exit 1; }

[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
# The title bars take GNOME's look, as in a GNOME session.
export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland KALMOR_WAYLAND_LOG=$tmp/client.log XDG_CURRENT_DESKTOP=GNOME
tests=${KALMOR_WAYLAND_TESTS:-dialogsBelongToTheWindowThatOpensThem boxesBelongToTheWindowThatOpensThem titleBarsOfferOnlyWhatTheWindowAllows titleBarCloseRunsTheMainWindowsCloseSequence fixedWindowsKeepTheirSize minimisedDialogComesBack}
# shellcheck disable=SC2086
WAYLAND_DEBUG=client "$test_bin" $tests 2>"$KALMOR_WAYLAND_LOG"
rc=$?
if [ $rc -ne 0 ]; then
  echo "== the client's messages (protocol lines left out)"
  grep -v -E '^\[ *[0-9.]+\] ' "$KALMOR_WAYLAND_LOG" | tail -n 40
  echo "== mutter"
  tail -n 20 "$tmp/mutter.log"
fi
exit $rc
