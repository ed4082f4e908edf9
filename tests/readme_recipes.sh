#!/usr/bin/env bash
# The README's recipes for editing a GIF as text, run on the shipped animation, each result
# checked in Pillow: frames, durations, loop count, comment, XMP packet.
# Usage: readme_recipes.sh gif2vornik vornik examples-dir [python3 with Pillow]
set -u
g2v=$(realpath "$1") vornik=$(realpath "$2") examples=$(realpath "$3")
py=${4:-$(command -v python3)}
if ! "$py" -c 'import PIL' 2> /dev/null; then
  echo "SKIP: no Pillow to check with (install Debian's python3-pil)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
build() { "$vornik" "$1" "$2" > /dev/null 2>&1 || fail "vornik $1"; }

build "$examples/animation.script" animation.gif
"$g2v" animation.gif animation.script || fail "gif2vornik animation.gif"
build animation.script back.gif
cmp -s animation.gif back.gif || fail "animation.gif does not rebuild"

sed -E '/# frame 3:/s/^(setgraphiccontrolblock = [0-9]+ [0-9]+ [0-9]+) [0-9]+/\1 200/' \
  animation.script > slow.script && build slow.script slow.gif
sed -E 's/^setnetscapeloop = [0-9]+.*/setnetscapeloop = 3/' animation.script > loop.script &&
  build loop.script loop.gif
awk '/# frame 5(:|$)/ { drop = 1; next } /^set[a-z]/ && !/^setrgbcolortable/ { drop = 0 } !drop' \
  animation.script > four.script && build four.script four.gif
sed 's/^setcomment = .*/setcomment = Edited as text/' animation.script > c.script &&
  build c.script c.gif
sed '/^setcomment = /d' animation.script > nc.script && build nc.script nc.gif

# An XMP packet in the animation, then the recipe that removes it.
"$py" - animation.gif xmp.gif <<'PY'
import sys
gif = open(sys.argv[1], "rb").read()
packet = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/><?xpacket end="w"?>'
magic = bytes([1]) + bytes(range(255, -1, -1))  # whatever sub-blocks the packet reads as end here
ext = b"\x21\xff\x0bXMP DataXMP" + packet + magic + b"\x00"
at = 13 + 3 * 4  # after the screen and its four-entry table
open(sys.argv[2], "wb").write(gif[:at] + ext + gif[at:])
PY
"$g2v" xmp.gif xmp.script || fail "gif2vornik xmp.gif"
build xmp.script xmp.back.gif
cmp -s xmp.gif xmp.back.gif || fail "xmp.gif does not rebuild"
sed '/^setextension = FF   # application XMP Data/,/^endset/d' xmp.script > noxmp.script &&
  build noxmp.script noxmp.gif

"$py" - <<'PY' || status=1
from PIL import Image

def facts(name):
    with Image.open(name) as im:
        durations = []
        for i in range(im.n_frames):
            im.seek(i)
            durations.append(im.info.get("duration"))
        im.seek(0)
        return {"frames": im.n_frames, "durations": durations, "loop": im.info.get("loop"),
                "comment": im.info.get("comment"), "xmp": im.info.get("xmp")}

base = facts("animation.gif")
want = {
    "slow.gif": dict(base, durations=[500, 200, 2000, 400, 1000]),
    "loop.gif": dict(base, loop=3),
    "four.gif": dict(base, frames=4, durations=[500, 200, 300, 400]),
    "c.gif": dict(base, comment=b"Edited as text"),
    "nc.gif": dict(base, comment=None),
    "noxmp.gif": base,
}
ok = base["frames"] == 5 and base["durations"] == [500, 200, 300, 400, 1000] and base["loop"] == 0
if not ok:
    print("FAIL: the animation itself:", base)
xmp = facts("xmp.gif")
if b"XMP Data" not in open("xmp.gif", "rb").read() or xmp["frames"] != 5:
    print("FAIL: no XMP packet to remove:", xmp)
    ok = False
for name, expected in want.items():
    got = facts(name)
    if name == "nc.gif":
        got["comment"] = got["comment"] or None
    if got != expected:
        print("FAIL:", name, got, "wanted", expected)
        ok = False
if b"XMP Data" in open("noxmp.gif", "rb").read():
    print("FAIL: noxmp.gif still holds the XMP packet")
    ok = False
raise SystemExit(0 if ok else 1)
PY
exit $status
