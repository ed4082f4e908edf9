#!/usr/bin/env bash
# Times quessa --html, the page of one GIF, against what it is made of: the JSON listing
# (`quessa --json FILE`) plus the PNG encoding of the file's frames (`quessa -f --frames
# d/f-%03d.png FILE`), both run as users run them (bench/pairs.sh: interleaved, the median of
# PAIRS pairs, default 5, outputs overwritten). Goal: the page takes at most 2 x the two.
#   corpus  every real file of ../shared/corpus/real, one after another in one shell, each way;
#   FILE    each real file whose page takes more than 20 ms (below that, a process's start is
#           most of the time), and the large GIFs of ../shared/bench/make_big.sh, alone.
# Then the size of the page of each sample and each large GIF.
# Exit 1 when a goal is missed or a run fails.
# usage: bench/html_bench.sh [QUESSA [folder]]   (defaults: build/inspector/quessa; $BIG_DIR,
# else ../shared/bench/big, made there by make_big.sh when the files are missing)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
dir=${2:-${BIG_DIR:-$here/../shared/bench/big}}
files=(anim300.gif big100.gif noise4096.gif)
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
big_files "$dir" "${files[@]}"
dir=$(realpath "$dir")
corpus=$(realpath "$here/../shared/corpus/real")
samples=$(realpath "$here/../shared/samples")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p d c

# The corpus copied, so that nothing runs on the shared files themselves.
cp "$corpus"/*.gif c/
# A file whose canvas is over the compositing limit writes no PNG: that run says so and fails,
# as users see it; the page lists its frames without pictures.
page_of() { printf '%s --html %q > page.html' "$quessa" "$1"; }
parts_of() {
  printf '%s --json %q > /dev/null; %s -f --frames d/f-%%03d.png %q > /dev/null 2>&1 || true' \
    "$quessa" "$1" "$quessa" "$1"
}
printf '%s\n' "for f in c/*.gif; do $quessa --html \"\$f\" > page.html; done" > pages.sh
printf '%s\n' "for f in c/*.gif; do $quessa --json \"\$f\" > /dev/null" \
  "$quessa -f --frames d/f-%03d.png \"\$f\" > /dev/null 2>&1 || true; done" > parts.sh

printf 'medians of %s interleaved pairs: the page against --json + --frames to PNG (goal 2)\n' "$pairs"
printf '%-58s %9s %9s %7s %12s   %s\n' file "page s" "parts s" ratio "page bytes" verdict
result=0
line() {
  local ratio verdict=ok
  ratio=$(printf '%.3f' "$(echo "$ours_s / ($peer_s + 0.000001)" | bc -l)")
  (($(echo "$ratio > 2" | bc -l))) && verdict="over the goal" && result=1
  printf '%-58s %9.3f %9.3f %7s %12s   %s\n' "$1" "$ours_s" "$peer_s" "$ratio" "$2" "$verdict"
}

pair "bash pages.sh" "bash parts.sh"
line "corpus ($(find c -name '*.gif' | wc -l) files)" -

# The files of the corpus worth timing alone: those whose page takes more than 20 ms.
for f in c/*.gif; do
  timed "$(page_of "$f")"
  (($(echo "$run_s > 0.020" | bc -l))) || continue
  pair "$T $(page_of "$f")" "$(parts_of "$f")" "[[ -s page.html ]]"
  line "$(basename "$f")" "$(stat -c %s page.html)"
done
for f in "${files[@]}"; do
  pair "$T $(page_of "$dir/$f")" "$(parts_of "$dir/$f")" "[[ -s page.html ]]"
  line "$f" "$(stat -c %s page.html)"
  echo "  (peak $ours_kb KiB)"
done

echo "page sizes"
for f in "$samples"/*.gif "$dir"/*.gif; do
  cp "$f" sample.gif
  "$quessa" --html sample.gif > page.html || bench_fail "quessa --html $f"
  printf '  %-40s %10s bytes  %10s bytes of GIF\n' "$(basename "$f")" "$(stat -c %s page.html)" \
    "$(stat -c %s "$f")"
done
exit $result
