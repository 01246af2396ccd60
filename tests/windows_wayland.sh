#!/bin/bash
# Runs the window tests that concern a compositor natively on Wayland, on a
# private weston with its headless backend: each in its own runtime folder
# and socket, stopped by its process id. The client's protocol is logged
# (WAYLAND_DEBUG) for the tests to read back. Skips (77) without weston or
# Qt's Wayland platform.
set -u
test_bin=$1
command -v weston >/dev/null || { echo "windows_wayland: weston is not installed"; exit 77; }
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 || { echo "windows_wayland: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }

tmp=$(mktemp -d)
chmod 700 "$tmp"
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# weston wants a runtime folder of its own user with mode 0700; as root (as
# in CI) it runs the same, without a seat or a display of its own.
export XDG_RUNTIME_DIR=$tmp
socket=kalmor-test-$$
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1280 --height=800 \
  --log="$tmp/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$tmp/$socket" ] && break; sleep 0.1; done
[ -S "$tmp/$socket" ] || { echo "windows_wayland: weston did not start"; cat "$tmp/weston.log"; exit 1; }

unset DISPLAY
# weston's look for the title bars, whatever desktop the tests are started from.
unset XDG_CURRENT_DESKTOP
# Under AddressSanitizer, whole stacks, so that the leak suppressions can
# name Qt's Wayland plugin.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0
export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland KALMOR_WAYLAND_LOG=$tmp/client.log
# KALMOR_WAYLAND_TESTS may name some of them.
tests=${KALMOR_WAYLAND_TESTS:-dialogsBelongToTheWindowThatOpensThem boxesBelongToTheWindowThatOpensThem titleBarsOfferOnlyWhatTheWindowAllows titleBarCloseRunsTheMainWindowsCloseSequence fixedWindowsKeepTheirSize minimisedDialogComesBack}
# shellcheck disable=SC2086
WAYLAND_DEBUG=client "$test_bin" $tests 2>"$KALMOR_WAYLAND_LOG"
rc=$?
if [ $rc -ne 0 ]; then
  echo "== the client's messages (protocol lines left out)"
  grep -v -E '^\[ *[0-9.]+\] ' "$KALMOR_WAYLAND_LOG" | tail -n 40
  echo "== weston"
  tail -n 20 "$tmp/weston.log"
fi
exit $rc
