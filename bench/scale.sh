#!/usr/bin/env bash
# How the game scales with the dictionary: 1,000,000 and 10,000,000 words.
#
#   bench/scale.sh [BUILD_DIR]      (default: build beside this tree)
#
# From outside, on the real program (headless, Qt's offscreen platform): the
# start-up to the first frame and the peak resident set, with a 10-word
# dictionary (the anchor, measured in the same run), the shipped data and a
# generated dictionary of each size. The peak that a dictionary adds over
# the 10-word one is compared with the size of its file (aim: at most 2x),
# and its first frame with the 10-word one's (aim: at most +300 ms). Then
# the component benchmarks at each size: the computer's reply when no word
# fits (aim: at most +100 ms over a 10-word pool, beside one pass over the
# bytes), the dictionary window (opening it; deleting a word beside a raw
# write with fsync) and the loading of the list beside one fread and a
# memchr split, and a removal and insertion in the middle of the list.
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

mkdir -p "$work/d10"
cp "$work/shipped/"* "$work/d10/"
"$measure" dictionary 10 "$work/d10/words.txt"
read -r base_ms base_kb < <(starts "$work/d10")
read -r shipped_ms shipped_kb < <(starts "$work/shipped")
echo "the game, headless, $reps starts each, medians; beside a 10-word dictionary"
printf '  %-22s %9s %11s %12s %10s %10s\n' "dictionary" "start ms" "peak kB" "added kB" "x file" "+start ms"
printf '  %-22s %9.1f %11d\n' "10 words" "$base_ms" "$base_kb"
printf '  %-22s %9.1f %11d\n' "shipped" "$shipped_ms" "$shipped_kb"
for n in $sizes; do
  dir=$work/d$n
  mkdir -p "$dir"
  cp "$work/shipped/"* "$dir/"
  "$measure" dictionary "$n" "$dir/words.txt"
  bytes=$(stat -c %s "$dir/words.txt")
  read -r ms kb < <(starts "$dir")
  awk -v n="$n" -v ms="$ms" -v kb="$kb" -v base="$base_kb" -v base_ms="$base_ms" -v bytes="$bytes" 'BEGIN {
    added = kb - base; x = added * 1024 / bytes; later = ms - base_ms
    printf "  %-22s %9.1f %11d %12d %10.2f %10.1f   (file %.1f MB; aims: at most 2.00x the file: %s; at most +300 ms: %s)\n",
      n " words", ms, kb, added, x, later, bytes / 1e6, x <= 2 ? "met" : "missed", later <= 300 ? "met" : "missed" }'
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
