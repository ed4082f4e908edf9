#!/usr/bin/env bash
# Times the LZW decoder writing pixels, in one process (build/bench/lzw_decode_bench: every
# raster of the file decoded into a frame), against giflib's decoder, `gif2rgb -o /dev/null`, on
# the large GIFs of ../shared/bench/make_big.sh, in interleaved pairs (bench/pairs.sh, the median
# of PAIRS pairs, default 5), and prints each one's rate in Mpx/s and ours over giflib's (goal:
# at least 3). Both rates are of whole runs: reading the file, decoding every pixel. gif2rgb
# also turns each pixel into RGB and writes it into /dev/null, which is part of its decoding.
# Exit 1 when a goal is missed, or when a run fails or gives other pixels than the first run.
# usage: bench/decode_bench.sh [BUILD [folder]]   (defaults: build; $BIG_DIR, else
# ../shared/bench/big, made there by make_big.sh when the files are missing)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
bench=$build/bench/lzw_decode_bench
[[ -x $bench ]] || { echo "build first: $bench not found" >&2; exit 1; }
dir=${2:-${BIG_DIR:-$here/../shared/bench/big}}
command -v gif2rgb > /dev/null || { echo "gif2rgb (Debian's giflib-tools) is needed" >&2; exit 1; }
files=(noise4096.gif big100.gif)
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
big_files "$dir" "${files[@]}"
dir=$(realpath "$dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'medians of %s interleaved pairs\n' "$pairs"
printf '%-14s %10s %10s %10s %10s %7s   %s\n' file "ours s" "giflib s" "ours Mpx/s" \
  "gif Mpx/s" ratio verdict
result=0
for f in "${files[@]}"; do
  gif=$dir/$f
  "$bench" "$gif" > first.txt || bench_fail "exit status $?: lzw_decode_bench $gif"
  pixels=$(awk '{ print $3 }' first.txt)
  ((pixels > 0)) || bench_fail "lzw_decode_bench decodes no pixel of $gif"
  # Every run gives the pixels (count and sum) of the first.
  pair "$T '$bench' '$gif' > run.txt" "$T gif2rgb -o /dev/null '$gif'" \
    "[[ \$(cut -d, -f1-3 run.txt) == \$(cut -d, -f1-3 first.txt) ]]"
  ours_rate=$(echo "$pixels / ($ours_s + 0.000001) / 1000000" | bc -l)
  peer_rate=$(echo "$pixels / ($peer_s + 0.000001) / 1000000" | bc -l)
  ratio=$(echo "$ours_rate / $peer_rate" | bc -l)
  verdict=ok
  if (($(echo "$ratio < 3" | bc -l))); then
    verdict="under the goal"
    result=1
  fi
  printf '%-14s %10.3f %10.3f %10.1f %10.1f %7.2f   %s\n' "$f" "$ours_s" "$peer_s" "$ours_rate" \
    "$peer_rate" "$ratio" "$verdict"
done
exit $result
