#!/usr/bin/env bash
# Idle memory of the running game with its music playing, beside a bare Qt
# window and, where it is installed, the peer word game tanglet, all started
# on one private Xvfb display with one private PulseAudio server.
#
#   bench/startup/idle.sh [BUILD_DIR]      (default: build beside this tree)
#
# Each program runs for KALMOR_BENCH_IDLE_SECONDS (default 10) and is then
# read from outside: VmRSS and VmHWM from /proc/PID/status, Pss from
# /proc/PID/smaps_rollup. The game runs in several folders, so that the
# differences name where its memory goes: the shipped data with music, the
# same without the music module, a 10-word dictionary, and 1,000,000 words.
# RSS is the figure to compare: the programs run one after the other, so a
# shared library's pages are split among different processes each time and
# PSS moves with that. Tanglet is not among the packages the game installs
# (./play would put it on a player's machine); the script runs it when it is
# there. Each program's RSS and PSS is then given against the bare window's
# and the peer's of the same run; the aim is the game with its music at
# most the peer's. KALMOR_BENCH_IDLE_SMAPS=DIR keeps each program's smaps in DIR.
# Its mappings are summed by kind (Qt, the platform plugins, fonts,
# FluidSynth and the other libraries, the heap and anonymous memory).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
secs=${KALMOR_BENCH_IDLE_SECONDS:-10}
game=$build/kalmor
bare=$build/bench/bench_bare_window
measure=$build/bench/bench_startup_measure
for p in "$game" "$bare" "$measure"; do
  [ -x "$p" ] || { echo "idle.sh: $p is missing; build with -DKALMOR_BENCH=ON" >&2; exit 2; }
