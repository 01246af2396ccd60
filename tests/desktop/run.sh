#!/usr/bin/env bash
# The built game under a private X server with no window manager:
# - a second start in a play folder raises the running game's window above
#   the others, adds no window and exits with 0; the startup notification
#   of a start launched with one (DESKTOP_STARTUP_ID) is ended by the
#   running game, which got the id over the socket;
# - a FIFO or /dev/zero as words.txt gives error boxes at start, nothing
#   hangs or grows, and the game window comes up after them;
# - a word deleted in the dictionary window after another program changed
#   words.txt leaves that program's change in the file;
# - while another program holds words.txt locked, a word added in play
#   leaves the window drawn (the confirmation's place repainted), ends in
#   the file error within a few seconds with the file unchanged, and goes in
#   once the lock is free and the player tries again.
#
#   run.sh path/to/kalmor source-dir
# Exits 77 (skipped) when Xvfb or xdotool is not installed.
set -u
# xdotool matches window names in the locale's encoding: without a UTF-8
# locale it cannot see the Russian captions.
export LC_ALL=C.UTF-8
exe=$(realpath "$1")
src=$(realpath "$2")
for tool in Xvfb xdotool xwininfo xev import compare flock; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
# Only a process that is still this script's own child is stopped: the PID
# of one that has ended may by now be another program's.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
  for p in "${pids[@]}"; do ours "$p" && kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Xvfb picks a free display itself and writes its number. With no window
# manager, every game's exit and every xdotool call can leave the server
# without a client, and it would then reset, refusing a game that connects
# meanwhile ("could not connect to display"): -noreset keeps it as it is.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")
export QT_QPA_PLATFORM=xcb

folder() {
  mkdir -p "$work/$1"
  cp "$src"/data/tasks.txt "$src"/data/words.txt "$src"/data/music*.mid "$work/$1/"
  echo "$work/$1"
}

start() {  # folder -> sets $game to the new process
  (cd "$1" && exec "$exe") >"$work/log.$RANDOM" 2>&1 &
  game=$!
  pids+=("$game")
}

# The mapped windows of a process, one "id width" per line.
windows() {
  for w in $(xdotool search --all --onlyvisible --pid "$1" --name '^Kalmor$' 2>/dev/null); do
    echo "$w $(xdotool getwindowgeometry "$w" | awk '/Geometry/ {split($2, g, "x"); print g[1]}')"
  done
}
main_window() { windows "$1" | awk '$2 == 794 {print $1; exit}'; }

wait_for() {  # seconds command...
  local until=$((SECONDS + $1)); shift
  while ! "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.2; done
}
has_main() { [ -n "$(main_window "$1")" ]; }
has_window() { [ -n "$(windows "$1")" ]; }

# Stacking position of a window among the root's children, 0 the top-most.
depth() { xwininfo -root -children | grep -E '^ +0x' | awk -v id="$(printf '0x%x' "$1")" '$1 == id {print NR; exit}'; }

# ---- words.txt that is not a regular file
for kind in fifo zero; do
  dir=$(folder "$kind")
  rm "$dir/words.txt"
  if [ $kind = fifo ]; then mkfifo "$dir/words.txt"; else ln -s /dev/zero "$dir/words.txt"; fi
  start "$dir"
  wait_for 60 has_window "$game" || fail "$kind: no window within 60 s (hung at start?)"
  # The boxes come before the game window, which only shows once start-up is done.
  has_main "$game" && fail "$kind: the game window showed before the error box"
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$game/status")
  [ "$rss" -lt 400000 ] || fail "$kind: $rss kB resident at the error box"
  boxes=0
  while ! has_main "$game" && [ $boxes -lt 8 ]; do
    xdotool key Return
    boxes=$((boxes + 1))
    wait_for 10 has_main "$game"
  done
  has_main "$game" || fail "$kind: no game window after $boxes boxes"
  [ $boxes -ge 2 ] || fail "$kind: $boxes box(es) at start, expected one per load"
  sleep 0.5
  kill -0 "$game" 2>/dev/null || fail "$kind: the game ended"
  [ $kind = fifo ] && { [ -p "$dir/words.txt" ] || fail "fifo: words.txt is no longer a FIFO"; }
  [ $kind = zero ] && { [ -L "$dir/words.txt" ] || fail "zero: the link was replaced"; }
  kill "$game"
  echo "ok: $kind as words.txt: $boxes boxes at start, then the game window (${rss} kB)"
done

# Closes boxes (the music's, on a machine without sound) until only the game
# window is left.
close_boxes() {
  sleep 1
  local n=0
  while [ "$(windows "$1" | wc -l)" -gt 1 ] && [ $n -lt 5 ]; do xdotool key Return; n=$((n + 1)); sleep 0.5; done
}
# Clicks at x, y within window id.
click_in() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3)) click 1
}
named() { xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -n1; }

