#!/usr/bin/env bash
# The README's recipes for pixels as text, each run as the README gives it and checked in
# Pillow: the animation drawn from scratch, a recoloured table, a painted region of one frame
# of a real GIF (one digit a pixel, and two in an interlaced image), a frame's background made
# transparent.
# A digit edited in a frame that an encoder wrote with codes that are not the longest match
# changes that one pixel, whatever becomes of the lines that described its stream.
# Usage: pixels_recipes.sh gif2vornik vornik vornik16 examples-dir shared-dir [python3]
set -u
g2v=$(realpath "$1") vornik=$(realpath "$2") vornik16=$(realpath "$3") examples=$(realpath "$4")
shared=$5
py=${6:-$(command -v python3)}
if ! "$py" -c 'import PIL' 2> /dev/null; then
  echo "SKIP: no Pillow to check with (install Debian's python3-pil)"
  exit 77
fi
anim=$shared/samples/anim-loop.gif plasma=$shared/samples/interlaced-plasma.gif
if [ ! -f "$anim" ] || [ ! -f "$plasma" ]; then
  echo "SKIP: no sample GIFs at $shared (the shared folder beside the repository)"
  exit 77
fi
anim=$(realpath "$anim") plasma=$(realpath "$plasma")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
# Scripts of real GIFs are for vornik16, the default build of gif2vornik.
build() { "$vornik16" "$1" "$2" > /dev/null 2> "$2.err" || fail "vornik16 $1: $(tail -c 300 "$2.err")"; }

# The README's painting recipe, as a function of the frame, the rectangle and the index.
paint() {
  awk -v frame="$1" -v x="$2" -v y="$3" -v w="$4" -v h="$5" -v ix="$6" '
    function paint(s,   n, p, i, o) {
      if (s ~ / /) {  # two digits a pixel, blanks between
        n = split(s, p, " ")
        for (i = x + 1; i <= x + w && i <= n; i++) p[i] = sprintf("%02X", ix)
        o = p[1]; for (i = 2; i <= n; i++) o = o " " p[i]
        return o
      }
      o = substr(s, 1, x); for (i = 0; i < w; i++) o = o sprintf("%X", ix)
      return o substr(s, x + w + 1)
    }
    /^setimagepixels = / { f = ($0 ~ ("# frame " frame "$")); r = 0; print; next }
    /^setrgbcolortable/ { t = 1 }
    t { t = !/^endset/; print; next }
    f && /^endset/ { f = 0 }
    f && /^[0-9A-Fa-f]/ { if (r >= y && r < y + h) $0 = paint($0); r++ }
    { print }'
}

# 1. From scratch.
"$vornik" "$examples/drawn.script" drawn.gif > /dev/null 2>&1 || fail "vornik drawn.script"

# 2. Recolour: red becomes green in every color table.
cp "$anim" in.gif
"$g2v" --pixels in.gif in.script || fail "gif2vornik --pixels in.gif"
build in.script back.gif
cmp -s in.gif back.gif || fail "in.gif does not rebuild from its pixel rows"
sed -E '/^setrgbcolortable/,/^endset/s/\<FF0000\>/00A000/g' in.script > green.script &&
  build green.script green.gif

# 3. Paint a 10 x 6 block of index 0 at 4,8 in frame 1; the same in the interlaced image.
paint 1 4 8 10 6 0 < in.script > painted.script && build painted.script painted.gif
"$g2v" in.gif in.default.script && "$g2v" painted.gif painted.default.script ||
  fail "gif2vornik of the painted GIF"
cp "$plasma" plasma.gif
"$g2v" --pixels plasma.gif plasma.script || fail "gif2vornik --pixels plasma.gif"
paint 1 4 8 10 6 3 < plasma.script > plasma.painted.script &&
  build plasma.painted.script plasma.painted.gif

# 4. Frame 1's background (the screen's Background Color Index) transparent.
bg=$(sed -nE 's/^setlogicalscreendescriptor = ([-0-9]+ ){6}([0-9]+).*/\2/p' in.script)
sed -E "/# frame 1:/s/^setgraphiccontrolblock = [0-9]+ ([0-9]+ [0-9]+ [0-9]+) [0-9]+/setgraphiccontrolblock = 1 \1 $bg/" \
  in.script > clear.script && build clear.script clear.gif

