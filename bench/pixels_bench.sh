#!/usr/bin/env bash
# Times pixel rows against giflib's text tool (gifbuild, Debian's giflib-tools) on the large
# GIFs of ../shared/bench/make_big.sh, in interleaved runs, and prints two ratios of medians:
#   1. vornik16 compiling the pixel script of the 4096 x 4096 noise frame, over gifbuild
#      compiling its own text of the same image (want <= 0.4);
#   2. gif2vornik --pixels of the 100 MB animation, over gifbuild -d of it (want <= 0.15);
# with the peak memory of each run, and that of gif2vornik --pixels of the noise frame (want
# <= 3 MB: an image too large to hold is decoded twice). Exit 1 when a goal is missed. A run
# that fails or does less than asked ends it with 1 and no figure: vornik16 must give the noise
# frame back byte for byte, gif2vornik write the script of a first run that rebuilds the
# animation, gifbuild the size of its first run.
# Usage: bench/pixels_bench.sh [build-dir] [big-dir] [pairs]
#   big-dir: where make_big.sh wrote its files (or BIG_DIR; made into a temporary folder when
#   neither is given).
set -euo pipefail
build=${1:-build}
big=${2:-${BIG_DIR:-}}
pairs=${3:-5}
vornik16="$build/builder/vornik16"
g2v="$build/decompiler/gif2vornik"
for p in "$vornik16" "$g2v"; do [ -x "$p" ] || { echo "build first: $p not found" >&2; exit 1; }; done
command -v gifbuild > /dev/null || { echo "gifbuild not found (Debian's giflib-tools)" >&2; exit 1; }
# shellcheck source=bench/checks.sh
source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$big" ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  sh "$here/../../shared/bench/make_big.sh" "$work/big" > /dev/null
  big=$work/big
fi
noise=$big/noise4096.gif anim=$big/big100.gif

seconds() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" |
            awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'; }
peak_mb() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%.1f", $1 / 1024 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# run NAME CHECK COMMAND...: times one run, appends its seconds to NAME.s and keeps its peak;
# the run must succeed and then CHECK too.
run() {
  local name=$1 check=$2 status=0
  shift 2
  /usr/bin/time -v "$@" 2> "$work/time" > /dev/null || status=$?
  ((status == 0)) || bench_fail "exit status $status, no figure: $*"
  eval "$check" || bench_fail "less than asked ($check does not hold), no figure: $*"
  seconds "$work/time" >> "$work/$name.s"
  peak_mb "$work/time" > "$work/$name.mb"
}
# first OUTPUT COMMAND...: an untimed run; prints the size of OUTPUT, which every run must give.
first() {
  local out=$1
  shift
  "$@" > /dev/null 2>&1 || bench_fail "exit status $?: $*"
  [[ -s $out ]] || bench_fail "nothing written: $*"
  stat -c %s "$out"
}

"$g2v" --pixels "$noise" "$work/noise.script" || bench_fail "exit status $?: gif2vornik --pixels"
grep -q '^setimagepixels' "$work/noise.script" || bench_fail "the noise frame is no pixel rows"
gifbuild -d "$noise" > "$work/noise.txt" || bench_fail "exit status $?: gifbuild -d"
built=$(first "$work/b.gif" sh -c 'gifbuild < "$1" > "$2"' sh "$work/noise.txt" "$work/b.gif")
for _ in $(seq "$pairs"); do
  run ours 'cmp -s "$noise" "$work/a.gif"' "$vornik16" "$work/noise.script" "$work/a.gif"
  run theirs 'size_is "$work/b.gif" $built' sh -c 'gifbuild < "$1" > "$2"' sh "$work/noise.txt" \
    "$work/b.gif"
done
script=$(first "$work/anim.script" "$g2v" --pixels "$anim" "$work/anim.script")
"$vornik16" "$work/anim.script" "$work/anim.gif" > /dev/null 2>&1 && cmp -s "$anim" "$work/anim.gif" ||
  bench_fail "the script of gif2vornik --pixels does not rebuild $anim"
grep -q '^setimagepixels' "$work/anim.script" || bench_fail "no image of $anim is pixel rows"
text=$(first "$work/anim.txt" sh -c 'gifbuild -d "$1" > "$2"' sh "$anim" "$work/anim.txt")
for _ in $(seq "$pairs"); do
  run ours_d 'size_is "$work/anim.script" $script' "$g2v" --pixels "$anim" "$work/anim.script"
  run theirs_d 'size_is "$work/anim.txt" $text' sh -c 'gifbuild -d "$1" > "$2"' sh "$anim" \
    "$work/anim.txt"
done

# The script of the noise frame again, for its peak memory.
noise_script=$(stat -c %s "$work/noise.script")
run noise_d 'size_is "$work/noise.script" $noise_script' "$g2v" --pixels "$noise" \
  "$work/noise.script"

result=0
report() {
  local what=$1 ours=$2 theirs=$3 want=$4
  local o t
  o=$(median < "$work/$ours.s") t=$(median < "$work/$theirs.s")
  awk -v w="$what" -v o="$o" -v t="$t" -v om="$(cat "$work/$ours.mb")" \
      -v tm="$(cat "$work/$theirs.mb")" -v want="$want" 'BEGIN {
    r = o / (t > 0 ? t : 0.001)
    printf "%s: %.3f s (peak %s MB) over %.3f s (peak %s MB) = ratio %.3f (want <= %s) %s\n",
           w, o, om, t, tm, r, want, r <= want ? "ok" : "MISSED"
    exit r <= want ? 0 : 1
  }' || result=1
}
echo "medians of $pairs interleaved pairs"
report "vornik16 noise4096 pixel script / gifbuild of its text" ours theirs 0.4
report "gif2vornik --pixels big100.gif / gifbuild -d" ours_d theirs_d 0.15
awk -v m="$(cat "$work/noise_d.mb")" 'BEGIN {
  printf "gif2vornik --pixels noise4096.gif: peak %s MB (want <= 3 MB) %s\n", m, m <= 3 ? "ok" : "MISSED"
  exit m <= 3 ? 0 : 1
}' || result=1
exit $result
