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
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
if [[ -d $what || -z ${2:-} && ! -e $what ]]; then
  big_files "$what" big100.gif
  big=$what/big100.gif
else
  big=$what
fi
big=$(realpath "$big")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ratio() { echo "$ours_s / ($peer_s + 0.000001)" | bc -l; }

cat "$big" > /dev/null  # into the page cache first
printf '%s: %s bytes; medians of %s interleaved pairs\n' "$(basename "$big")" \
  "$(stat -c %s "$big")" "$pairs"
# Both through a pipe: into /dev/null quessa would not format the labelled listing at all. Each
# run must write the whole listing: as many bytes as a first run whose end shows it whole.
output_of "$quessa --json '$big'"
[[ $out_last == *'"summary":true,'*',"size":'"$(stat -c %s "$big")"','*',"result":0}' ]] ||
  bench_fail "quessa --json does not end with the summary of the whole file: $out_last"
json_bytes=$out_bytes
output_of "$quessa '$big'"
[[ $out_last == 'EOI/EOF encountered.' ]] ||
  bench_fail "the labelled listing does not end at the end of the file: $out_last"
pair "$T $quessa --json '$big' | wc -c > ours.n" "$T $quessa '$big' | wc -c > peer.n" \
  "count_is ours.n $json_bytes" "count_is peer.n $out_bytes"
printf '  %-40s %8.4f s %8s KiB\n' "quessa --json | wc -c" "$ours_s" "$ours_kb"
printf '  %-40s %8.4f s %8s KiB\n' "quessa (labelled listing) | wc -c" "$peer_s" "$peer_kb"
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
# A summary for each file from quessa and an object for each from exiftool, in every run.
output_of "$quessa --json $files | grep -c '\"summary\":true,'"
((out_last == count)) || bench_fail "quessa --json lists $out_last of the $count files"
output_of "$quessa --json $files"
json_bytes=$out_bytes
output_of "exiftool -j -a $files | grep -c '\"SourceFile\":'"
((out_last == count)) || bench_fail "exiftool -j -a gives $out_last of the $count files"
output_of "exiftool -j -a $files"
pair "$T $quessa --json $files | wc -c > ours.n" "$T exiftool -j -a $files | wc -c > peer.n" \
  "count_is ours.n $json_bytes" "count_is peer.n $out_bytes"
printf '%s files of %s, each command one process; medians of %s interleaved pairs\n' "$count" \
  "$corpus" "$pairs"
printf '  %-40s %8.4f s %8s KiB\n' "quessa --json | wc -c" "$ours_s" "$ours_kb"
printf '  %-40s %8.4f s %8s KiB\n' "exiftool -j -a | wc -c" "$peer_s" "$peer_kb"
printf 'ratio 2: quessa --json / exiftool -j -a     %8.3f   (goal: at most 0.05)\n' "$(ratio)"
