#!/usr/bin/env bash
# Start-up time and peak memory of the game beside a bare Qt window of the
# main window's size (794x413), both started the same way on the same display.
#
#   bench/startup/run.sh [BUILD_DIR]      (default: build-desktop beside this tree)
#
# Start-up: from the fork of the process to its first painted frame (the
# program prints "first-frame-ms" once its first paint is handled and
# flushed; KALMOR_EXIT_AFTER_FIRST_FRAME=1 asks the game for that). The game
# runs on the shipped data; the runs alternate game, bare window, game with
# a 1,000,000-word dictionary, and the medians are compared: the game's
# first frame as a ratio of the bare window's in the same run (aim: at most
# 1.15). The game and the bare window take turns at coming first in a
# round: a start measures a few milliseconds slower right after a short one
# than after a long one, so neither always follows the same kind of start.
# Peak memory: the largest resident set of each process (getrusage of the
# child), the game's with the 1,000,000-word dictionary (aim: the words add
# at most twice their file).
#
# bench/startup/profile.sh shows where the game's start-up goes.
#
# Environment: KALMOR_BENCH_REPS (default 21) runs of each;
# KALMOR_BENCH_BUS=private (default: a private session bus, as a desktop
# session has, which the toolkit's accessibility bridge connects to as the
# first window is made) or none (no bus address, as on a machine without a
# desktop session: libdbus then runs dbus-launch to look for one);
# KALMOR_BENCH_DISPLAY=xvfb (default: a private Xvfb server, so both
# programs go through a real X connection, font set-up and window mapping as
# on a desktop) or offscreen (Qt's headless platform: no X server at all).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-desktop}" && pwd)
reps=${KALMOR_BENCH_REPS:-21}
display_kind=${KALMOR_BENCH_DISPLAY:-xvfb}
game=$build/kalmor
bare=$build/bench/bench_bare_window
measure=$build/bench/bench_startup_measure
for p in "$game" "$bare" "$measure"; do
  [ -x "$p" ] || { echo "run.sh: $p is missing; build the targets kalmor, bench_bare_window and bench_startup_measure" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=""
bus_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Play folders: the shipped data, and the same with the big dictionary.
shipped=$(grep -Ev '^(#|$)' "$root/data/shipped")
mkdir -p "$work/shipped" "$work/big" "$work/bare" "$work/home" "$work/xdg"
mkdir -m 700 "$work/run"
for f in $shipped; do
  if [ -f "$root/data/$f" ]; then
    cp "$root/data/$f" "$work/shipped/$f"
  else
    echo "note: data/$f is not in the tree; a generated stand-in is used" >&2
    case $f in
      words.txt) "$measure" dictionary 50000 "$work/shipped/words.txt" ;;
      tasks.txt) "$measure" dictionary 2000 "$work/all-tasks.txt"
                 LC_ALL=C grep -m 200 -aE '^.{10,}.$' "$work/all-tasks.txt" >"$work/shipped/tasks.txt" ;;
      *) echo "run.sh: data/$f is missing" >&2; exit 2 ;;
    esac
  fi
done
cp "$work/shipped/"* "$work/big/"
"$measure" dictionary 1000000 "$work/big/words.txt"
dict_bytes=$(stat -c %s "$work/big/words.txt")

run_env=(env -u WAYLAND_DISPLAY -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_DATA_HOME="$work/xdg" XDG_RUNTIME_DIR="$work/run")
case $display_kind in
  xvfb)
    # A private server on the first free display number from
    # KALMOR_BENCH_FIRST_DISPLAY (default 26) up, kept clear of the low
    # numbers that desktops and other test servers take first.
    number=${KALMOR_BENCH_FIRST_DISPLAY:-26}
    for _ in $(seq 20); do
      if [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ]; then
        Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
          [ -e "/tmp/.X11-unix/X$number" ] && break
          kill -0 "$xvfb_pid" 2>/dev/null || break
          sleep 0.05
        done
        [ -e "/tmp/.X11-unix/X$number" ] && kill -0 "$xvfb_pid" 2>/dev/null && break
        # Another server took the number in the meantime: try the next one.
        kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
      fi
      number=$((number + 1))
    done
    [ -n "$xvfb_pid" ] || { cat "$work/xvfb.log" >&2; echo "run.sh: Xvfb did not start" >&2; exit 2; }
    run_env+=(DISPLAY=":$number" QT_QPA_PLATFORM=xcb)
    ;;
  offscreen) run_env+=(QT_QPA_PLATFORM=offscreen) ;;
  *) echo "run.sh: KALMOR_BENCH_DISPLAY is xvfb or offscreen" >&2; exit 2 ;;
