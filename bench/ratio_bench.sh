#!/usr/bin/env bash
# Measures the speed goals side by side with their peers, in one run, each figure as users
# run: our command and the peer's interleaved, the median of PAIRS pairs (default 5), outputs
# overwritten rather than deleted first (bench/pairs.sh). Each line gives our time and peak
# memory, the peer's, their ratio and the goal. Works in a temporary folder under $TMPDIR.
# A run that fails, or writes less than the whole of its output (a listing of another length,
# a GIF of another size), ends the benchmark with 1 and no figure.
#
# usage: bench/ratio_bench.sh [build-dir [size-MB | folder]]
#   bench/ratio_bench.sh build 100         a generated GIF of 100 MB (default 1000) of full
#                                          255-byte raster sub-blocks, its listing and script
#   bench/ratio_bench.sh build big         each GIF of the folder big, e.g. the files that
#                                          ../shared/bench/make_big.sh writes (or BIG_DIR=...)
#
# The generated raster is valid LZW (a Clear code before every 254 nine-bit literals), so the
# decoders that round-trip the file do all their work.
set -euo pipefail

build=$(realpath "${1:-build}")
what=${2:-${BIG_DIR:-1000}}
quessa=$build/inspector/quessa
vornik=$build/builder/vornik
vornik16=$build/builder/vornik16
gif2vornik=$build/decompiler/gif2vornik
for p in "$quessa" "$vornik" "$vornik16" "$gif2vornik"; do
  [[ -x $p ]] || { echo "build first: $p not found" >&2; exit 1; }
done
for p in xxd python3; do
  command -v "$p" > /dev/null || { echo "$p is needed" >&2; exit 1; }
