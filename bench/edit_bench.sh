#!/usr/bin/env bash
# Times an edit in quessa's copy as users run it: a new delay for every frame and a new loop
# count (`quessa -qf --delay 7 --loop 3 --no-listing in out`) against `cp in out`, and against
# a GIF rewriter making the same edit (gifsicle --delay 7 --loopcount=3, where installed).
# Interleaved with the peer, the median of PAIRS pairs (default 5, bench/pairs.sh). Each line
# gives both times and peak memories, their ratio and the goal, "met" only when the ratio is
# within it and quessa's peak is within 1.5 MB of its peak on the small animation of examples/
# (what the program itself takes): the edit streams in constant memory. A run that fails, or writes
# less than the whole copy, ends the benchmark with 1 and no figure; the first copy is checked
# to hold every frame with the new delay and loop count.
#
# usage: bench/edit_bench.sh [build-dir [GIF]]   (default: build, $BIG_DIR/big100.gif or else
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

work=$(mktemp -d "${TMPDIR:-/tmp}/edit_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

peer_width=28  # of the peer labels below

ln -sfn "$input" big.gif
bytes=$(stat -L -c %s big.gif)
cat big.gif > /dev/null  # into the page cache
edit="--delay 7 --loop 3 --no-listing"
# The reference copy: every frame, each with delay 7, and the loop count 3.
# shellcheck disable=SC2086  # the edit is several words
"$quessa" -qf $edit big.gif copy.ref > /dev/null 2>&1 || bench_fail "exit status $?: quessa $edit"
summary() { "$quessa" --json "$1" | grep '"summary":true'; }
want=$(summary big.gif)
got=$(summary copy.ref)
frames() { sed -n 's/.*"frames":\([0-9]*\),.*/\1/p' <<< "$1"; }
[[ -n $(frames "$want") && $(frames "$want") == "$(frames "$got")" ]] ||
  bench_fail "the edited copy does not hold every frame of $input"
"$quessa" -1q copy.ref 2> /dev/null | awk '
  /^Graphic Control Extension found: / { n++; if ($8 != 7) bad = 1 }
  /^Netscape application extension/ { getline; if ($3 != "03" || $4 != "00") bad = 1; loop = 1 }
  END { exit (bad || !loop || n == 0) }' || bench_fail "the edited copy lacks the delay 7 or the loop count 3"
# What the same edit takes of a small animation: the program's own peak.
"$build/builder/vornik" "$here/../examples/animation.script" small.gif > /dev/null 2>&1 ||
  bench_fail "vornik examples/animation.script"
timed "$T $quessa -qf $edit small.gif out.gif"
small_kb=$run_kb
((small_kb > 0)) || bench_fail "no peak memory of quessa on small.gif"
printf '== %s: %s bytes; medians of %s interleaved pairs; %s KB on small.gif\n' \
  "$(basename "$input")" "$bytes" "$pairs" "$small_kb"
copy_check="size_is out.gif $(stat -c %s copy.ref)"
streamed_figure "quessa --delay --loop in out" "$T $quessa -qf $edit big.gif out.gif" "cp in out" \
  "$T cp big.gif out.gif" 1.25 "$copy_check" "size_is out.gif $bytes"
if command -v gifsicle > /dev/null; then
  gifsicle --delay 7 --loopcount=3 big.gif -o peer.ref 2> /dev/null ||
    bench_fail "exit status $?: gifsicle --delay 7 --loopcount=3"
  streamed_figure "quessa --delay --loop in out" "$T $quessa -qf $edit big.gif out.gif" \
    "gifsicle --delay --loopcount" "$T gifsicle --delay 7 --loopcount=3 big.gif -o peer.gif" 1.0 \
    "$copy_check" "size_is peer.gif $(stat -c %s peer.ref)"
else
  echo "gifsicle is not installed: no figure beside it"
fi
