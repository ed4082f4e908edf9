#!/usr/bin/env bash
# Times quessa on a large GIF (both listing forms to /dev/null, and an -a copy) beside
# `xxd -p` and `cp` on the same file; prints input MB/s and peak memory.
# usage: bench/quessa_bench.sh [QUESSA [GIF]]   (default: build/inspector/quessa, a
# generated GIF of about 120 MB)
set -euo pipefail

quessa=$(realpath "${1:-build/inspector/quessa}")
gif2vornik=$(realpath "$(dirname "$quessa")/../decompiler/gif2vornik")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ $# -ge 2 ]]; then
  cp "$2" "$work/big.gif"
else
  # One image of 255-byte raster sub-blocks, a few extensions before it.
  python3 - "$work/big.gif" <<'PY'
import os, struct, sys
size = 120 * 1000 * 1000
with open(sys.argv[1], "wb") as f:
    f.write(b"GIF89a" + struct.pack("<HHBBB", 640, 480, 0xF7, 0, 0))
    f.write(bytes(range(256)) * 3)
    f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
    f.write(b"\x21\xf9\x04\x04\x0a\x00\x00\x00")
    f.write(b"\x21\xfe\x05bench\x00")
    f.write(b"\x2c" + struct.pack("<HHHHB", 0, 0, 640, 480, 0) + b"\x08")
    chunk = bytearray()
    data = os.urandom(255 * 4096)
    for i in range(4096):
        chunk += b"\xff" + data[i * 255:(i + 1) * 255]
    written = 0
    while written < size:
        f.write(chunk)
        written += len(chunk)
    f.write(b"\x00\x3b")
PY
fi

cd "$work"
bytes=$(stat -c %s big.gif)
cat big.gif > /dev/null  # into the page cache first
printf 'input: %s bytes (%.1f MB)\n\n' "$bytes" "$(echo "$bytes / 1000000" | bc -l)"
printf '%-28s %9s %10s %12s\n' "run" "seconds" "MB/s" "peak KiB"

# Listings go through a pipe: into /dev/null quessa would not format them at all.
measure() {
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o time.txt "$@" 2> /dev/null | cat > /dev/null || true
  read -r secs kib < time.txt
  printf '%-28s %9s %10.0f %12s\n' "$label" "$secs" \
    "$(echo "$bytes / 1000000 / ($secs + 0.0001)" | bc -l)" "$kib"
}

measure "quessa (normal form)" "$quessa" big.gif
measure "quessa -1 (single-line)" "$quessa" -1 big.gif
measure "quessa -a big.gif copy.gif" "$quessa" -a big.gif copy.gif
rm -f copy.gif
measure_quiet() {  # the same, the listing into /dev/null
  local label=$1
  shift
  /usr/bin/time -f '%e %M' -o time.txt "$@" > /dev/null 2> /dev/null || true
  read -r secs kib < time.txt
  printf '%-28s %9s %10.0f %12s\n' "$label" "$secs" \
    "$(echo "$bytes / 1000000 / ($secs + 0.0001)" | bc -l)" "$kib"
}
measure_quiet "quessa -a ... >/dev/null" "$quessa" -a big.gif copy.gif
[[ -x $gif2vornik ]] && measure "gif2vornik -16 (script)" "$gif2vornik" -16 big.gif
measure "xxd -p" xxd -p big.gif
rm -f copy.gif
measure "cp" cp big.gif copy.gif
