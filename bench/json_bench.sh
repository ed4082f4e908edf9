#!/usr/bin/env bash
# Times `quessa --json` as users run it (bench/pairs.sh: interleaved with the peer, the median of
# PAIRS pairs, default 5) and prints both ratios of our time to the peer's in one run:
#   1. quessa --json of the 100 MB animation big100.gif against its labelled listing (goal: 1 at
#      most);
#   2. quessa --json of every real-world corpus file in one process against `exiftool -j -a` of
#      the same files in one process (goal: 0.05 at most); absent, with the reason, when exiftool
#      (Debian's libimage-exiftool-perl) or the corpus is not there.
# usage: bench/json_bench.sh [QUESSA [GIF | folder [CORPUS]]]   (defaults: build/inspector/quessa;
# big100.gif of $BIG_DIR, else of ../shared/bench/big, made there by make_big.sh when missing;
# ../shared/corpus/real)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
what=${2:-${BIG_DIR:-$here/../shared/bench/big}}
corpus=$(realpath -m "${3:-$here/../shared/corpus/real}")
if [[ -d $what || -z ${2:-} && ! -e $what ]]; then
  big=$what/big100.gif
  if [[ ! -f $big ]]; then
    echo "making the large GIFs in $what with ../shared/bench/make_big.sh" >&2
    sh "$here/../shared/bench/make_big.sh" "$what" > /dev/null
  fi
else
  big=$what
fi
big=$(realpath "$big")
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ratio() { echo "$ours_s / ($peer_s + 0.000001)" | bc -l; }

cat "$big" > /dev/null  # into the page cache first
printf '%s: %s bytes; medians of %s interleaved pairs\n' "$(basename "$big")" \
  "$(stat -c %s "$big")" "$pairs"
# Both through a pipe: into /dev/null quessa would not format the labelled listing at all.
pair "$T $quessa --json '$big' | cat > /dev/null" "$T $quessa '$big' | cat > /dev/null"
printf '  %-40s %8.4f s %8s KiB\n' "quessa --json | cat" "$ours_s" "$ours_kb"
printf '  %-40s %8.4f s %8s KiB\n' "quessa (labelled listing) | cat" "$peer_s" "$peer_kb"
printf 'ratio 1: quessa --json / labelled listing   %8.3f   (goal: at most 1)\n\n' "$(ratio)"

if [[ ! -d $corpus ]]; then
  echo "ratio 2: absent: no corpus folder at $corpus"
  exit 0
fi
if ! command -v exiftool > /dev/null; then
  echo "ratio 2: absent: exiftool is not installed (Debian's libimage-exiftool-perl)"
  exit 0
fi
files=$(find "$corpus" -maxdepth 1 -type f | sort | sed "s/'/'\\\\''/g; s/.*/'&'/" | tr '\n' ' ')
count=$(find "$corpus" -maxdepth 1 -type f | wc -l)
pair "$T $quessa --json $files | cat > /dev/null" "$T exiftool -j -a $files | cat > /dev/null"
printf '%s files of %s, each command one process; medians of %s interleaved pairs\n' "$count" \
  "$corpus" "$pairs"
printf '  %-40s %8.4f s %8s KiB\n' "quessa --json | cat" "$ours_s" "$ours_kb"
printf '  %-40s %8.4f s %8s KiB\n' "exiftool -j -a | cat" "$peer_s" "$peer_kb"
printf 'ratio 2: quessa --json / exiftool -j -a     %8.3f   (goal: at most 0.05)\n' "$(ratio)"
