#!/usr/bin/env bash
# Times `quessa --check` against a full decode by giflib (`gif2rgb -o /dev/null`) on the three
# large GIFs of ../shared/bench/make_big.sh, and prints for each the ratio of the times and
# quessa's peak memory beside the goals (at most 0.5 of the peer's time, at most 4 MB).
# Runs are interleaved, ours then the peer's, and the median of the pairs' ratios is taken.
# usage: bench/check_bench.sh [QUESSA [DIR]]   DIR holds noise4096.gif, anim300.gif and big100.gif
# (default ../shared/bench/big; made there by make_big.sh when missing). PAIRS=n sets the pairs
# (default 7, at least 5).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
dir=${2:-$here/../../shared/bench/big}
pairs=${PAIRS:-7}
((pairs >= 5)) || pairs=5
command -v gif2rgb > /dev/null || { echo "gif2rgb (giflib's tools) is not installed" >&2; exit 1; }

files=(noise4096.gif anim300.gif big100.gif)
for f in "${files[@]}"; do
  if [[ ! -f $dir/$f ]]; then
    echo "making the large GIFs in $dir" >&2
    sh "$here/../../shared/bench/make_big.sh" "$dir" > /dev/null
    break
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the wall time of one run in microseconds; its peak resident KiB goes to $work/kib.
timed() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/kib" "$@" > /dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-14s %10s %10s %7s %9s   %s\n' file "check s" "gif2rgb s" ratio "peak KiB" verdict
status=0
for f in "${files[@]}"; do
  gif=$dir/$f
  cat "$gif" > /dev/null  # into the page cache for both
  ours=() theirs=() ratios=() peak=0
  for ((i = 0; i < pairs; i++)); do
    a=$(timed "$quessa" --check "$gif")
    kib=$(< "$work/kib")
    ((kib > peak)) && peak=$kib
    b=$(timed gif2rgb -o /dev/null "$gif")
    ours+=("$a") theirs+=("$b")
    ratios+=("$(echo "$a / $b" | bc -l)")
  done
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  r=$(printf '%s\n' "${ratios[@]}" | median)
  verdict=ok
  if (($(echo "$r > 0.5" | bc -l))) || ((peak > 4096)); then
    verdict="over the goal"
    status=1
  fi
  printf '%-14s %10.3f %10.3f %7.3f %9d   %s\n' "$f" "$(echo "$a / 1000000" | bc -l)" \
    "$(echo "$b / 1000000" | bc -l)" "$r" "$peak" "$verdict"
done
exit $status
