#!/usr/bin/env bash
# How the game scales with the dictionary: 1,000,000 and 10,000,000 words.
#
#   bench/scale.sh [BUILD_DIR]      (default: build beside this tree)
#
# From outside, on the real program (headless, Qt's offscreen platform): the
# start-up to the first frame and the peak resident set, with the shipped
# data and with a generated dictionary of each size; the peak that the
# dictionary adds is compared with the size of its file (aim: at most 3x),
# the start-up at the largest size with the one at 1,000,000 words (aim: at
# most about 10x). Then the component benchmarks at each size: the
# computer's reply (aim: under 300 ms), the dictionary window (opening it:
# under 300 ms; deleting a word: at most 2x a raw write with fsync) and the
# loading of the list beside one fread and a memchr split (at most 2x), and
# a removal and insertion in the middle of the list.
#
# Environment: KALMOR_BENCH_REPS (default 5) starts of each;
# KALMOR_BENCH_SIZES (default "1000000 10000000") the dictionary sizes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
reps=${KALMOR_BENCH_REPS:-5}
sizes=${KALMOR_BENCH_SIZES:-"1000000 10000000"}
game=$build/kalmor
measure=$build/bench/bench_startup_measure
for p in "$game" "$measure" "$build/bench/bench_listfile" "$build/bench/bench_rules" "$build/bench/bench_dictionary"; do
  [ -x "$p" ] || { echo "scale.sh: $p is missing; build with -DKALMOR_BENCH=ON" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/shipped"
mkdir -m 700 "$work/run"
for f in "$root"/data/tasks.txt "$root"/data/words.txt "$root"/data/music*.mid; do cp "$f" "$work/shipped/"; done
run_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
         KALMOR_EXIT_AFTER_FIRST_FRAME=1)

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
# Starts the game in a folder reps times; prints the medians "ms kB".
starts() {
  local dir=$1 out=$work/starts
  : >"$out"
  "${run_env[@]}" "$measure" run "$dir" "$game" >/dev/null 2>&1 || true  # warms the file cache
  for _ in $(seq "$reps"); do
    "${run_env[@]}" "$measure" run "$dir" "$game" 2>>"$work/stderr.log" | awk '{print $2, $6}' >>"$out" \
      || { cat "$work/stderr.log" >&2; echo "scale.sh: the game did not reach its first frame in $dir" >&2; exit 1; }
  done
  echo "$(awk '{print $1}' "$out" | median) $(awk '{print $2}' "$out" | median)"
}

read -r base_ms base_kb < <(starts "$work/shipped")
echo "the game, headless, $reps starts each, medians"
printf '  %-22s %9s %11s %12s %10s\n' "dictionary" "start ms" "peak kB" "added kB" "x file"
printf '  %-22s %9.1f %11d\n' "shipped" "$base_ms" "$base_kb"
first_ms=""
for n in $sizes; do
  dir=$work/d$n
  mkdir -p "$dir"
  cp "$work/shipped/"* "$dir/"
  "$measure" dictionary "$n" "$dir/words.txt"
  bytes=$(stat -c %s "$dir/words.txt")
  read -r ms kb < <(starts "$dir")
  awk -v n="$n" -v ms="$ms" -v kb="$kb" -v base="$base_kb" -v bytes="$bytes" 'BEGIN {
    added = kb - base; x = added * 1024 / bytes
    printf "  %-22s %9.1f %11d %12d %10.2f   (file %.1f MB; aim: at most 3.00: %s)\n", n " words", ms, kb, added, x,
      bytes / 1e6, x <= 3 ? "met" : "missed" }'
  if [ -z "$first_ms" ]; then
    first_n=$n first_ms=$ms
  else
    awk -v a="$first_ms" -v b="$ms" -v base="$base_ms" -v n="$n" -v m="$first_n" 'BEGIN {
      printf "  start-up at %d words / at %d words: %.2f (aim: about 10 at most); beyond the shipped data: %.2f\n",
        n, m, b / a, (b - base) / (a - base) }'
  fi
  rm -f "$dir/words.txt"
done

for n in $sizes; do
  echo
  echo "components at $n words"
  export KALMOR_BENCH_WORDS=$n
  (cd "$work" && "$build/bench/bench_rules" --benchmark_filter=none 2>/dev/null | grep "computer's reply") | sed 's/^/  /'
  (cd "$work" && "$build/bench/bench_dictionary" 2>/dev/null | grep -E "dictionary window|delete one word") | sed 's/^/  /'
  KALMOR_BENCH_DIR=$work "$build/bench/bench_listfile" \
    --benchmark_filter='LoadList|LoadBaseline|RewriteList|RawWrite_Fsync|RemoveAndInsertBack' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E "^(LoadList|RewriteList) |^BM_RemoveAndInsertBack.*median" | sed 's/^/  /'
  rm -f "$work"/*.txt
done