# One digit edited: the 40th of row 3 of a frame whose stream has lines for its codes.
mono=$shared/corpus/real/pillow__Tests__images__text_mono.gif
if [ -f "$mono" ]; then
  cp "$mono" mono.gif
  "$g2v" --pixels mono.gif mono.script || fail "gif2vornik --pixels mono.gif"
  grep -q '^lzw match ' mono.script || fail "mono.gif: no match lines to fall out of step"
  awk '/^setimagepixels/ { f = 1; r = 0 } /^setrgbcolortable/ { t = 1 }
       t { t = !/^endset/; print; next }
       f && /^[0-9A-Fa-f]/ {
         if (r == 3) { n = split($0, p, " "); p[40] = p[40] == "00" ? "01" : "00"
                       $0 = p[1]; for (i = 2; i <= n; i++) $0 = $0 " " p[i] }
         r++ }
       { print }' mono.script > mono.edited.script
  build mono.edited.script mono.edited.gif
  # Lines that still fit the edited rows are kept; when they stop fitting, one line says so.
  [ "$(grep -c 'no longer match' mono.edited.gif.err)" -le 1 ] ||
    fail "mono.gif: more than one line about the lines no longer matching"
else
  echo "note: no $mono; the one-digit edit is not checked"
fi

[ "$status" = 0 ] || exit 1
"$py" - "$bg" <<'PY' || status=1
import sys
from PIL import Image

problems = []
def check(ok, what):
    if not ok:
        problems.append(what)

def first_frame(name):
    with Image.open(name) as im:
        im.load()
        return im.size, list(im.getdata()), im.getpalette()[:48], dict(im.info), im.n_frames

# 1. Three frames, the red square at x 0, 4 and 8.
with Image.open("drawn.gif") as im:
    check(im.n_frames == 3, "drawn.gif: not three frames")
    for i in range(im.n_frames):
        im.seek(i)
        rgb = im.convert("RGB")
        check(rgb.getpixel((4 * i, 2)) == (255, 0, 0) and rgb.getpixel((4 * i + 4, 2)) != (255, 0, 0)
              if i < 2 else rgb.getpixel((8, 5)) == (255, 0, 0),
              "drawn.gif: frame %d: the square is not where drawn" % (i + 1))
        check(im.info.get("duration") == 330, "drawn.gif: frame %d: not 0.33 s" % (i + 1))

# 2. Same indices, entry 0 green.
size, pixels, palette, _, _ = first_frame("in.gif")
_, green_pixels, green_palette, _, _ = first_frame("green.gif")
check(green_pixels == pixels, "green.gif: the indices changed")
check(palette[:3] == [255, 0, 0] and green_palette[:3] == [0, 160, 0], "green.gif: red not green")

# 3. Only the rectangle changed, to the index painted.
def painted_right(before, after, width, ix, name):
    changed = [i for i in range(len(before)) if before[i] != after[i]]
    inside = [y * width + x for y in range(8, 14) for x in range(4, 14)]
    check(set(changed) <= set(inside), name + ": pixels outside the rectangle changed")
    check(all(after[i] == ix for i in inside), name + ": the rectangle is not index %d" % ix)
_, painted, _, _, n = first_frame("painted.gif")
painted_right(pixels, painted, size[0], 0, "painted.gif")
check(n == 3, "painted.gif: not three frames")
size_p, plasma, _, _, _ = first_frame("plasma.gif")
_, plasma_painted, _, _, _ = first_frame("plasma.painted.gif")
painted_right(plasma, plasma_painted, size_p[0], 3, "plasma.painted.gif")
# The frames after the painted one keep their bytes: their statements are the same.
def after_frame_1(name):
    text = open(name).read()
    return text[text.index("# frame 2:"):]
check(after_frame_1("in.default.script") == after_frame_1("painted.default.script"),
      "painted.gif: frames 2 and 3 changed")

# One digit, one pixel.
import os
if os.path.exists("mono.edited.gif"):
    size_m, mono, _, _, _ = first_frame("mono.gif")
    _, edited, _, _, _ = first_frame("mono.edited.gif")
    changed = [i for i in range(len(mono)) if mono[i] != edited[i]]
    check(changed == [3 * size_m[0] + 39], "mono.edited.gif: changed pixels %s" % changed[:5])

# 4. The background index is transparent in frame 1.
_, _, _, info, _ = first_frame("clear.gif")
check(info.get("transparency") == int(sys.argv[1]), "clear.gif: background not transparent")

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
[ "$status" = 0 ] && echo "pixels recipes: 4 checked in Pillow"
exit $status
