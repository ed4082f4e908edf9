#!/usr/bin/env bash
# Times quessa on large GIFs (both listing forms, and an -a copy) beside `xxd -p` and `cp` on
# the same file, as users run them: interleaved with the peer, the median of PAIRS pairs
# (default 5), outputs overwritten rather than deleted first (bench/pairs.sh). Prints input
# MB/s, peak memory and the ratio of our time to the peer's.
# usage: bench/quessa_bench.sh [QUESSA [GIF | folder]]   (default: build/inspector/quessa, the
# GIFs of $BIG_DIR, e.g. those ../shared/bench/make_big.sh writes, else a generated GIF of
# about 120 MB)
set -euo pipefail

quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
gif2vornik=$(realpath "$(dirname "$quessa")/../decompiler/gif2vornik")
what=${2:-${BIG_DIR:-}}
inputs=()
if [[ -d $what ]]; then
  for f in "$what"/*.gif; do [[ -f $f ]] && inputs+=("$(realpath "$f")"); done
elif [[ -n $what ]]; then
  inputs=("$(realpath "$what")")
fi
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ((${#inputs[@]} == 0)); then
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
  inputs=("$work/big.gif")
fi

cd "$work"
# line LABEL OURS PEER-LABEL PEER OURS-CHECK PEER-CHECK: our MB/s and peak, the peer's, and the
# ratio of the times; each run must pass its check (bench/pairs.sh).
line() {
  pair "$2" "$4" "$5" "$6"
  printf '%-30s %8.3f s %7.0f MB/s %8s KiB | %-12s %8.3f s %7.0f MB/s | %6.3f\n' "$1" \
    "$ours_s" "$(echo "$bytes / 1000000 / ($ours_s + 0.0001)" | bc -l)" "$ours_kb" "$3" \
    "$peer_s" "$(echo "$bytes / 1000000 / ($peer_s + 0.0001)" | bc -l)" \
    "$(echo "$ours_s / ($peer_s + 0.000001)" | bc -l)"
}
for input in "${inputs[@]}"; do
  [[ $input == "$work/big.gif" ]] || ln -sfn "$input" big.gif
  bytes=$(stat -L -c %s big.gif)
  cat big.gif > /dev/null  # into the page cache first
  printf '== %s: %s bytes (%.1f MB); medians of %s interleaved pairs\n' "$(basename "$input")" \
    "$bytes" "$(echo "$bytes / 1000000" | bc -l)" "$pairs"
  printf '%-30s %10s %12s %12s | %-12s %10s %12s | %6s\n' "run" "seconds" "MB/s" "peak" \
    "peer" "seconds" "MB/s" "ratio"
  # Listings go through a pipe: into /dev/null quessa would not format them at all. Each run
  # must write all its output: a listing as long as a first run's that ends at the end of the
  # file, xxd's 60 digits a line, a copy as long as a first one that lists the same frames.
  xxd="$T xxd -p big.gif | wc -c > peer.n"
  xxd_check="count_is peer.n $((2 * bytes + (bytes + 29) / 30))"
  for form in "" "-1"; do
    output_of "$quessa $form big.gif"
    [[ $out_last == 'EOI/EOF encountered.' ]] ||
      bench_fail "quessa $form big.gif does not list the file to its end: $out_last"
    line "quessa ${form:-(normal form)} | wc -c" "$T $quessa $form big.gif | wc -c > ours.n" \
      "xxd -p | wc -c" "$xxd" "count_is ours.n $out_bytes" "$xxd_check"
  done
  "$quessa" -af big.gif copy.ref > /dev/null 2>&1 || bench_fail "exit status $?: quessa -a big.gif"
  frames() { "$quessa" --json "$1" | sed -n 's/.*"frames":\([0-9]*\),.*"trailer":true,"result":0}$/\1/p'; }
  [[ -n $(frames big.gif) && $(frames big.gif) == "$(frames copy.ref)" ]] ||
    bench_fail "quessa -a big.gif copy.gif does not copy every frame"
  copy_check="size_is copy.gif $(stat -c %s copy.ref)"
  cp="$T cp big.gif copy.gif"
  line "quessa -af big.gif copy.gif" "$T $quessa -af big.gif copy.gif | wc -c > /dev/null" "cp" "$cp" \
    "$copy_check" "size_is copy.gif $bytes"
  line "quessa -af ... > /dev/null" "$T $quessa -af big.gif copy.gif > /dev/null" "cp" "$cp" \
    "$copy_check" "size_is copy.gif $bytes"
  if [[ -x $gif2vornik ]]; then
    output_of "$gif2vornik -16 big.gif"
    [[ $out_last == seteoi ]] || bench_fail "gif2vornik -16 big.gif does not end its script: $out_last"
    line "gif2vornik -16 | wc -c" "$T $gif2vornik -16 big.gif | wc -c > ours.n" "xxd -p | wc -c" \
      "$xxd" "count_is ours.n $out_bytes" "$xxd_check"
  fi
done