esac

bus_kind=${KALMOR_BENCH_BUS:-private}
case $bus_kind in
  private)
    command -v dbus-daemon >/dev/null || { echo "run.sh: dbus-daemon is not installed (KALMOR_BENCH_BUS=none runs without a bus)" >&2; exit 2; }
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >"$work/bus.log" 2>&1 &
    bus_pid=$!
    for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
    [ -s "$work/bus" ] || { cat "$work/bus.log" >&2; echo "run.sh: the session bus did not start" >&2; exit 2; }
    run_env+=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus")")
    ;;
  none) ;;
  *) echo "run.sh: KALMOR_BENCH_BUS is private or none" >&2; exit 2 ;;
esac

# One start; appends "wall self rss" to the named result file.
once() {
  local name=$1 dir=$2 program=$3 line
  line=$("${run_env[@]}" KALMOR_EXIT_AFTER_FIRST_FRAME=1 "$measure" run "$dir" "$program" 2>>"$work/stderr.log") \
    || { cat "$work/stderr.log" >&2; echo "run.sh: $name did not reach its first frame" >&2; exit 1; }
  awk '{print $2, $4, $6}' <<<"$line" >>"$work/result-$name"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
column_median() { awk -v c="$2" '{print $c}' "$work/result-$1" | median; }

# A first round that only warms the file cache.
once warmup "$work/shipped" "$game"; once warmup "$work/bare" "$bare"; once warmup "$work/big" "$game"
for i in $(seq "$reps"); do
  if ((i % 2)); then
    once game "$work/shipped" "$game"
    once bare "$work/bare" "$bare"
  else
    once bare "$work/bare" "$bare"
    once game "$work/shipped" "$game"
  fi
  once big "$work/big" "$game"
done

game_ms=$(column_median game 1) bare_ms=$(column_median bare 1) big_ms=$(column_median big 1)
game_self=$(column_median game 2) bare_self=$(column_median bare 2)
game_kb=$(column_median game 3) bare_kb=$(column_median bare 3) big_kb=$(column_median big 3)
words=$(wc -l <"$work/shipped/words.txt")

echo "display: $display_kind; session bus: $bus_kind; $reps runs each, interleaved; medians"
echo "start-up to first frame (fork to first-frame line; the program's own count from /proc/self/stat in brackets):"
printf '  bare window          %8.1f ms  (%s)\n' "$bare_ms" "$bare_self"
printf '  game, shipped data   %8.1f ms  (%s)   %s words\n' "$game_ms" "$game_self" "$words"
printf '  game, 1,000,000 words%8.1f ms\n' "$big_ms"
awk -v g="$game_ms" -v b="$bare_ms" 'BEGIN {r = g / b; printf "  first frame, game / bare window: %.2fx   (aim: at most 1.15x: %s)\n", r, r <= 1.15 ? "met" : "missed"}'
echo "peak resident set:"
printf '  bare window          %8d kB\n' "$bare_kb"
printf '  game, shipped data   %8d kB\n' "$game_kb"
printf '  game, 1,000,000 words%8d kB   dictionary file %d bytes (%d kB)\n' "$big_kb" "$dict_bytes" $((dict_bytes / 1024))
awk -v m="$big_kb" -v g="$game_kb" -v d="$dict_bytes" 'BEGIN {
  r = (m - g) * 1024 / d
  printf "  the 1,000,000 words add %d kB over the shipped data: %.2f x the dictionary file (aim: at most 2: %s)\n", m - g, r, r <= 2 ? "met" : "missed" }'
awk -v m="$big_kb" -v b="$bare_kb" -v d="$dict_bytes" 'BEGIN {
  printf "  (the whole game over the bare window, music and toolkit included: %.2f x the dictionary file)\n", (m - b) * 1024 / d }'
