#!/usr/bin/env bash
# Times quessa's frames as shown, as users run them (bench/pairs.sh: interleaved with the peer,
# the median of PAIRS pairs, default 5, outputs overwritten), on the animated large GIFs of
# ../shared/bench/make_big.sh:
#   raw   every frame composited into the raw RGBA stream, `quessa --frames - FILE > /dev/null`,
#         against a full decode by `ffmpeg -i FILE -f null -` (goal: at most 0.5);
#   png   every frame a PNG file, `quessa -f --frames q/frame-%03d.png FILE`, against the faster
#         of `ffmpeg -i FILE frame-%03d.png` and `convert FILE -coalesce frame-%03d.png`, all
#         three at zlib level 1 with rows unfiltered (ffmpeg -compression_level 1, whose rows
#         are unfiltered by default; convert -quality 10) (goal: at most 0.5);
#   sheet `quessa -f --sheet sheet.png FILE` alone, for its time and memory.
# Each line gives quessa's peak memory (its largest of the runs) against 3 x canvas + 4 MiB (the
# goal, of every quessa run), and the user + system seconds of one more run of each, since the
# peers may decode and encode on several cores at once. A peer that is not installed, or that
# cannot read the file here (convert within its resource policy), is skipped with a line.
# Exit 1 when a goal is missed, or when a run fails or writes fewer frames or bytes than asked.
# usage: bench/frames_bench.sh [QUESSA [folder]]   (defaults: build/inspector/quessa; $BIG_DIR,
# else ../shared/bench/big, made there by make_big.sh when the files are missing)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
dir=${2:-${BIG_DIR:-$here/../shared/bench/big}}
files=(anim300.gif big100.gif)
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
big_files "$dir" "${files[@]}"
dir=$(realpath "$dir")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p q ff im

have_ffmpeg=false have_convert=false
if command -v ffmpeg > /dev/null; then
  have_ffmpeg=true
else
  echo "skipped: ffmpeg is not installed (Debian: apt-get install --no-install-recommends ffmpeg)"
fi
if command -v convert > /dev/null; then
  have_convert=true
else
  echo "skipped: convert is not installed (Debian's imagemagick)"
fi

# cpu COMMAND: the user + system seconds of one run of it, untimed by the pairs.
cpu() {
  bash -o pipefail -c "/usr/bin/time -f '%U %S' -o cpu.txt $1" > /dev/null 2>&1 ||
    bench_fail "exit status $?: $1"
  awk '{ printf "%.2f", $1 + $2 }' cpu.txt
}
# fresh FOLDER COUNT: COUNT PNG files in FOLDER, every one written since the stamp, which each
# PNG run touches first (`. ./stamp.sh`) with a time 10 ms before its own: the clock of file
# times moves in ticks of a few milliseconds, and the run before wrote its files long before.
fresh() { [[ $(find "$1" -name '*.png' -newer stamp | wc -l) -eq $2 ]]; }
# shellcheck disable=SC2016  # for the runs' shells
printf '%s\n' 't=$(($(date +%s%N) - 10000000)); touch -d "@${t:0:-9}.${t: -9}" stamp' > stamp.sh

printf 'medians of %s interleaved pairs; peak KiB of quessa against 3 x canvas + 4 MiB\n' "$pairs"
printf '%-11s %-6s %8s %8s %-7s %8s %6s %7s %8s %8s   %s\n' file what "quessa s" "peer s" peer \
  ratio "q cpu" "p cpu" "peak KiB" "goal KiB" verdict
result=0
# line FILE WHAT PEER-NAME PEER-CPU OURS-CPU: one line of figures from the last pair, and its verdict.
line() {
  local ratio=- verdict=ok
  if [[ $3 != - ]]; then
    ratio=$(printf '%.3f' "$(echo "$ours_s / ($peer_s + 0.000001)" | bc -l)")
    (($(echo "$ratio > 0.5" | bc -l))) && verdict="over the goal"
  fi
  if ((ours_kb > goal_kb)); then
    verdict="over the goal"
  fi
  [[ $verdict == ok ]] || result=1
  printf '%-11s %-6s %8.3f %8s %-7s %8s %6s %7s %8d %8d   %s\n' "$1" "$2" "$ours_s" \
    "$([[ $3 == - ]] && echo - || printf '%.3f' "$peer_s")" "$3" "$ratio" "$5" "$4" \
    "$ours_kb" "$goal_kb" "$verdict"
}

