#!/usr/bin/env bash
# Measures the speed goals side by side with their peers, in one run, on one generated GIF of
# full 255-byte raster sub-blocks (1000 MB unless a size is given), its listing and its script.
# Each figure is the best of REPEAT runs (default 3); each line gives our time and peak memory,
# the peer's, their ratio and the goal. Works in a temporary folder under $TMPDIR.
#
# usage: bench/ratio_bench.sh [build-dir [size-MB]]     e.g. bench/ratio_bench.sh build 100
#
# The raster is valid LZW (a Clear code before every 254 nine-bit literals), so the decoders
# that round-trip the file do all their work.
set -euo pipefail

build=$(realpath "${1:-build}")
mb=${2:-1000}
repeat=${REPEAT:-3}
quessa=$build/inspector/quessa
vornik=$build/builder/vornik
vornik16=$build/builder/vornik16
gif2vornik=$build/decompiler/gif2vornik
for p in "$quessa" "$vornik" "$vornik16" "$gif2vornik"; do
  [[ -x $p ]] || { echo "build first: $p not found" >&2; exit 1; }
done
for p in xxd python3 /usr/bin/time; do
  command -v "$p" > /dev/null || { echo "$p is needed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ratio_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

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

# The script, and the hex of its raster lines alone for xxd -r -p.
"$gif2vornik" -16 big.gif big.script
grep -E '^[0-9A-F]{2} ' big.script > raster.hex || true
cat big.gif big.script raster.hex > /dev/null  # into the page cache

size_of() { stat -c %s "$1" | awk '{ printf "%.0f MB", $1 / 1e6 }'; }
echo "GIF $(size_of big.gif), script $(size_of big.script), raster hex $(size_of raster.hex);" \
  "best of $repeat runs; peak is the named program's maximum resident set"

# best LABEL COMMAND: runs the shell command REPEAT times; sets $secs (best wall time) and
# $peak (its peak KiB, which the command writes with /usr/bin/time -o mem.txt).
now() { date +%s.%N; }
best() {
  secs="" peak=0
  for ((i = 0; i < repeat; i++)); do
    rm -f out.gif out.txt mem.txt
    local t0 t1
    t0=$(now)
    bash -c "$1" > /dev/null 2>&1 || true
    t1=$(now)
    local s kb
    s=$(echo "$t1 - $t0" | bc -l)
    kb=$(tail -n 1 mem.txt 2> /dev/null || echo 0)
    if [[ -z $secs ]] || (($(echo "$s < $secs" | bc -l))); then secs=$s; fi
    ((kb > peak)) && peak=$kb
  done
  rm -f out.gif out.txt
}
T='/usr/bin/time -f %M -o mem.txt'

# figure LABEL OURS PEER-LABEL PEER GOAL: one line with both sides and the ratio.
declare -A peer_secs peer_peak
figure() {
  local label=$1 ours=$2 peer_label=$3 peer=$4 goal=$5
  if [[ -z ${peer_secs[$peer_label]:-} ]]; then
    best "$peer"
    peer_secs[$peer_label]=$secs peer_peak[$peer_label]=$peak
  fi
  best "$ours"
  local ratio verdict
  ratio=$(echo "$secs / ${peer_secs[$peer_label]}" | bc -l)
  verdict=$(awk -v r="$ratio" -v g="$goal" -v kb="$peak" \
    'BEGIN { print (r <= g && kb < 4096) ? "met" : "NOT met" }')
  printf '%-34s %7.3f s %6.1f MB | %-24s %7.3f s %6.1f MB | %6.3f (goal <= %s) %s\n' \
    "$label" "$secs" "$(echo "$peak / 1024" | bc -l)" "$peer_label" "${peer_secs[$peer_label]}" \
    "$(echo "${peer_peak[$peer_label]} / 1024" | bc -l)" "$ratio" "$goal" "$verdict"
}
# floor LABEL COMMAND: a reference line, no goal.
floor() {
  best "$2"
  printf '%-34s %7.3f s %6.1f MB   (reference)\n' "$1" "$secs" "$(echo "$peak / 1024" | bc -l)"
}

xxd_pipe="$T xxd -p big.gif | cat"
xxd_file="$T xxd -p big.gif > out.txt"
figure "quessa -1 | cat" "$T $quessa -1 big.gif | cat" "xxd -p | cat" "$xxd_pipe" 0.12
figure "quessa | cat" "$T $quessa big.gif | cat" "xxd -p | cat" "$xxd_pipe" 0.15
figure "quessa -1 > file" "$T $quessa -1 big.gif > out.txt" "xxd -p > file" "$xxd_file" 0.2
figure "quessa > file" "$T $quessa big.gif > out.txt" "xxd -p > file" "$xxd_file" 0.2

xxd_r="$T xxd -r -p raster.hex out.gif"
figure "vornik script out.gif" "$T $vornik big.script out.gif" "xxd -r -p" "$xxd_r" 0.18
figure "vornik16 script out.gif" "$T $vornik16 big.script out.gif" "xxd -r -p" "$xxd_r" 0.18

cp_run="$T cp big.gif out.gif"
figure "quessa -a in out > /dev/null" "$T $quessa -a big.gif out.gif > /dev/null" "cp" "$cp_run" 1.1
figure "quessa -a in out | cat" "$T $quessa -a big.gif out.gif | cat" "cp" "$cp_run" 2.5

# The round trip: the builder reads its standard input as "-" where it can, else as
# /dev/stdin, else a temporary script.
probe=$'setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\nseteoi\n'
if printf '%s' "$probe" | "$vornik16" - probe.gif > /dev/null 2>&1; then
  ours="$gif2vornik -16 big.gif | $T $vornik16 - out.gif"
  label="gif2vornik -16 | vornik16 -"
elif printf '%s' "$probe" | "$vornik16" /dev/stdin probe.gif > /dev/null 2>&1; then
  ours="$gif2vornik -16 big.gif | $T $vornik16 /dev/stdin out.gif"
  label="gif2vornik -16 | vornik16 stdin"
else
  ours="$gif2vornik -16 big.gif out.txt && $T $vornik16 out.txt out.gif"
  label="gif2vornik -16 > f; vornik16 f"
fi
if command -v gifbuild > /dev/null; then
  figure "$label" "$ours" "gifbuild -d | gifbuild" "$T gifbuild -d big.gif | gifbuild > out.gif" 0.06
else
  floor "$label (no gifbuild installed)" "$ours"
fi

echo "-- what bounds them: the same bytes moved without formatting"
"$quessa" -1 big.gif > listing.txt 2> /dev/null || true
floor "cat listing | cat ($(size_of listing.txt))" "$T cat listing.txt | cat"
floor "cat listing > file" "$T cat listing.txt > out.txt"
rm -f listing.txt
floor "cat script > /dev/null" "$T cat big.script"
floor "gif2vornik -16 | cat" "$T $gif2vornik -16 big.gif | cat"
