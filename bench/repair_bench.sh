#!/usr/bin/env bash
# Times a repair as users run it, against `cp in out` (and, once, against `cp in out` followed by
# `quessa --check out`, the check that the repair makes of its copy too): `quessa --repair in out` of a whole file
# (no edit; the copy checked again), the same with `--patch` (both files hashed for the patch's
# first line), and the repair of a copy cut short in the middle of a raster (its chain closed
# and a Trailer added; the status is 1, since the copy still lacks pixels, which the repair does
# not invent). Interleaved with the peer, the median of PAIRS pairs (default 5, bench/pairs.sh).
# Each line gives both times and peak memories, their ratio and the goal, "met" only when the
# ratio is within it and quessa's peak is within 1.5 MB of its peak on the small animation of
# examples/ (what the program itself takes): the repair streams in constant memory. A run that
# fails, or writes less than the whole copy, ends the benchmark with 1 and no figure; the first
# copies are checked: the whole file's is the file, the cut one's is the cut file with at most one byte
# set and 3 added.
#
# usage: bench/repair_bench.sh [build-dir [GIF]]   (default: build, $BIG_DIR/big100.gif or else
# /tmp/big/big100.gif, which ../shared/bench/make_big.sh writes)
set -euo pipefail

build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")" && pwd)
big_dir=${BIG_DIR:-/tmp/big}
quessa=$build/inspector/quessa
[[ -x $quessa ]] || { echo "build first: $quessa not found" >&2; exit 1; }
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
if [[ -z ${2:-} ]]; then
  big_files "$big_dir" big100.gif
  input=$big_dir/big100.gif
else
  input=$2
fi
[[ -f $input ]] || { echo "no GIF $input" >&2; exit 1; }
input=$(realpath "$input")

work=$(mktemp -d "${TMPDIR:-/tmp}/repair_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

peer_width=13  # of the peer labels below

ln -sfn "$input" big.gif
bytes=$(stat -L -c %s big.gif)
# Cut in the middle, inside a raster (of big100.gif): the repair closes its chain.
head -c $((bytes / 2 + 4096)) big.gif > cut.gif
cut_bytes=$(stat -c %s cut.gif)
cat big.gif cut.gif > /dev/null  # into the page cache
# The statuses a repair ends with: 0 for a copy with no error, 1 for one that still holds some.
status_le_1='s=0; "$@" || s=$?; ((s <= 1))'
repair() { echo "bash -c '$status_le_1' _ $T $quessa -f --repair $*"; }

"$quessa" --repair big.gif copy.ref > /dev/null 2>&1 || bench_fail "exit status $?: quessa --repair"
cmp -s big.gif copy.ref || bench_fail "the repair of a whole file is not the file"
s=0
"$quessa" --repair cut.gif cut.ref > /dev/null 2>&1 || s=$?
((s <= 1)) || bench_fail "exit status $s: quessa --repair of the cut file"
[[ $(stat -c %s cut.ref) -le $((cut_bytes + 3)) && $(cmp cut.gif cut.ref 2>&1 | grep -c differ) -le 1 ]] ||
  bench_fail "the repair of the cut file is not the file with a byte set and at most 3 added"
# What a repair takes of a small animation: the program's own peak.
"$build/builder/vornik" "$here/../examples/animation.script" small.gif > /dev/null 2>&1 ||
  bench_fail "vornik examples/animation.script"
timed "$(repair small.gif out.gif --patch out.patch)"
small_kb=$run_kb
((small_kb > 0)) || bench_fail "no peak memory of quessa on small.gif"
printf '== %s: %s bytes, cut to %s; medians of %s interleaved pairs; %s KB on small.gif\n' \
  "$(basename "$input")" "$bytes" "$cut_bytes" "$pairs" "$small_kb"
streamed_figure "quessa --repair in out" "$(repair big.gif out.gif)" "cp in out" "$T cp big.gif out.gif" \
  1.25 "size_is out.gif $bytes" "size_is out.gif $bytes"
# The repair checks its copy as --check does: beside cp and a check of the copy, the same work.
streamed_figure "quessa --repair in out" "$(repair big.gif out.gif)" "cp + --check" \
  "$T cp big.gif out.gif && $T $quessa --check out.gif" 1.25 "size_is out.gif $bytes" \
  "size_is out.gif $bytes"
streamed_figure "quessa --repair --patch" "$(repair big.gif out.gif --patch out.patch)" "cp in out" \
  "$T cp big.gif out.gif" 1.25 "size_is out.gif $bytes" "size_is out.gif $bytes"
streamed_figure "quessa --repair cut out --patch" "$(repair cut.gif out.gif --patch out.patch)" \
  "cp cut out" "$T cp cut.gif out.gif" 1.25 "size_is out.gif $(stat -c %s cut.ref)" \
  "size_is out.gif $cut_bytes"
