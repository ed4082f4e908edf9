#!/usr/bin/env bash
# gif2vornik over every sample and real-world GIF: each file it calls expressible must rebuild
# byte for byte with vornik16, and each nearest script (-k) must compile. The builder's own
# outputs must round-trip through the 32-bit build too.
# Usage: decompile_corpus.sh gif2vornik vornik vornik16 shared-dir examples-dir
set -u
g2v=$1 vornik=$2 vornik16=$3 shared=$4 examples=$5
if [ ! -d "$shared/samples" ]; then
  echo "SKIP: no sample GIFs at $shared (the shared folder beside the repository)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=0 expressible=0 exact=0 kept=0 status=0
for f in "$shared"/samples/*.gif "$shared"/corpus/real/*.gif; do
  [ -f "$f" ] || continue
  files=$((files + 1))
  "$g2v" -16 "$f" "$work/s" 2> "$work/err"
  rc=$?
  case $rc in
    0)
      expressible=$((expressible + 1))
      if "$vornik16" "$work/s" "$work/g" > /dev/null 2>&1 && cmp -s "$f" "$work/g"; then
        exact=$((exact + 1))
      else
        echo "FAIL: not rebuilt exactly: $f"; status=1
      fi ;;
    3) ;;  # not a GIF at all
    4)
      "$g2v" -16 -k "$f" "$work/k" 2> /dev/null
      krc=$?
      if [ $krc -ne 5 ] || ! "$vornik16" "$work/k" "$work/g" > /dev/null 2>&1; then
        echo "FAIL: the nearest script of $f does not compile (exit $krc)"; status=1
      else
        kept=$((kept + 1))
      fi ;;
    *) echo "FAIL: exit $rc for $f: $(head -c 300 "$work/err")"; status=1 ;;
  esac
done
echo "files: $files, expressible: $expressible, rebuilt exactly: $exact, nearest scripts compiled: $kept"
[ "$files" -gt 0 ] || { echo "FAIL: no sample files under $shared"; status=1; }

for s in "$examples"/*.script; do
  "$vornik" "$s" "$work/a.gif" > /dev/null 2>&1 || { echo "FAIL: $s"; status=1; continue; }
  if ! "$g2v" "$work/a.gif" "$work/b.script" || ! "$vornik" "$work/b.script" "$work/b.gif" > /dev/null 2>&1 ||
     ! cmp -s "$work/a.gif" "$work/b.gif"; then
    echo "FAIL: the 32-bit build's output of $s does not round-trip"; status=1
  fi
done
exit $status
