#!/usr/bin/env bash
# The dictionary window under a real screen reader: the game on a private
# desktop with the accessibility bridge on and Orca listening (see
# tests/screenreader/session.sh). For each dictionary size, the time from
# the key that opens the window to Orca saying "Словарь ... dialog", the
# time Orca then takes to answer the next key (Tab), and the processor time
# the game spends meanwhile (aim: under 500 ms to be spoken, Orca answering
# at once).
#
#   bench/screenreader.sh [BUILD_DIR]     (default: build beside this tree)
#
# Environment: KALMOR_BENCH_REPS (default 5) openings per size;
# KALMOR_BENCH_SIZES (default "22000 1000000"); 22000 is the shipped
# dictionary, other sizes are generated words.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
reps=${KALMOR_BENCH_REPS:-5}
sizes=${KALMOR_BENCH_SIZES:-"22000 1000000"}
. "$root/tests/screenreader/session.sh"
if missing=$(sr_missing); then echo "screenreader.sh: $missing is not installed" >&2; exit 2; fi
[ -x "$build/kalmor" ] || { echo "screenreader.sh: no $build/kalmor" >&2; exit 2; }

work=$(mktemp -d)
trap 'sr_stop; rm -rf "$work"' EXIT
sr_start "$work/desktop" || exit 1

now() { date +%s.%N; }
mark() { SR_MARK=$(wc -l <"$SR_DIR/speech.log"); }
spoken() { tail -n +$((SR_MARK + 1)) "$SR_DIR/speech.log" | awk -F'\t' '$2 == "speak"'; }
heard() { spoken | cut -f3- | grep -qE -- "$1"; }
# The time Orca's log gives the first utterance since the mark that matches.
said_at() { spoken | awk -F'\t' -v re="$1" '$3 ~ re { print $1; exit }'; }
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # clock ticks
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f\n", (b - a) * 1000 }'; }

for size in $sizes; do
  play=$work/play-$size
  mkdir -p "$play"
  cp "$root"/data/tasks.txt "$root"/data/music*.mid "$play/"
  if [ "$size" = 22000 ]; then
    cp "$root/data/words.txt" "$play/"
  else
    python3 - "$size" "$play/words.txt" <<'PY'
import random, sys
n, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(1)
letters = bytes(range(0xC0, 0xE0))
with open(path, "wb") as f:
    for _ in range(n):
        f.write(bytes(rng.choice(letters) for _ in range(rng.randint(3, 14))) + b"\r\n")
PY
  fi
  mark
  sr_game "$build/kalmor" "$play" KALMOR_MIDI_MODULE="$build/kalmor-midi.so"
  sr_wait 120 heard '^Kalmor' || { echo "size $size: the game window was not spoken" >&2; exit 1; }
  # To "Словарь" by Tab, as a player does.
  found=
  for _ in $(seq 30); do
    mark; sr_key Tab
    sr_wait 30 heard . || break
    sleep 0.3
    heard '^Словарь push button' && { found=1; break; }
  done
  [ -n "$found" ] || { echo "size $size: the focus never reached Словарь" >&2; exit 1; }
  : >"$work/open" ; : >"$work/answer"; : >"$work/cpu"
  for _ in $(seq "$reps"); do
    # The game's processor time while idle (the music plays on), to take off.
    i0=$(cpu "$SR_GAME"); sleep 2; idle=$(( $(cpu "$SR_GAME") - i0 ))
    mark; c0=$(cpu "$SR_GAME"); t0=$(now)
    sr_key space
    sr_wait 120 heard 'Словарь.*dialog' || { echo "size $size: the window was not spoken within 120 s" >&2; exit 1; }
    ms "$t0" "$(said_at 'Словарь.*dialog')" >>"$work/open"
    # Two seconds from the key, or longer when speaking took longer.
    span=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { s = b - a + 0.5; print (s < 2 ? 2 : s) }')
    sleep "$(awk -v a="$t0" -v b="$(now)" -v s="$span" 'BEGIN { r = s - (b - a); print (r > 0 ? r : 0) }')"
    awk -v c="$(( $(cpu "$SR_GAME") - c0 ))" -v i="$idle" -v s="$span" 'BEGIN { v = c - i * s / 2; print (v > 0 ? v : 0) }' >>"$work/cpu"
    mark; t1=$(now)
    sr_key Tab
    sr_wait 120 heard . || { echo "size $size: Orca did not answer Tab within 120 s" >&2; exit 1; }
    ms "$t1" "$(spoken | head -n1 | cut -f1)" >>"$work/answer"
    mark; sr_key Escape
    sr_wait 120 heard '^Словарь push button' || { echo "size $size: closing the window was not spoken" >&2; exit 1; }
  done
  hz=$(getconf CLK_TCK)
  printf '%8d words: spoken %5d ms after the key (median of %d), Orca answers the next key in %5d ms, the game uses %5d ms of processor time to open it (aim: under 500 ms)\n' \
    "$size" "$(median <"$work/open")" "$reps" "$(median <"$work/answer")" "$(awk -v t="$(median <"$work/cpu")" -v hz="$hz" 'BEGIN { printf "%d", t * 1000 / hz }')"
  kill "$SR_GAME"; wait "$SR_GAME" 2>/dev/null
done
