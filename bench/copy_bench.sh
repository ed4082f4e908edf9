#!/usr/bin/env bash
# Times quessa's copy beside its peers, as users run it: `quessa -af in out` with its listing
# discarded against `cp in out`, and with its listing into a pipe against the single-line
# listing alone into the same pipe; then, for the copy's share, the listing alone into the pipe
# against the single-line one, whose goal is the ratio of their bytes. Interleaved with the
# peer, the median of PAIRS pairs (default 5), outputs overwritten rather than deleted first
# (bench/pairs.sh). Each line gives both times and peak memories, their ratio and the goal,
# "met" only when the ratio is within it and quessa's peak is under 3 MB. A run that fails, or writes less than all of its output,
# ends the benchmark with 1 and no figure.
#
# usage: bench/copy_bench.sh [build-dir [GIF | folder]]   (default: build, the GIFs of
# $BIG_DIR or else /tmp/big, e.g. those ../shared/bench/make_big.sh writes)
set -euo pipefail

build=$(realpath "${1:-build}")
what=${2:-${BIG_DIR:-/tmp/big}}
quessa=$build/inspector/quessa
[[ -x $quessa ]] || { echo "build first: $quessa not found" >&2; exit 1; }
inputs=()
if [[ -d $what ]]; then
  for f in "$what"/*.gif; do [[ -f $f ]] && inputs+=("$(realpath "$f")"); done
elif [[ -f $what ]]; then
  inputs=("$(realpath "$what")")
fi
((${#inputs[@]})) || { echo "no GIFs in $what (sh ../shared/bench/make_big.sh $what makes them)" >&2; exit 1; }
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/copy_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# figure LABEL OURS PEER-LABEL PEER GOAL OURS-CHECK PEER-CHECK (see bench/pairs.sh).
figure() {
  local ratio verdict
  pair "$2" "$4" "$6" "${7:-}"
  ratio=$(echo "$ours_s / $peer_s" | bc -l)
  verdict=$(awk -v r="$ratio" -v g="$5" -v kb="$ours_kb" \
    'BEGIN { print (r <= g && kb < 3072) ? "met" : "NOT met" }')
  printf '%-30s %7.3f s %5.1f MB | %-24s %7.3f s %5.1f MB | %6.3f (goal <= %s) %s\n' "$1" \
    "$ours_s" "$(echo "$ours_kb / 1024" | bc -l)" "$3" "$peer_s" \
    "$(echo "$peer_kb / 1024" | bc -l)" "$ratio" "$5" "$verdict"
}

for input in "${inputs[@]}"; do
  ln -sfn "$input" big.gif
  bytes=$(stat -L -c %s big.gif)
  cat big.gif > /dev/null  # into the page cache
  printf '== %s: %s bytes; medians of %s interleaved pairs\n' "$(basename "$input")" "$bytes" "$pairs"
  # What each run must write: a copy as long as a first one that lists as many frames as the
  # input.
  frames() { "$quessa" --json "$1" | sed -n 's/.*"frames":\([0-9]*\),.*"trailer":true,"result":0}$/\1/p'; }
  "$quessa" -afq big.gif copy.ref > /dev/null 2>&1 || bench_fail "exit status $?: quessa -af $input"
  [[ -n $(frames big.gif) && $(frames big.gif) == "$(frames copy.ref)" ]] ||
    bench_fail "quessa -af $input copy.gif does not copy every frame"
  copy_check="size_is out.gif $(stat -c %s copy.ref)"
  figure "quessa -af in out > /dev/null" "$T $quessa -af big.gif out.gif > /dev/null" "cp in out" \
    "$T cp big.gif out.gif" 1.05 "$copy_check" "size_is out.gif $bytes"
  # Into a pipe the listing is formatted; its reader's output is discarded. A listing cut short
  # fails the run (its exit status, and cat's, are each checked).
  figure "quessa -af in out | cat" "$T $quessa -af big.gif out.gif | cat" "quessa -1 in | cat" \
    "$T $quessa -1 big.gif | cat" 1.1 "$copy_check"
  # The share of the copy: the listing alone into the pipe, whose goal is the ratio of the two
  # forms' bytes (a pipe moves each byte twice, its writer's copy and its reader's taking
  # turns, so that its time grows with them): the normal listing no dearer a byte than the
  # single-line one.
  normal=$("$quessa" big.gif 2> /dev/null | wc -c)
  single=$("$quessa" -1 big.gif 2> /dev/null | wc -c)
  printf '%-30s %s bytes | %-24s %s bytes\n' "quessa in" "$normal" "quessa -1 in" "$single"
  figure "quessa in | cat" "$T $quessa big.gif | cat" "quessa -1 in | cat" \
    "$T $quessa -1 big.gif | cat" "$(printf '%.3f' "$(echo "$normal / $single" | bc -l)")" ""
done
