#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed
# launcher headless on a fresh play folder: the layout, the seeding of the
# play folder, that a player's files survive the next start, that the
# program runs in the play folder and paints its window, and that without
# a display the launcher says so in one line.
# Usage: launch.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1 build=$2 src=$3
id=io.github.kalmor.Kalmor
shipped="words.txt tasks.txt music1.mid music2.mid music3.mid music4.mid"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
play=$tmp/xdg/kalmor
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# Layout.
[ -x "$prefix/bin/kalmor" ] || fail "bin/kalmor is not an executable launcher"
[ -x "$prefix/libexec/kalmor/kalmor" ] || fail "libexec/kalmor/kalmor is not an executable program"
for f in $shipped; do
  if [ -f "$src/data/$f" ]; then
    cmp -s "$src/data/$f" "$prefix/share/kalmor/$f" || fail "share/kalmor/$f differs from data/$f or is missing"
  else
    echo "note: data/$f is not in the source tree, so it is not checked"
  fi
done
for doc in "$src"/data/LICENSE* "$src"/data/README*; do
  [ -f "$doc" ] || continue
  cmp -s "$doc" "$prefix/share/doc/kalmor/${doc##*/}" || fail "share/doc/kalmor/${doc##*/} is missing"
done
for icon in "$src"/resources/kalmor-*.png; do
  [ -f "$icon" ] || continue
  size=${icon##*/kalmor-}; size=${size%.png}
  cmp -s "$icon" "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" || fail "the ${size}x${size} icon is missing"
done
if [ -f "$src/resources/kalmor.svg" ]; then
  cmp -s "$src/resources/kalmor.svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is missing"
fi
desktop=$prefix/share/applications/$id.desktop
if [ -f "$desktop" ]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [ -x "$prefix/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed in bin/"
  ls "$prefix"/share/icons/hicolor/*/apps/"$icon_name".* >/dev/null 2>&1 \
    || fail "the desktop entry's icon '$icon_name' is not installed"
else
  fail "share/applications/$id.desktop is missing"
fi
# The metainfo, its desktop entry and its icon as an installed tree.
if ! out=$(appstreamcli validate-tree --no-net --strict --no-color "$prefix" 2>&1); then
  echo "$out"; fail "appstreamcli validate-tree on the installed prefix"
fi

# Each start gets a home, a play folder root and a runtime folder of its own.
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg"
  XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen)
mkdir -p "$tmp/home" && mkdir -m 700 "$tmp/run"

# First start: the play folder is made and seeded, and the program keeps
# running (timeout's 124) in that folder.
"${run_env[@]}" timeout 3 "$prefix/bin/kalmor" >"$tmp/run1.log" 2>&1 &
watcher=$!
program_pid=""
for _ in $(seq 50); do
  program_pid=$(pgrep -P "$watcher" | head -n1)
  [ -n "$program_pid" ] && [ "$(readlink "/proc/$program_pid/exe")" = "$prefix/libexec/kalmor/kalmor" ] && break
  sleep 0.05
done
if [ -n "$program_pid" ]; then
  [ "$(readlink "/proc/$program_pid/exe")" = "$prefix/libexec/kalmor/kalmor" ] || fail "the launcher did not start the installed program"
  [ "$(readlink "/proc/$program_pid/cwd")" = "$play" ] || fail "the program does not run in the play folder $play"
else
  fail "no program process appeared under the launcher"
fi
wait "$watcher"
rc=$?
[ "$rc" = 124 ] || { cat "$tmp/run1.log"; fail "the first start ended by itself with status $rc instead of running until timeout"; }
for f in $shipped; do
  [ -f "$src/data/$f" ] || continue
  cmp -s "$src/data/$f" "$play/$f" || fail "the play folder's $f is not the shipped one"
done

# Second start, after the player changed the dictionary (and a piece of
# music) and lost the task list: the changed files stay as the player left
# them, the task list comes back, and the window gets painted (the program reports its first frame
# and quits). A task list missing from the source tree is stood in for,
# since without one the program stops at an error box before its window.
printf '\xcc\xce\xc9\r\n' >"$play/words.txt"   # "МОЙ" in Windows-1251
cp "$play/words.txt" "$tmp/players-words.txt"
printf 'MThd' >"$play/music4.mid"
rm -f "$play/tasks.txt"
[ -f "$src/data/tasks.txt" ] || printf '\xcc\xce\xc9\xca\xc0\r\n' >"$play/tasks.txt"   # "МОЙКА"
out=$("${run_env[@]}" KALMOR_EXIT_AFTER_FIRST_FRAME=1 timeout 30 "$prefix/bin/kalmor" 2>"$tmp/run2.log")
rc=$?
[ "$rc" = 0 ] || { cat "$tmp/run2.log"; fail "the second start exited with status $rc"; }
grep -Eq '^first-frame-ms [0-9.]+$' <<<"$out" || fail "the second start painted no frame (stdout: '$out')"
cmp -s "$tmp/players-words.txt" "$play/words.txt" || fail "the second start overwrote the player's words.txt"
[ "$(cat "$play/music4.mid")" = MThd ] || fail "the second start overwrote the player's music4.mid"
if [ -f "$src/data/tasks.txt" ]; then
  cmp -s "$src/data/tasks.txt" "$play/tasks.txt" || fail "the second start did not seed the missing tasks.txt again"
fi

# No display at all: one clear line on stderr, nothing started, non-zero.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg-none" \
  "$prefix/bin/kalmor" >"$tmp/nodisplay.out" 2>"$tmp/nodisplay.err"
rc=$?
[ "$rc" != 0 ] || fail "without a display the launcher exited 0"
[ "$(wc -l <"$tmp/nodisplay.err")" = 1 ] && grep -qi 'display' "$tmp/nodisplay.err" \
  || { cat "$tmp/nodisplay.err"; fail "without a display the launcher did not print one line about the display"; }
[ ! -s "$tmp/nodisplay.out" ] || fail "without a display the launcher wrote to stdout"

if [ "$failures" != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed tree, seeding and starts: all checks passed"
