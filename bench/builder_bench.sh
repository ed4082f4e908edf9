#!/usr/bin/env bash
# Times the builder on generated scripts: one million statement lines, and 100 MB of raster
# data in full sub-block lines, compared with xxd -r -p on the same hex lines.
# Usage: bench/builder_bench.sh [build-dir] [raster-MB]
set -euo pipefail
build=${1:-build}
mb=${2:-100}
vornik="$build/builder/vornik"
[ -x "$vornik" ] || { echo "build first: $vornik not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
seconds() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" |
            awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'; }

header='setdocumentheader = GIF89a
setlogicalscreendescriptor = 640 480 7 0 7 0 0 0'

echo "== statement lines"
for lines in 100000 1000000; do
  awk -v n="$lines" -v h="$header" 'BEGIN {
    print h
    for (i = 0; i < n; i++) {
      if (i % 2) printf "setgraphiccontrolblock = 1 0 2 %d 5\n", i % 1000
      else printf "setcomment = frame %d\n", i
    }
    print "seteoi"
  }' > "$work/lines.script"
  /usr/bin/time -v "$vornik" "$work/lines.script" "$work/lines.gif" > /dev/null 2> "$work/time"
  s=$(seconds "$work/time")
  awk -v n="$lines" -v s="$s" -v kb="$(peak_kb "$work/time")" \
    'BEGIN { printf "%8d lines: %.2f s, %.0f lines/s, peak %.1f MB\n", n, s, n / (s > 0 ? s : 0.001), kb / 1024 }'
done

echo "== raster sub-block lines ($mb MB of raster data)"
blocks=$(( mb * 1000000 / 255 ))
awk -v n="$blocks" 'BEGIN {
  srand(7)
  line = "FF"
  for (i = 0; i < 255; i++) line = line sprintf(" %02X", int(rand() * 256))
  for (i = 0; i < n; i++) print line
}' > "$work/raster.hex"
{ echo "$header" | sed 's/ 7 0 7 0 0 0$/ 7 0 7 0 0 0/'; echo "setimagedescriptor = 0 0 640 480 0 0 0 0 8"
  cat "$work/raster.hex"; echo endset; echo seteoi; } > "$work/raster.script"
script_mb=$(stat -c %s "$work/raster.script" | awk '{ printf "%.1f", $1 / 1e6 }')
/usr/bin/time -v "$vornik" "$work/raster.script" "$work/raster.gif" > /dev/null 2> "$work/time"
vs=$(seconds "$work/time"); vkb=$(peak_kb "$work/time")
/usr/bin/time -v xxd -r -p "$work/raster.hex" "$work/raster.bin" 2> "$work/time"
xs=$(seconds "$work/time")
awk -v smb="$script_mb" -v mb="$mb" -v vs="$vs" -v xs="$xs" -v kb="$vkb" 'BEGIN {
  vs = vs > 0 ? vs : 0.001; xs = xs > 0 ? xs : 0.001
  printf "vornik:   %.2f s, %.0f MB script/s, %.0f MB raster/s, peak %.1f MB\n", vs, smb / vs, mb / vs, kb / 1024
  printf "xxd -r -p: %.2f s, %.0f MB raster/s\n", xs, mb / xs
  printf "vornik is %.1f times as fast as xxd -r -p\n", xs / vs
}'
