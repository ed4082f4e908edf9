#!/usr/bin/env bash
# Compiles each shipped example with both builds and checks what a real decoder sees.
# Usage: decode_examples.sh vornik vornik16 examples-dir
set -u
vornik=$1 vornik16=$2 examples=$3
py=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)
if ! "$py" -c 'import PIL' 2>/dev/null; then
  echo "SKIP: no decoder to check with (install Debian's python3-pil)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {
  local script=$1 want=$2
  for program in "$vornik" "$vornik16"; do
    if ! "$program" "$examples/$script" "$work/out.gif" > /dev/null 2>&1; then
      echo "FAIL: $program $script did not compile"; status=1; continue
    fi
    got=$("$py" "$here/gif_facts.py" "$work/out.gif" 2>&1)
    if [ "$got" != "$want" ]; then
      echo "FAIL: $(basename "$program") $script"; echo "  want: $want"; echo "  got:  $got"; status=1
    else
      echo "ok: $(basename "$program") $script: $got"
    fi
  done
}
check minimal.script "frames=1 size=2x2 frame_sizes=2x2 delays=- loop=none"
check still.script "frames=1 size=64x48 frame_sizes=64x48 delays=- loop=none"
check animation.script \
  "frames=5 size=48x24 frame_sizes=48x24,11x15,11x15,11x15,11x15 delays=50,20,30,40,100 loop=0"
exit $status
