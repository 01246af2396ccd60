#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed
# launcher headless on a fresh play folder: the layout, the seeding of the
# play folder from the installed data, that a player's files survive the
# next start, that a link pointing nowhere is reported and kept, that the
# program runs in the play folder and paints its window, and that without
# a display the launcher says so in one line.
# Usage: launch.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1 build=$2 src=$3
id=io.github.kalmor.Kalmor
shipped=$(grep -Ev '^(#|$)' "$src/data/shipped")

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
launcher=$prefix/games/kalmor
data=$prefix/share/games/kalmor
[ -x "$launcher" ] || fail "games/kalmor is not an executable launcher"
[ -x "$prefix/libexec/kalmor/kalmor" ] || fail "libexec/kalmor/kalmor is not an executable program"
cmp -s "$src/data/shipped" "$data/shipped" || fail "share/games/kalmor/shipped, the launcher's list, is missing"
for f in $shipped; do
  if [ -f "$src/data/$f" ]; then
    cmp -s "$src/data/$f" "$data/$f" || fail "share/games/kalmor/$f differs from data/$f or is missing"
  else
    echo "note: data/$f is not in the source tree, so it is not checked"
  fi
done
for doc in "$src"/packaging/copyright "$src"/data/README*; do
  [ -f "$doc" ] || continue
  cmp -s "$doc" "$prefix/share/doc/kalmor/${doc##*/}" || fail "share/doc/kalmor/${doc##*/} is missing"
done
# The manual page renders without a complaint and names the installed data.
man_page=$prefix/share/man/man6/kalmor.6.gz
if [ -f "$man_page" ]; then
  man_out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man_page" 2>&1 >/dev/null)
  [ -z "$man_out" ] || { echo "$man_out"; fail "man reports problems in kalmor.6"; }
  zgrep -qF "$data" "$man_page" || fail "the manual page does not name the installed data folder $data"
else
  fail "share/man/man6/kalmor.6.gz is missing"
fi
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
  [ -x "$prefix/games/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed in games/"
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
"${run_env[@]}" timeout 3 "$launcher" >"$tmp/run1.log" 2>&1 &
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
# Ended by timeout's SIGTERM, the game took its socket with it.
left=$(cd "$tmp/run" && ls -A | grep '^kalmor-')
[ -z "$left" ] || fail "the game ended by SIGTERM left $left in its runtime folder"
for f in $shipped; do
  [ -f "$src/data/$f" ] || continue
  cmp -s "$src/data/$f" "$play/$f" || fail "the play folder's $f is not the shipped one"
done
[ "$(stat -c %a "$play")" = 700 ] || fail "the new play folder has mode $(stat -c %a "$play"), not 700"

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
out=$("${run_env[@]}" KALMOR_EXIT_AFTER_FIRST_FRAME=1 timeout 30 "$launcher" 2>"$tmp/run2.log")
rc=$?
[ "$rc" = 0 ] || { cat "$tmp/run2.log"; fail "the second start exited with status $rc"; }
grep -Eq '^first-frame-ms [0-9.]+$' <<<"$out" || fail "the second start painted no frame (stdout: '$out')"
cmp -s "$tmp/players-words.txt" "$play/words.txt" || fail "the second start overwrote the player's words.txt"
[ "$(cat "$play/music4.mid")" = MThd ] || fail "the second start overwrote the player's music4.mid"
if [ -f "$src/data/tasks.txt" ]; then
  cmp -s "$src/data/tasks.txt" "$play/tasks.txt" || fail "the second start did not seed the missing tasks.txt again"
fi

# Links that point nowhere (the dictionary and the record in a synced folder
# that is offline): each is reported in one line and kept, never replaced by
# a shipped copy, while a name truly absent is still seeded; once the target
# is back, the player's own file is used and nothing is said. A stand-in
# program records where it was started, so only the launcher is under test.
offline=$tmp/offline
printf '#!/bin/sh\npwd >"%s"\n' "$tmp/stub.cwd" >"$tmp/stub" && chmod +x "$tmp/stub"
rm -f "$play/words.txt" "$play/tasks.txt" "$play/scores.ini"
ln -s "$offline/words.txt" "$play/words.txt"
ln -s "$offline/scores.ini" "$play/scores.ini"
"${run_env[@]}" KALMOR_BINARY="$tmp/stub" "$launcher" >/dev/null 2>"$tmp/dangling.err"
rc=$?
[ "$rc" = 0 ] || { cat "$tmp/dangling.err"; fail "with links pointing nowhere the launcher exited $rc"; }
[ "$(cat "$tmp/stub.cwd" 2>/dev/null)" = "$play" ] || fail "with links pointing nowhere the program was not started in the play folder"
for f in words.txt scores.ini; do
  [ "$(readlink "$play/$f")" = "$offline/$f" ] || fail "the launcher replaced the dangling link $f"
  [ "$(grep -c "$play/$f.*does not exist" "$tmp/dangling.err")" = 1 ] || fail "the dangling link $f was not reported in one line"
done
[ "$(wc -l <"$tmp/dangling.err")" = 2 ] || { cat "$tmp/dangling.err"; fail "the launcher did not say exactly one line for each dangling link"; }
[ ! -e "$offline" ] || fail "the launcher wrote through a dangling link into $offline"
[ -f "$play/tasks.txt" ] && [ ! -L "$play/tasks.txt" ] || fail "beside the dangling links, the missing tasks.txt was not seeded"
mkdir "$offline" && cp "$tmp/players-words.txt" "$offline/words.txt" && : >"$offline/scores.ini"
"${run_env[@]}" KALMOR_BINARY="$tmp/stub" "$launcher" >/dev/null 2>"$tmp/back.err"
[ ! -s "$tmp/back.err" ] || { cat "$tmp/back.err"; fail "the launcher complained after the links' targets came back"; }
cmp -s "$tmp/players-words.txt" "$play/words.txt" || fail "once back, the linked dictionary is not the player's"
# A play folder that is itself a link pointing nowhere stops the start in one line.
mkdir "$tmp/xdg-link" && ln -s "$offline/gone" "$tmp/xdg-link/kalmor"
"${run_env[@]}" XDG_DATA_HOME="$tmp/xdg-link" KALMOR_BINARY="$tmp/stub" "$launcher" >/dev/null 2>"$tmp/folder.err"
rc=$?
[ "$rc" != 0 ] && [ "$(wc -l <"$tmp/folder.err")" = 1 ] && grep -q 'does not exist' "$tmp/folder.err" \
  || { cat "$tmp/folder.err"; fail "a dangling play folder link did not stop the start with one line"; }
[ ! -e "$offline/gone" ] || fail "the launcher made the dangling play folder's target"

# No display at all: one clear line on stderr, nothing started, non-zero.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg-none" \
  "$launcher" >"$tmp/nodisplay.out" 2>"$tmp/nodisplay.err"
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
