#!/usr/bin/env bash
# Where the game's start-up goes: samples one start up to its first frame
# with perf (all threads, DWARF call chains) and sums the samples by area,
# the window's thread apart from the others (what runs on another thread
# while the window's thread works costs the first frame nothing); then,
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

# The samples, and the program's write of its first-frame line to standard
# output, which marks where the first frame is on the screen: only what
# comes before it counts. The music, set up once the window has painted
# itself, comes after it.
(cd "$play" && perf record -q -F "$hz" -e cpu-clock -e syscalls:sys_enter_write --filter 'fd == 1' \
  --call-graph dwarf,16384 -o "$work/perf.data" "$game" >/dev/null 2>&1)
echo "CPU samples of one start up to its first frame ($hz Hz; the window's thread, then the others):"
perf script -i "$work/perf.data" -F pid,tid,time,event,ip,sym,dso 2>/dev/null | awk -v hz="$hz" '
  # A sample is a header line with its pid/tid, time and event, then one
  # line per frame. A sample goes to the first area that a frame of its
  # stack names.
  function area(s) {
    if (s ~ /fluid_|libfluidsynth|instpatch|sndfile/) return "SoundFont and synthesiser (FluidSynth)"
    if (s ~ /asound|pulse|jack/) return "audio drivers"
    if (s ~ /FcInit|FcConfigParse|XML_|libexpat/) return "fonts: fontconfig'"'"'s configuration"
    if (s ~ /fontconfig|freetype|harfbuzz|QFontEngine|QFontDatabase|QTextEngine/) return "fonts: faces, glyphs, shaping"
    if (s ~ /QAccessible|Spi|libdbus|QDBus/) return "accessibility (AT-SPI bridge, D-Bus)"
    if (s ~ /libpng|png_|QImageReader|QPixmap::fromImage|inflate/) return "pictures (PNG)"
    if (s ~ /ListFile|ReadLines|LoadList|storage::/) return "word lists and game files"
    if (s ~ /_dl_|ld-linux|dlopen/) return "dynamic loading and relocation"
    if (s ~ /setupUi|TMainForm|TEditForm|TAddWordForm|TInpName|CreateForms/) return "creating the windows (other)"
    if (s ~ /paintEvent|RepaintManager|drawWidget/) return "painting (other)"
    return "other"
  }
  function flush() {
    if (stack != "" && !done) { a = (main ? "window   " : "other    ") area(stack); n[a]++; total[main]++ }
    stack = ""
  }
  /^ *[0-9]+\/[0-9]+ +[0-9]+\.[0-9]+:/ {
    flush()
    split($1, id, "/"); main = id[1] == id[2]
    if ($0 ~ /sys_enter_write/) done = 1
    next
  }
  { stack = stack " " $0 }
  END {
    flush()
    for (a in n) printf "  %6.1f ms  %3.0f%%  %s\n", n[a] * 1000 / hz, 100 * n[a] / total[substr(a, 1, 6) == "window"], a
  }' | sort -k4,4r -k1,1rn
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