for f in "${files[@]}"; do
  gif=$dir/$f
  read -r width height < <(od -An -tu2 -j6 -N4 "$gif")
  goal_kb=$(((3 * width * height * 4 + 4 * 1048576) / 1024))
  frames=$("$quessa" --json "$gif" | sed -n 's/.*"summary":true.*"frames":\([0-9]*\),.*/\1/p')
  [[ $frames =~ ^[0-9]+$ && $frames -gt 0 ]] || bench_fail "quessa --json finds no frame in $gif"
  # The raw stream holds every frame, whole.
  output_of "$quessa --frames - '$gif'"
  ((out_bytes == frames * width * height * 4)) ||
    bench_fail "quessa --frames - $gif writes $out_bytes bytes, not $frames frames of $width x $height"

  ours="$T $quessa --frames - '$gif' > /dev/null"
  if $have_ffmpeg; then
    peer="$T ffmpeg -v error -i '$gif' -f null -"
    pair "$ours" "$peer"
    line "$f" raw ffmpeg "$(cpu "ffmpeg -v error -i '$gif' -f null -")" \
      "$(cpu "$quessa --frames - '$gif' > /dev/null")"
  fi

  # Against each PNG peer that reads the file; the line is of the faster one's pair, the peak of
  # every quessa run.
  ours=". ./stamp.sh; $T $quessa -f --frames q/frame-%03d.png '$gif'"
  peers=()
  $have_ffmpeg && peers+=("ffmpeg|ff|ffmpeg -y -v error -i '$gif' -fps_mode passthrough -compression_level 1 ff/frame-%03d.png")
  if $have_convert; then
    # shellcheck source=/dev/null
    . ./stamp.sh
    status=0
    convert "$gif" -coalesce -quality 10 im/frame-%03d.png > /dev/null 2> convert.txt || status=$?
    if ((status == 0)) && fresh im "$frames"; then
      peers+=("convert|im|convert '$gif' -coalesce -quality 10 im/frame-%03d.png")
    else
      echo "skipped: convert fails on $f here (exit status $status: $(head -n 1 convert.txt)), no figure against it"
    fi
  fi
  best=- peak_kb=0 medians=""
  for p in ${peers[@]+"${peers[@]}"}; do
    IFS='|' read -r name folder command <<< "$p"
    pair "$ours" ". ./stamp.sh; $T $command" "fresh q $frames" "fresh $folder $frames"
    ((ours_kb <= peak_kb)) || peak_kb=$ours_kb
    medians+=$(printf ' %s %.3f s,' "$name" "$peer_s")
    if [[ $best == - ]] || (($(echo "$peer_s < $best_peer_s" | bc -l))); then
      best=$name best_ours_s=$ours_s best_peer_s=$peer_s best_command=$command
    fi
  done
  if [[ $best != - ]]; then
    ours_s=$best_ours_s peer_s=$best_peer_s ours_kb=$peak_kb
    line "$f" png "$best" "$(cpu "$best_command")" "$(cpu "$quessa -f --frames q/frame-%03d.png '$gif'")"
    echo "  (the PNG peers:${medians%,})"
  fi

  sheet="$T $quessa -f --sheet sheet.png '$gif'"
  mine=() ours_kb=0
  timed "$sheet"
  for ((i = 0; i < pairs; i++)); do ours_run "$sheet" "[[ -s sheet.png ]]"; done
  ours_s=$(median_of "${mine[@]}")
  line "$f" sheet - - "$(cpu "$quessa -f --sheet sheet.png '$gif'")"
done
exit $result
