#!/usr/bin/env bash
# Times `quessa --diff A B` of two copies of big100.gif that differ in the pixels of one frame
# (bench/pairs.sh: interleaved with the peer, the median of PAIRS pairs, default 5) against two
# runs of `quessa --check` of the file, one after the other, and prints the ratio of our time to
# theirs (goal: at most 1) and the diff's peak memory (goal: at most 16 MB: two canvases, the
# first walk's state from before the image it draws, and the block records, never the file). Exit 1 when a goal is missed, or when a run fails or the diff
# does not name the one frame and pixel that differ with status 2.
# usage: bench/diff_bench.sh [QUESSA [folder]]   (defaults: build/inspector/quessa; $BIG_DIR,
# else ../shared/bench/big, made there by make_big.sh when the files are missing)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
dir=${2:-${BIG_DIR:-$here/../shared/bench/big}}
command -v python3 > /dev/null || { echo "python3 is needed" >&2; exit 1; }
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
big_files "$dir" big100.gif
dir=$(realpath "$dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# B: one bit of a data byte of the middle image flipped, early in its raster, where it changes
# few pixels and leaves the rest of the data as they decode.
cp "$dir/big100.gif" a.gif
cp a.gif b.gif
python3 - b.gif <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
starts = []
at = data.find(b"\x21\xf9\x04")
while at >= 0:
    starts.append(at)
    at = data.find(b"\x21\xf9\x04", at + 1)
image = data.index(b"\x2c", starts[len(starts) // 2] + 8)
packed = data[image + 9]
table = 3 << ((packed & 7) + 1) if packed & 0x80 else 0
data[image + 10 + table + 1 + 2000] ^= 0x10
open(sys.argv[1], "wb").write(data)
PY
"$quessa" --diff a.gif b.gif > diff.ref && bench_fail "quessa --diff finds the copies the same"
grep -q '^frame [0-9]*: .* differ' diff.ref && grep -qx 'result 2: only frames as shown differ' diff.ref ||
  bench_fail "quessa --diff does not tell the one frame that differs: $(cat diff.ref)"

printf 'medians of %s interleaved pairs\n' "$pairs"
printf '%-14s %10s %14s %7s %9s   %s\n' file "diff s" "2 x check s" ratio "peak KiB" verdict
pair "$T $quessa --diff a.gif b.gif > diff.txt || [ \$? -eq 2 ]" \
  "$quessa --check a.gif > /dev/null && $quessa --check a.gif > /dev/null" \
  "cmp -s diff.txt diff.ref"
ratio=$(echo "$ours_s / ($peer_s + 0.000001)" | bc -l)
verdict=ok
if (($(echo "$ratio > 1" | bc -l))) || ((ours_kb > 16384)); then
  verdict="over the goal"
  result=1
else
  result=0
fi
printf '%-14s %10.3f %14.3f %7.3f %9d   %s\n' big100.gif "$ours_s" "$peer_s" "$ratio" "$ours_kb" \
  "$verdict"
exit $result
