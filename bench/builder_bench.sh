#!/usr/bin/env bash
# Times the builder on generated scripts: one million statement lines, and 100 MB of raster
# data in full sub-block lines, compared with xxd -r -p on the same hex lines. Each figure is
# the median of PAIRS runs (default 5), the raster runs interleaved with xxd's, outputs
# overwritten rather than deleted first (bench/pairs.sh). A run that fails, or writes a GIF or
# raster of another size than a first one whose listing holds every block asked for, ends the
# benchmark with 1 and no figure.
# Usage: bench/builder_bench.sh [build-dir] [raster-MB]
set -euo pipefail
build=$(realpath "${1:-build}")
mb=${2:-100}
vornik="$build/builder/vornik"
quessa="$build/inspector/quessa"
for p in "$vornik" "$quessa"; do [ -x "$p" ] || { echo "build first: $p not found" >&2; exit 1; }; done
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# built SCRIPT GIF WANT...: builds GIF once; each WANT, "N TEXT", is a count of the JSON listing's
# lines that hold TEXT. Prints the GIF's size, which every timed run must give.
built() {
  local script=$1 gif=$2 want n text
  shift 2
  "$vornik" "$script" "$gif" > /dev/null 2>&1 || bench_fail "exit status $?: vornik $script"
  for want in "$@" '1 "trailer":true,"result":0}'; do
    n=${want%% *} text=${want#* }
    (($("$quessa" --json "$gif" | grep -cF -- "$text") == n)) ||
      bench_fail "vornik $script: not $n blocks with $text"
  done
  stat -c %s "$gif"
}

header='setdocumentheader = GIF89a
setlogicalscreendescriptor = 640 480 7 0 7 0 0 0'

echo "== statement lines (medians of $pairs runs)"
for lines in 100000 1000000; do
  awk -v n="$lines" -v h="$header" 'BEGIN {
    print h
    for (i = 0; i < n; i++) {
      if (i % 2) printf "setgraphiccontrolblock = 1 0 2 %d 5\n", i % 1000
      else printf "setcomment = frame %d\n", i
    }
    print "seteoi"
  }' > lines.script
  size=$(built lines.script lines.gif "$((lines / 2 + 1)) \"block\":\"comment\"" \
    "$((lines / 2)) \"block\":\"graphic_control\"")
  pair "$T $vornik lines.script lines.gif" "true" "size_is lines.gif $size"
  awk -v n="$lines" -v s="$ours_s" -v kb="$ours_kb" \
    'BEGIN { printf "%8d lines: %.2f s, %.0f lines/s, peak %.1f MB\n", n, s, n / (s > 0 ? s : 0.001), kb / 1024 }'
done

echo "== raster sub-block lines ($mb MB of raster data; medians of $pairs interleaved pairs)"
blocks=$((mb * 1000000 / 255))
awk -v n="$blocks" 'BEGIN {
  srand(7)
  line = "FF"
  for (i = 0; i < 255; i++) line = line sprintf(" %02X", int(rand() * 256))
  for (i = 0; i < n; i++) print line
}' > raster.hex
{ echo "$header"; echo "setimagedescriptor = 0 0 640 480 0 0 0 0 8"
  cat raster.hex; echo endset; echo seteoi; } > raster.script
script_mb=$(stat -c %s raster.script | awk '{ printf "%.1f", $1 / 1e6 }')
# The image and its image_data both give the raster's figures.
size=$(built raster.script raster.gif "2 \"data_length\":$((blocks * 255)),\"sub_blocks\":$blocks,")
pair "$T $vornik raster.script raster.gif" "$T xxd -r -p raster.hex raster.bin" \
  "size_is raster.gif $size" "size_is raster.bin $((blocks * 256))"
awk -v smb="$script_mb" -v mb="$mb" -v vs="$ours_s" -v xs="$peer_s" -v kb="$ours_kb" 'BEGIN {
  vs = vs > 0 ? vs : 0.001; xs = xs > 0 ? xs : 0.001
  printf "vornik:   %.2f s, %.0f MB script/s, %.0f MB raster/s, peak %.1f MB\n", vs, smb / vs, mb / vs, kb / 1024
  printf "xxd -r -p: %.2f s, %.0f MB raster/s\n", xs, mb / xs
  printf "ratio vornik / xxd -r -p: %.3f (vornik is %.1f times as fast)\n", vs / xs, xs / vs
}'
