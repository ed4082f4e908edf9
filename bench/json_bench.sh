#!/usr/bin/env bash
# Times `quessa --json` against the labelled listing of the same large animation, and against
# `exiftool -j -a` over every real-world corpus file in one process each; prints both ratios
# (median of interleaved pairs; below 1 means quessa --json is faster).
# usage: bench/json_bench.sh [QUESSA [BIG_GIF [CORPUS_DIR [PAIRS]]]]
#   defaults: build/inspector/quessa; big100.gif made by ../shared/bench/make_big.sh into
#   build/big/ when not there yet; ../shared/corpus/real; 7 pairs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-$here/build/inspector/quessa}")
big=${2:-}
corpus=${3:-$here/../shared/corpus/real}
pairs=${4:-7}

if [[ -z $big ]]; then
  big=$here/build/big/big100.gif
  if [[ ! -f $big ]]; then
    echo "making $big with ../shared/bench/make_big.sh (a minute or two)"
    sh "$here/../shared/bench/make_big.sh" "$here/build/big" > /dev/null
  fi
fi

# Seconds of one run, output through a pipe: into /dev/null quessa would not format a listing.
seconds() {
  local start=$EPOCHREALTIME
  "$@" 2> /dev/null | cat > /dev/null || true
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Interleaved pairs: run A, run B, A, B, ...; prints "median_a median_b median_of_b_over_a".
compare() {
  local -n a=$1 b=$2
  local ta tb ratios="" as="" bs=""
  for ((i = 0; i < pairs; i++)); do
    ta=$(seconds "${a[@]}")
    tb=$(seconds "${b[@]}")
    as+="$ta"$'\n'
    bs+="$tb"$'\n'
    ratios+=$(echo "$tb / $ta" | bc -l)$'\n'
  done
  echo "$(printf '%s' "$as" | median) $(printf '%s' "$bs" | median) $(printf '%s' "$ratios" | median)"
}

cat "$big" > /dev/null  # into the page cache first
printf 'big file: %s (%s bytes), %s pairs each\n\n' "$big" "$(stat -c %s "$big")" "$pairs"

labelled=("$quessa" "$big")
json=("$quessa" --json "$big")
read -r t_labelled t_json ratio < <(compare labelled json)
printf '%-44s %9.4f s\n' "quessa (labelled listing)" "$t_labelled"
printf '%-44s %9.4f s\n' "quessa --json" "$t_json"
printf 'ratio 1: quessa --json / labelled listing    %9.3f   (at most 1)\n\n' "$ratio"

if [[ ! -d $corpus ]]; then
  echo "ratio 2: absent: no corpus folder at $corpus"
  exit 0
fi
if ! command -v exiftool > /dev/null; then
  echo "ratio 2: absent: exiftool is not installed (Debian package libimage-exiftool-perl)"
  exit 0
fi
mapfile -t files < <(find "$corpus" -maxdepth 1 -type f | sort)
cat "${files[@]}" > /dev/null
exif=(exiftool -j -a "${files[@]}")
json_all=("$quessa" --json "${files[@]}")
read -r t_exif t_json_all ratio < <(compare exif json_all)
printf '%-44s %9.4f s\n' "exiftool -j -a (${#files[@]} files)" "$t_exif"
printf '%-44s %9.4f s\n' "quessa --json (${#files[@]} files)" "$t_json_all"
printf 'ratio 2: quessa --json / exiftool -j -a      %9.3f   (at most 0.05)\n' "$ratio"
