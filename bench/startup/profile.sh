#!/usr/bin/env bash
# Where the game's start-up goes: samples one start to the first frame with
# perf (all threads, DWARF call chains) and sums the samples by area; then,
# when run as root, times starts with the SoundFont hidden in a private mount
# namespace, so the synthesiser fails at once as on a system without one.
#
#   bench/startup/profile.sh [BUILD_DIR] [PLAY_DIR]
#
# PLAY_DIR defaults to a copy of data/. Runs under Qt's offscreen platform,
# so that the X server's own work does not enter the samples.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-desktop}" && pwd)
game=$build/kalmor
measure=$build/bench/bench_startup_measure
command -v perf >/dev/null || { echo "profile.sh: perf is not installed (package linux-perf)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${2:-}" ]; then
  play=$(cd "$2" && pwd)
else
  play=$work/play
  mkdir -p "$play"
  cp "$root"/data/*.txt "$root"/data/*.mid "$play/"
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work KALMOR_EXIT_AFTER_FIRST_FRAME=1
hz=4000

(cd "$play" && perf record -q -F "$hz" --call-graph dwarf,16384 -o "$work/perf.data" "$game" >/dev/null 2>&1)
echo "CPU samples of one start to the first frame ($hz Hz, all threads):"
perf script -i "$work/perf.data" -F time,ip,sym,dso 2>/dev/null | awk -v hz="$hz" '
  # A sample is a header line with its time, then one line per frame.
  function flush() {
    if (stack == "") return
    area = "other"
    if (stack ~ /fluid_|libfluidsynth|instpatch|sndfile/) area = "SoundFont and synthesiser (FluidSynth)"
    else if (stack ~ /asound|pulse|jack/) area = "audio drivers"
    else if (stack ~ /ListFile|ReadLines|storage::/) area = "word lists"
    else if (stack ~ /fontconfig|freetype|harfbuzz|libexpat/) area = "fonts (fontconfig, FreeType)"
    else if (stack ~ /ld-linux/) area = "dynamic loading and relocation"
    else if (stack ~ /setupUi|TMainForm|TEditForm|CreateForms/) area = "creating the windows"
    else if (stack ~ /paintEvent|RepaintManager/) area = "painting"
    n[area]++; total++
    stack = ""
  }
  /^ *[0-9]+\.[0-9]+:/ { flush(); next }
  { stack = stack " " $0 }
  END {
    flush()
    for (a in n) printf "  %6.1f ms  %3.0f%%  %s\n", n[a] * 1000 / hz, 100 * n[a] / total, a
  }' | sort -rn

if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  font=$(readlink -f /usr/share/sounds/sf2/default-GM.sf2 || true)
  median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
  for kind in with without; do
    for _ in $(seq 9); do
      if [ $kind = with ] || [ -z "$font" ]; then
        "$measure" run "$play" "$game" 2>/dev/null
      else
        unshare -m sh -c 'mount --bind /dev/null "$1" && exec "$2" run "$3" "$4"' sh "$font" "$measure" "$play" "$game" 2>/dev/null
      fi
    done >"$work/$kind"
    printf 'start-up %-7s the SoundFont: %6.1f ms, peak %6d kB (median of 9)\n' "$kind" \
      "$(awk '{print $2}' "$work/$kind" | median)" "$(awk '{print $6}' "$work/$kind" | median)"
  done
fi
