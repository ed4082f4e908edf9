#!/usr/bin/env bash
# Times `quessa --check` as users run it (bench/pairs.sh: interleaved with the peer, the median of
# PAIRS pairs, default 5) against a full decode by giflib, `gif2rgb -o /dev/null`, on the three
# large GIFs of ../shared/bench/make_big.sh, and prints for each the ratio of our time to the
# peer's (goal: at most 0.25) and quessa's peak memory (goal: at most 4 MB). Exit 1 when a goal
# is missed, or when a run fails or, for quessa, gives findings other than the first run's.
# The two do not do the same work: both decode every raster, but gif2rgb also turns each pixel
# into RGB and writes it (into /dev/null), while the checker checks the codes, the pixel count
# and the largest index of each image and writes no pixel.
# usage: bench/check_bench.sh [QUESSA [folder]]   (defaults: build/inspector/quessa; $BIG_DIR,
# else ../shared/bench/big, made there by make_big.sh when the files are missing)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
dir=${2:-${BIG_DIR:-$here/../shared/bench/big}}
command -v gif2rgb > /dev/null || { echo "gif2rgb (Debian's giflib-tools) is needed" >&2; exit 1; }
files=(noise4096.gif anim300.gif big100.gif)
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
big_files "$dir" "${files[@]}"
dir=$(realpath "$dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'medians of %s interleaved pairs\n' "$pairs"
printf '%-14s %10s %10s %7s %9s   %s\n' file "check s" "gif2rgb s" ratio "peak KiB" verdict
result=0
for f in "${files[@]}"; do
  gif=$dir/$f
  # Every run gives the findings of the first (notes and warnings: an error exits 1), and a
  # copy cut in half is found at fault: a checker that reads nothing gives no figure.
  "$quessa" --check "$gif" > findings.ref || bench_fail "exit status $?: quessa --check $gif"
  head -c "$(($(stat -c %s "$gif") / 2))" "$gif" > cut.gif
  status=0
  "$quessa" --check cut.gif > cut.txt || status=$?
  ((status == 1)) && grep -q '^cut\.gif:[0-9]*: error: ' cut.txt ||
    bench_fail "quessa --check finds no error in the first half of $f (exit status $status)"
  pair "$T $quessa --check '$gif' > findings.txt" "$T gif2rgb -o /dev/null '$gif'" \
    "cmp -s findings.txt findings.ref"
  ratio=$(echo "$ours_s / ($peer_s + 0.000001)" | bc -l)
  verdict=ok
  if (($(echo "$ratio > 0.25" | bc -l))) || ((ours_kb > 4096)); then
    verdict="over the goal"
    result=1
  fi
  printf '%-14s %10.3f %10.3f %7.3f %9d   %s\n' "$f" "$ours_s" "$peer_s" "$ratio" "$ours_kb" \
    "$verdict"
done
exit $result