# ---- words.txt changed by another program while the game runs
dir=$(folder edit)
printf '\xCA\xCE\xD2\r\n\xC4\xCE\xCC\r\n\xD2\xCE\xCA\r\n' >"$dir/words.txt"  # КОТ ДОМ ТОК
start "$dir"
wait_for 60 has_main "$game" || fail "edit: no game window"
close_boxes "$game"
printf '\xCA\xCE\xD2\r\n\xC4\xCE\xCC\r\n\xD2\xCE\xCA\r\n\xCD\xCE\xD1\r\n' >"$dir/words.txt"  # and НОС
click_in "$(main_window "$game")" 60 156  # "Словарь"
wait_for 20 bash -c "xdotool search --all --onlyvisible --pid $game --name '^Словарь\$' >/dev/null" || fail "edit: no dictionary window"
dict=$(named "$game" "Словарь")
click_in "$dict" 40 22      # the first word, КОТ
click_in "$dict" 244 117    # "Удалить"
wait_for 20 bash -c "xdotool search --all --onlyvisible --pid $game --name '^Confirm\$' >/dev/null" || fail "edit: no confirmation"
xdotool key Return          # "Yes"
want=$(printf '\xC4\xCE\xCC\r\n\xD2\xCE\xCA\r\n\xCD\xCE\xD1\r\n' | od -An -tx1)
wait_for 20 bash -c "[ \"\$(od -An -tx1 '$dir/words.txt')\" = \"$want\" ]" \
  || fail "edit: words.txt is now $(od -An -tx1 "$dir/words.txt")"
kill "$game"
echo "ok: a deletion after an outside change kept the word added outside"

# ---- words.txt locked by another program while a word is added
dir=$(folder lock)
printf '\xCA\xC0\xD0\xD2\xCE\xCD\r\n' >"$dir/tasks.txt"  # КАРТОН
printf '\xCA\xCE\xD2\r\n' >"$dir/words.txt"                   # КОТ
start "$dir"
wait_for 60 has_main "$game" || fail "lock: no game window"
close_boxes "$game"
main=$(main_window "$game")
for i in 6 5 3 2; do click_in "$main" $((32 + 32 * (i - 1))) 374; sleep 0.2; done  # НОРА
# Another program: the lock is held by the process that then sleeps.
(exec 9<"$dir/words.txt" && flock -x 9 && exec sleep 30) &
holder=$!
pids+=("$holder")
click_in "$main" 221 281  # "Ok"
wait_for 20 bash -c "xdotool search --all --onlyvisible --pid $game --name '^Confirm\$' >/dev/null" || fail "lock: no confirmation"
box=$(named "$game" Confirm)
eval "$(xdotool getwindowgeometry --shell "$box")"
region=${WIDTH}x${HEIGHT}+${X}+${Y}
xdotool mousemove 0 0
xdotool key Return  # "Yes": the game now waits for the lock
sleep 1
[ "$(windows "$game" | wc -l)" -eq 1 ] || fail "lock: a box came before the wait was over"
import -window root -crop "$region" "$work/during.png"
waited=$SECONDS
wait_for 20 bash -c "[ \$(xdotool search --all --onlyvisible --pid $game --name '^Kalmor\$' | wc -l) -gt 1 ]" \
  || fail "lock: no error box"
[ $((SECONDS - waited)) -le 8 ] || fail "lock: the error came after $((SECONDS - waited)) s"
printf '\xCA\xCE\xD2\r\n' | cmp -s - "$dir/words.txt" || fail "lock: words.txt changed while locked"
xdotool key Return  # the error box
kill "$holder"
wait "$holder" 2>/dev/null
sleep 0.5
# Untouched since, the window shows in the box's place what it showed while waiting.
import -window root -crop "$region" "$work/after.png"
differ=$(compare -metric AE "$work/during.png" "$work/after.png" null: 2>&1)
[ "${differ%% *}" = 0 ] || fail "lock: the confirmation's place was not repainted during the wait ($differ pixels differ)"
click_in "$main" 221 281  # "Ok" again
wait_for 20 bash -c "xdotool search --all --onlyvisible --pid $game --name '^Confirm\$' >/dev/null" || fail "lock: no second confirmation"
xdotool key Return
want=$(printf '\xCA\xCE\xD2\r\n\xCD\xCE\xD0\xC0\r\n' | od -An -tx1)
wait_for 20 bash -c "[ \"\$(od -An -tx1 '$dir/words.txt')\" = \"$want\" ]" \
  || fail "lock: words.txt is now $(od -An -tx1 "$dir/words.txt")"
kill "$game"
echo "ok: a lock held elsewhere left the window drawn, ended in the file error, and the word went in once it was free"

# ---- a second start in the same play folder
one=$(folder one)
start "$one"
first=$game
wait_for 60 has_main "$first" || fail "no game window"
main=$(main_window "$first")
# A game in another folder covers the first one's window.
start "$(folder other)"
other=$game
wait_for 60 has_main "$other" || fail "no window for the second folder's game"
sleep 0.5
other_main=$(main_window "$other")
above() { [ "$(depth "$1")" -lt "$(depth "$2")" ]; }
above "$other_main" "$main" || fail "the other game's window is not on top"
before=$(xdotool search --onlyvisible --name '^Kalmor$' | sort)

# The root window's messages: the end of the startup notification.
xev -root -event property >"$work/root-events" 2>&1 &
xev_pid=$!
pids+=("$xev_pid")
sleep 0.5
(cd "$one" && DESKTOP_STARTUP_ID=kalmor-second-start_TIME1234 timeout 60 "$exe") >/dev/null 2>&1
rc=$?
[ $rc -eq 0 ] || fail "the second start exited with $rc"
wait_for 20 above "$main" "$other_main" \
  || fail "the running game's window was not raised"
after=$(xdotool search --onlyvisible --name '^Kalmor$' | sort)
[ "$before" = "$after" ] || fail "the second start changed the windows: $before / $after"
kill -0 "$first" 2>/dev/null || fail "the running game ended"
wait_for 20 grep -q _NET_STARTUP_INFO_BEGIN "$work/root-events" \
  || fail "the running game did not end the second start's startup notification"
echo "ok: a second start raised the running game and exited with 0, windows unchanged, its startup notification ended"