done
inputs=()
if [[ -d $what ]]; then
  for f in "$what"/*.gif; do [[ -f $f ]] && inputs+=("$(realpath "$f")"); done
  ((${#inputs[@]})) || { echo "no GIFs in $what (sh ../shared/bench/make_big.sh $what makes them)" >&2; exit 1; }
fi
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/ratio_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

if ((${#inputs[@]} == 0)); then
mb=$what
python3 - big.gif "$mb" <<'PY'
import random, struct, sys
out, mb = sys.argv[1], float(sys.argv[2])
CLEAR, RUN = 256, 254
rng = random.Random(7)
def group():  # 8 runs of a Clear code and 254 literals, 9 bits each: 2295 bytes
    acc = nbits = 0
    b = bytearray()
    for _ in range(8):
        for code in [CLEAR] + [rng.randrange(256) for _ in range(RUN)]:
            acc |= code << nbits
            nbits += 9
            while nbits >= 8:
                b.append(acc & 0xFF)
                acc >>= 8
                nbits -= 8
    return bytes(b)
per_row = 16  # groups per image row
width = per_row * 8 * RUN
groups = max(per_row, int(mb * 1e6 / 2295) // per_row * per_row)
height = groups // per_row
chunk = bytearray()  # 64 groups, each nine full sub-blocks
for _ in range(64):
    g = group()
    for i in range(0, len(g), 255):
        chunk += b"\xff" + g[i:i + 255]
per_group = len(chunk) // 64
with open(out, "wb") as f:
    f.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0))
    f.write(bytes(rng.randrange(256) for _ in range(768)))
    f.write(b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08")
    left = groups
    while left >= 64:
        f.write(chunk)
        left -= 64
    f.write(chunk[:left * per_group])
    f.write(b"\x02\x01\x01\x00\x3b")  # End of Information, Block Terminator, Trailer
PY
inputs=("$work/big.gif")
fi

size_of() { stat -L -c %s "$1" | awk '{ printf "%.0f MB", $1 / 1e6 }'; }

# figure LABEL OURS PEER-LABEL PEER GOAL OURS-CHECK PEER-CHECK: one line with both sides and
# the ratio; each run must pass its check (bench/pairs.sh).
figure() {
  local label=$1 ours=$2 peer_label=$3 peer=$4 goal=$5 ratio verdict
  pair "$ours" "$peer" "$6" "$7"
  ratio=$(echo "$ours_s / $peer_s" | bc -l)
  verdict=$(awk -v r="$ratio" -v g="$goal" -v kb="$ours_kb" \
    'BEGIN { print (r <= g && kb < 4096) ? "met" : "NOT met" }')
  printf '%-34s %7.3f s %6.1f MB | %-24s %7.3f s %6.1f MB | %6.3f (goal <= %s) %s\n' \
    "$label" "$ours_s" "$(echo "$ours_kb / 1024" | bc -l)" "$peer_label" "$peer_s" \
    "$(echo "$peer_kb / 1024" | bc -l)" "$ratio" "$goal" "$verdict"
}
# floor LABEL COMMAND: a reference line, no goal: the median of as many runs.
floor() {
  local -a times=()
  local i kb=0
  timed "$2"
  for ((i = 0; i < pairs; i++)); do
    timed "$2"
    times+=("$run_s")
    ((run_kb <= kb)) || kb=$run_kb
  done
  printf '%-34s %7.3f s %6.1f MB   (reference)\n' "$1" "$(median_of "${times[@]}")" \
    "$(echo "$kb / 1024" | bc -l)"
}

# The round trip: the builder reads its standard input as "-" where it can, else as
# /dev/stdin, else a temporary script.
probe=$'setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\nseteoi\n'
if printf '%s' "$probe" | "$vornik16" - probe.gif > /dev/null 2>&1; then
  round_trip="$gif2vornik -16 big.gif | $T $vornik16 - out.gif"
  round_label="gif2vornik -16 | vornik16 -"
elif printf '%s' "$probe" | "$vornik16" /dev/stdin probe.gif > /dev/null 2>&1; then
  round_trip="$gif2vornik -16 big.gif | $T $vornik16 /dev/stdin out.gif"
  round_label="gif2vornik -16 | vornik16 stdin"
else
  round_trip="$gif2vornik -16 big.gif out.txt && $T $vornik16 out.txt out.gif"
  round_label="gif2vornik -16 > f; vornik16 f"
fi

for input in "${inputs[@]}"; do
  [[ $input == "$work/big.gif" ]] || ln -sfn "$input" big.gif
  # The script, and the hex of its raster lines alone for xxd -r -p.
  "$gif2vornik" -16 big.gif big.script || bench_fail "exit status $?: gif2vornik -16 $input"
  [[ $(tail -n 1 big.script) == seteoi ]] || bench_fail "gif2vornik -16 $input: no whole script"
  grep -E '^[0-9A-F]{2} ' big.script > raster.hex || true
  cat big.gif big.script raster.hex > /dev/null  # into the page cache
  echo "== $(basename "$input"): GIF $(size_of big.gif), script $(size_of big.script)," \
    "raster hex $(size_of raster.hex); medians of $pairs interleaved pairs;" \
    "peak is the named program's maximum resident set"

  # What each run must write: listings as long as a first run's that ends at the end of the
  # file, xxd's 60 digits a line, the bytes of the raster lines, the file itself from its
  # script, copies and builds of the size of a first one that lists the same frames.
  bytes=$(stat -L -c %s big.gif)
  xxd_bytes=$((2 * bytes + (bytes + 29) / 30))
  for form in -1 ""; do
    output_of "$quessa $form big.gif"
    [[ $out_last == 'EOI/EOF encountered.' ]] ||
      bench_fail "quessa $form big.gif does not list the file to its end: $out_last"
    if [[ -n $form ]]; then single_bytes=$out_bytes; else normal_bytes=$out_bytes; fi
  done
  frames() { "$quessa" --json "$1" | sed -n 's/.*"frames":\([0-9]*\),.*"trailer":true,"result":0}$/\1/p'; }
  frames=$(frames big.gif)
  [[ -n $frames ]] || bench_fail "quessa --json big.gif lists no whole file"
  # made COMMAND OUTPUT: a first run of a command that writes a GIF; the size its runs must give
  # (a failure ends the benchmark: set -e takes the failed substitution).
  made() {
    bash -o pipefail -c "$1" > /dev/null 2>&1 || bench_fail "exit status $?: $1"
    [[ $(frames "$2") == "$frames" ]] || bench_fail "$1: not the $frames frames of big.gif"
    stat -c %s "$2"
  }

  xxd_pipe="$T xxd -p big.gif | wc -c > peer.n"
  xxd_file="$T xxd -p big.gif > out.txt"
  figure "quessa -1 | wc -c" "$T $quessa -1 big.gif | wc -c > ours.n" "xxd -p | wc -c" \
    "$xxd_pipe" 0.12 "count_is ours.n $single_bytes" "count_is peer.n $xxd_bytes"
  figure "quessa | wc -c" "$T $quessa big.gif | wc -c > ours.n" "xxd -p | wc -c" "$xxd_pipe" \
    0.15 "count_is ours.n $normal_bytes" "count_is peer.n $xxd_bytes"
  figure "quessa -1 > file" "$T $quessa -1 big.gif > out.txt" "xxd -p > file" "$xxd_file" 0.2 \
    "size_is out.txt $single_bytes" "size_is out.txt $xxd_bytes"
  figure "quessa > file" "$T $quessa big.gif > out.txt" "xxd -p > file" "$xxd_file" 0.2 \
    "size_is out.txt $normal_bytes" "size_is out.txt $xxd_bytes"

  xxd_r="$T xxd -r -p raster.hex out.bin"  # not out.gif: raw bytes are no GIF to write over
  rm -f out.bin  # xxd -r writes into a file without truncating it: a larger one keeps its tail
  raster_check="size_is out.bin $(($(tr -cd 0-9A-F < raster.hex | wc -c) / 2))"
  built=$(made "$vornik big.script out.gif" out.gif)
  figure "vornik script out.gif" "$T $vornik big.script out.gif" "xxd -r -p" "$xxd_r" 0.18 \
    "size_is out.gif $built" "$raster_check"
  figure "vornik16 script out.gif" "$T $vornik16 big.script out.gif" "xxd -r -p" "$xxd_r" 0.18 \
    "cmp -s out.gif big.gif" "$raster_check"

  cp_run="$T cp big.gif out.gif"
  copied=$(made "$quessa -af big.gif out.gif" out.gif)
  figure "quessa -af in out > /dev/null" "$T $quessa -af big.gif out.gif > /dev/null" "cp" \
    "$cp_run" 1.25 "size_is out.gif $copied" "size_is out.gif $bytes"
  figure "quessa -af in out | wc -c" "$T $quessa -af big.gif out.gif | wc -c > /dev/null" "cp" \
    "$cp_run" 2.5 "size_is out.gif $copied" "size_is out.gif $bytes"

  if command -v gifbuild > /dev/null; then
    rebuilt=$(made "gifbuild -d big.gif | gifbuild > out.gif" out.gif)
    figure "$round_label" "$round_trip" "gifbuild -d | gifbuild" \
      "$T gifbuild -d big.gif | gifbuild > out.gif" 0.06 "cmp -s out.gif big.gif" \
      "size_is out.gif $rebuilt"
  else
    floor "$round_label (no gifbuild installed)" "$round_trip"
  fi

  echo "-- what bounds them: the same bytes moved without formatting"
  "$quessa" -1 big.gif > listing.txt 2> /dev/null || bench_fail "exit status $?: quessa -1 big.gif"
  floor "cat listing | cat ($(size_of listing.txt))" "$T cat listing.txt | cat"
  floor "cat listing > file" "$T cat listing.txt > out.txt"
  floor "cat script > /dev/null" "$T cat big.script"
  floor "gif2vornik -16 | cat" "$T $gif2vornik -16 big.gif | cat"
done
