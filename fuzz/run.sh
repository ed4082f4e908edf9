#!/usr/bin/env bash
# Builds the fuzz targets, seeds each from the shipped examples and sample GIFs, and runs it.
# Usage: fuzz/run.sh <target> <seconds> [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1 seconds=$2
shift 2
cmake --preset fuzz > /dev/null
cmake --build build-fuzz -j4 --target "$target" > /dev/null
corpus=build-fuzz/corpus/$target
seeds=build-fuzz/seeds/$target
mkdir -p "$corpus" "$seeds"
case $target in
  builder_fuzz)
    # The first byte picks the build and the delivery; the rest is the script.
    for s in examples/*.script fuzz/builder_seeds/*.script; do
      for b in 00 01 07; do
        { printf "\x$b"; cat "$s"; } > "$seeds/$(basename "$s").$b"
      done
    done
    set -- -dict=fuzz/builder.dict "$@" ;;
  *)
    # The leading bytes pick the options; the rest is a GIF.
    case $target in
      walk_fuzz) prefixes="0001 0101 3f01 3e00 0009 4101 c101" ;;  # forms, strips, copy, split, edits
      lzw_decoder_fuzz) prefixes="08000f0f 0801ffff 0203ffff 0300ffff" ;;  # code size, split, size
      lzw_encoder_fuzz) prefixes="060000000000 060800030201" ;;  # code size, policy
      json_fuzz) prefixes="00 01 09" ;;                       # with the checker, a split read
      compositor_fuzz) prefixes="00 01 02 05" ;;              # each profile, a split read
      html_fuzz) prefixes="00 01" ;;                          # a plain name, a hostile one
      *) prefixes="00 01 09 f0" ;;                            # the builder, a split read, rows
    esac
    for f in fuzz/gif_seeds/*.gif ../shared/samples/*.gif ../shared/corpus/real/*.gif; do
      [ -f "$f" ] || continue
      for p in $prefixes; do
        { printf "$(echo "$p" | sed 's/../\\x&/g')"; cat "$f"; } > "$seeds/$(basename "$f").$p"
      done
    done ;;
esac
exec "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -print_final_stats=1 "$@" "$corpus" "$seeds"