done
command -v pulseaudio >/dev/null || { echo "idle.sh: pulseaudio is not installed" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/xdg" "$work/bare" "$work/pulse"
mkdir -m 700 "$work/run"
shipped=$(grep -Ev '^(#|$)' "$root/data/shipped")
for d in shipped nomusic small big; do
  mkdir -p "$work/$d"
  for f in $shipped; do cp "$root/data/$f" "$work/$d/$f"; done
done
head -n 10 "$root/data/words.txt" >"$work/small/words.txt"
"$measure" dictionary 1000000 "$work/big/words.txt"

number=${KALMOR_BENCH_FIRST_DISPLAY:-36}
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
socket=$work/pulse/native
pulseaudio --system=no --daemonize=no --exit-idle-time=-1 -n --disallow-exit --use-pid-file=no \
  --realtime=no --high-priority=no --log-target=stderr \
  "--load=module-null-sink sink_name=kalmor_bench rate=44100" \
  "--load=module-native-protocol-unix auth-anonymous=1 socket=$socket" >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$number" ] && [ -S "$socket" ] && break
  sleep 0.05
done
[ -e "/tmp/.X11-unix/X$number" ] && [ -S "$socket" ] || { cat "$work/xvfb.log" "$work/pulse.log" >&2; echo "idle.sh: Xvfb or PulseAudio did not start" >&2; exit 2; }

run_env=(env -u WAYLAND_DISPLAY -u KALMOR_EXIT_AFTER_FIRST_FRAME HOME="$work/home" XDG_DATA_HOME="$work/xdg" XDG_RUNTIME_DIR="$work/run"
         DISPLAY=":$number" QT_QPA_PLATFORM=xcb PULSE_SERVER="unix:$socket")

# Starts a program in a folder, lets it idle, prints "rss hwm pss" in kB and
# leaves its smaps in $work/smaps-NAME.
idle() {
  local name=$1 dir=$2; shift 2
  (cd "$dir" && exec "${run_env[@]}" "$@") >"$work/$name.log" 2>&1 &
  local pid=$!
  sleep "$secs"
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$work/$name.log" >&2
    echo "idle.sh: $name ended early" >&2
    return 1
  fi
  cp "/proc/$pid/smaps" "$work/smaps-$name"
  [ -z "${KALMOR_BENCH_IDLE_SMAPS:-}" ] || cp "$work/smaps-$name" "$KALMOR_BENCH_IDLE_SMAPS/smaps-$name"
  local rss hwm pss
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$rss $hwm $pss"
}
# Sums the Pss of a program's mappings by kind.
kinds() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { path = $6; for (i = 7; i <= NF; ++i) path = path " " $i; next }
    /^(Rss|Pss):/ {
      k = "other files"
      if (path == "") k = "anonymous (samples, pools, buffers)"
      else if (path == "[heap]") k = "heap (malloc)"
      else if (path ~ /^\[/) k = "stack and kernel"
      else if (path ~ /libQt6(Gui|Widgets|Core|DBus|XcbQpa|OpenGL)/) k = "Qt libraries"
      else if (path ~ /platforms\/|xcbglintegrations|platformthemes|imageformats/) k = "Qt plugins"
      else if (path ~ /\.(ttf|otf|pcf|pfb|ttc)(\.gz)?$|fontconfig|\/fonts\//) k = "fonts and their caches"
      else if (path ~ /fluidsynth|libsndfile|libinstpatch|kalmor_midi|libFLAC|libvorbis|libopus|libogg|libmp3lame|libmpg123/) k = "FluidSynth, its codecs, the music module"
      else if (path ~ /pulse|libasound|libjack|libpipewire|libsystemd/) k = "sound clients (pulse, ALSA, JACK, PipeWire)"
      else if (path ~ /libicu/) k = "ICU"
      else if (path ~ /\.so/) k = "other libraries"
      else if (path ~ /\.sf[23]$/) k = "SoundFont file"
      if ($1 == "Rss:") rs[k] += $2; else ps[k] += $2
    }
    END { for (k in rs) printf "    %-46s %8d kB RSS %8d kB PSS\n", k, rs[k], ps[k] }' "$work/smaps-$1" | sort -k1,1
}

printf '%s: %d s idle each, on one Xvfb display and one PulseAudio server\n' "idle.sh" "$secs"
printf '  %-36s %9s %9s %9s\n' "program" "RSS kB" "HWM kB" "PSS kB"
declare -A res
row() { [ -n "$2" ] || exit 1; res[$1]=$2; read -r r h p <<<"$2"; printf '  %-36s %9d %9d %9d\n' "$3" "$r" "$h" "$p"; }
row bare "$(idle bare "$work/bare" "$bare")" "bare Qt window"
row game "$(idle game "$work/shipped" "$game")" "game, shipped data, music playing"
row nomusic "$(KALMOR_MIDI_MODULE=/nonexistent/kalmor_midi.so idle nomusic "$work/nomusic" env KALMOR_MIDI_MODULE=/nonexistent/kalmor_midi.so "$game")" "game, no music module"
row small "$(idle small "$work/small" "$game")" "game, 10-word dictionary, music"
row big "$(idle big "$work/big" "$game")" "game, 1,000,000 words, music"
# KALMOR_BENCH_TANGLET names the peer's program; set empty, the peer is left out.
tanglet=${KALMOR_BENCH_TANGLET-$(command -v tanglet || { [ -x /usr/games/tanglet ] && echo /usr/games/tanglet; } || true)}
if [ -n "$tanglet" ]; then
  mkdir -p "$work/tanglet"
  row tanglet "$(idle tanglet "$work/tanglet" "$tanglet")" "tanglet (peer word game)"
else
  echo "  (tanglet is not installed: apt-get install --no-install-recommends tanglet adds it beside the game)"
fi
pss() { read -r _ _ p <<<"${res[$1]}"; echo "$p"; }
rss() { read -r r _ _ <<<"${res[$1]}"; echo "$r"; }
echo "where the game's memory goes (differences of RSS; of PSS in brackets, which moves with what other processes share):"
part() { printf '  %-50s %8d kB (%d kB)\n' "$1" $(( $(rss "$2") - $(rss "$3") )) $(( $(pss "$2") - $(pss "$3") )); }
part "the music (module, FluidSynth, samples, stream)" game nomusic
part "the shipped dictionary over a 10-word one" game small
part "1,000,000 words over 10 words" big small
part "the game without music over a bare window" nomusic bare
printf '  %-50s %8d kB (%d kB)\n' "the bare window (Qt, its plugin, fonts)" "$(rss bare)" "$(pss bare)"
echo "  by mapping, game with shipped data and music:"
kinds game
echo "  by mapping, game without the music module:"
kinds nomusic
echo "  by mapping, bare window:"
kinds bare
dict_bytes=$(stat -c %s "$work/big/words.txt")
awk -v m="$(rss big)" -v g="$(rss small)" -v d="$dict_bytes" 'BEGIN {
  printf "1,000,000 words add %d kB RSS over 10 words: %.2f x the file of %d kB (aim: at most 2)\n", m - g, (m - g) * 1024 / d, d / 1024 }'
# Every figure against its anchors of this run: the bare window, and the
# peer where it is installed. The aim: the game with its music playing at
# most the peer's idle memory, a ratio of at most 1.00.
echo "against the anchors measured in this run (aim: the game with its music at most tanglet's, 1.00 or less):"
if [ -n "$tanglet" ]; then
  printf '  %-36s %9s %9s %12s %12s\n' "program" "RSS/bare" "PSS/bare" "RSS/tanglet" "PSS/tanglet"
else
  printf '  %-36s %9s %9s   (tanglet is not installed: no peer anchor)\n' "program" "RSS/bare" "PSS/bare"
fi
ratios() {
  local r p
  read -r r _ p <<<"${res[$1]}"
  read -r br _ bp <<<"${res[bare]}"
  if [ -n "$tanglet" ]; then
    read -r tr _ tp <<<"${res[tanglet]}"
    awk -v n="$2" -v r="$r" -v p="$p" -v br="$br" -v bp="$bp" -v tr="$tr" -v tp="$tp" \
      'BEGIN { printf "  %-36s %9.2f %9.2f %12.2f %12.2f\n", n, r / br, p / bp, r / tr, p / tp }'
  else
    awk -v n="$2" -v r="$r" -v p="$p" -v br="$br" -v bp="$bp" 'BEGIN { printf "  %-36s %9.2f %9.2f\n", n, r / br, p / bp }'
  fi
}
ratios game "game, shipped data, music playing"
ratios nomusic "game, no music module"
ratios small "game, 10-word dictionary, music"
ratios big "game, 1,000,000 words, music"
[ -z "$tanglet" ] || ratios tanglet "tanglet (peer word game)"
if [ -n "$tanglet" ]; then
  awk -v g="$(rss game)" -v n="$(rss nomusic)" -v t="$(rss tanglet)" 'BEGIN {
    printf "idle with the music playing, game / tanglet: %.2f RSS (aim: at most 1.00); the music takes %d kB, tanglet leaves it %d kB over the game without it\n", g / t, g - n, t - n }'
fi
