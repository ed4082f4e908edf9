#!/usr/bin/env bash
# gif2vornik over every sample and real-world GIF: with the default options each file that has
# a Header and a Logical Screen Descriptor must rebuild byte for byte with the build its script
# names. The builder's own outputs must round-trip through the 32-bit build too.
# Usage: decompile_corpus.sh gif2vornik vornik vornik16 shared-dir examples-dir
set -u
g2v=$1 vornik=$2 vornik16=$3 shared=$4 examples=$5
# What is missing of the shared GIFs; the files there are checked, and the run then skips.
missing=
for d in samples corpus/real; do
  set -- "$shared/$d"/*.gif
  [ -f "$1" ] || missing="$missing${missing:+, }no GIFs in $shared/$d"
done
if [ "$missing" = "no GIFs in $shared/samples, no GIFs in $shared/corpus/real" ]; then
  echo "SKIP: $missing (the shared folder beside the repository; GIF_TOOLS_SHARED_DIR names another)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=0 not_gif=0 exact=0 built32=0 status=0
for f in "$shared"/samples/*.gif "$shared"/corpus/real/*.gif; do
  [ -f "$f" ] || continue
  files=$((files + 1))
  "$g2v" "$f" "$work/s" 2> "$work/err"
  rc=$?
  case $rc in
    0)
      # The script's second line names the build that rebuilds it.
      build=$(sed -n '2s/.*build: \(vornik16\|vornik\) .*/\1/p' "$work/s")
      case $build in
        vornik16) b=$vornik16 ;;
        vornik) b=$vornik; built32=$((built32 + 1)) ;;
        *) echo "FAIL: no build named in the script of $f"; status=1; continue ;;
      esac
      if "$b" "$work/s" "$work/g" > /dev/null 2>&1 && cmp -s "$f" "$work/g"; then
        exact=$((exact + 1))
      else
        echo "FAIL: not rebuilt exactly by $build: $f"; status=1
      fi ;;
    3) not_gif=$((not_gif + 1)) ;;
    *) echo "FAIL: exit $rc for $f: $(head -c 300 "$work/err")"; status=1 ;;
  esac
done
echo "files: $files, not GIFs: $not_gif, rebuilt exactly: $exact ($built32 by the 32-bit build)"

for s in "$examples"/*.script; do
  "$vornik" "$s" "$work/a.gif" > /dev/null 2>&1 || { echo "FAIL: $s"; status=1; continue; }
  if ! "$g2v" "$work/a.gif" "$work/b.script" || ! grep -q 'build: vornik ' "$work/b.script" ||
     ! "$vornik" "$work/b.script" "$work/b.gif" > /dev/null 2>&1 ||
     ! cmp -s "$work/a.gif" "$work/b.gif"; then
    echo "FAIL: the 32-bit build's output of $s does not round-trip by default"; status=1
  fi
done
if [ $status -eq 0 ] && [ -n "$missing" ]; then
  echo "SKIP: $missing (the shared folder beside the repository; GIF_TOOLS_SHARED_DIR names another)"
  exit 77
fi
exit $status
