#!/usr/bin/env bash
# gif2vornik --pixels over every sample and real-world GIF: each file that has a Header and a
# Logical Screen Descriptor must rebuild byte for byte, and at least 99 % of the images whose
# raster decodes cleanly must be written as pixel rows. Prints the share, and why the others
# were not.
# Usage: pixels_corpus.sh gif2vornik vornik vornik16 shared-dir
set -u
g2v=$1 vornik=$2 vornik16=$3 shared=$4
if [ ! -d "$shared/samples" ]; then
  echo "SKIP: no sample GIFs at $shared (the shared folder beside the repository)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=0 not_gif=0 exact=0 rows=0 status=0
: > "$work/why"
for f in "$shared"/samples/*.gif "$shared"/corpus/real/*.gif; do
  [ -f "$f" ] || continue
  files=$((files + 1))
  "$g2v" --pixels "$f" "$work/s" 2> "$work/err"
  rc=$?
  case $rc in
    0)
      build=$(sed -n '2s/.*build: \(vornik16\|vornik\) .*/\1/p' "$work/s")
      case $build in
        vornik16) b=$vornik16 ;;
        vornik) b=$vornik ;;
        *) echo "FAIL: no build named in the script of $f"; status=1; continue ;;
      esac
      if "$b" "$work/s" "$work/g" > /dev/null 2> "$work/built" && cmp -s "$f" "$work/g"; then
        exact=$((exact + 1))
      else
        echo "FAIL: not rebuilt exactly by $build: $f ($(tail -c 200 "$work/built" | tr '\n' ' '))"
        status=1
      fi
      rows=$((rows + $(grep -c '^setimagepixels = ' "$work/s")))
      grep '^setimagedescriptor = .*; as sub-blocks: ' "$work/s" |
        sed 's/.*; as sub-blocks: //' >> "$work/why" ;;
    3) not_gif=$((not_gif + 1)) ;;
    *) echo "FAIL: exit $rc for $f: $(head -c 300 "$work/err")"; status=1 ;;
  esac
done
# Images that decode cleanly but were kept as sub-blocks (pixels beyond the color table, which the
# builder refuses, among them): every reason but the decoding faults.
faults='a code its table does not hold|more pixels than the image has|fewer pixels than the image has|its raster does not decode cleanly|an LZW minimum code size outside 2 to 8|the file ends before its Block Terminator'
unclean=$(grep -cE "^($faults)\$" "$work/why")
clean_kept=$(grep -cvE "^($faults)\$" "$work/why")
clean=$((rows + clean_kept))
echo "files: $files, not GIFs: $not_gif, rebuilt exactly: $exact"
echo "images as pixel rows: $rows of $clean that decode cleanly" \
     "($(awk -v r="$rows" -v c="$clean" 'BEGIN { printf "%.2f", c ? 100 * r / c : 100 }') %);" \
     "as sub-blocks: $unclean that do not"
sort "$work/why" | uniq -c | sort -rn | sed 's/^/  /'
[ "$files" -gt 0 ] || { echo "FAIL: no sample files under $shared"; status=1; }
if [ $((rows * 100)) -lt $((clean * 99)) ]; then
  echo "FAIL: fewer than 99 % of the cleanly decoding images as pixel rows"; status=1
fi
exit $status
