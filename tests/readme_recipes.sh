#!/usr/bin/env bash
# The commands that the README and the manual pages show, run as they are written: each one is
# first found line for line in its document, then run in a folder of its own, and what its text
# says it does is checked in Pillow and in a walk of the blocks (frames, delays, loop count,
# graphic control blocks, comments, XMP packet); the listings they show are those printed.
# Usage: readme_recipes.sh gif2vornik vornik vornik16 quessa source-dir [python3 with Pillow]
set -u
g2v=$(realpath "$1") vornik=$(realpath "$2") vornik16=$(realpath "$3") quessa=$(realpath "$4")
source=$(realpath "$5")
py=${6:-$(command -v python3)}
if ! "$py" -c 'import PIL' 2> /dev/null; then
  echo "SKIP: no Pillow to check with (install Debian's python3-pil)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*" | tee -a "$work/failures"; }

# The README's paths and the manual pages' bare names both reach the programs under test.
mkdir -p tools/build/builder tools/build/inspector tools/build/decompiler tools/bin
for p in "$vornik" "$vornik16"; do ln -s "$p" tools/build/builder/; done
ln -s "$quessa" tools/build/inspector/
ln -s "$g2v" tools/build/decompiler/
for p in "$vornik" "$vornik16" "$quessa" "$g2v"; do ln -s "$p" tools/bin/; done
export PATH="$work/tools/bin:$PATH"

# The documents as they read: the manual pages' escapes become the characters they print.
sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(ha/^/g' -e 's/\\e/\\/g' \
  "$source"/man/vornik.1 "$source"/man/quessa.1 "$source"/man/gif2vornik.1 > man.txt
cp "$source/README.md" readme.txt

# enter FOLDER [FILE...]: makes FOLDER with the programs, the examples and the given files, and enters it.
enter() {
  local folder=$1
  shift
  mkdir -p "$work/$folder" && cp "$@" "$work/$folder/" 2> /dev/null
  ln -sfn "$work/tools/build" "$work/$folder/build"
  ln -sfn "$source/examples" "$work/$folder/examples"
  cd "$work/$folder" || exit 1
}
# documented DOC [part]: runs the command read on standard input once every line of it is a
# line of DOC (readme or man), or with "part" a part of one.
documented() {
  local doc=$1 how=-qxF cmd line
  [[ ${2:-} == part ]] && how=-qF
  cmd=$(cat)
  while IFS= read -r line; do
    grep $how -- "$line" "$work/$doc.txt" || fail "the $doc does not show: $line"
  done <<< "$cmd"
  bash -e -o pipefail -c "$cmd" >> log 2>&1 || fail "in $(basename "$PWD"): ended with $?: $cmd"
}

# The fixture of the manual pages' in.gif: the animation from the 16-bit build, with an XMP
# packet and a comment of two lines, which a script holds as a setextension = FE section.
"$vornik16" "$source/examples/animation.script" base16.gif > /dev/null 2>&1 || fail "vornik16"
"$py" - base16.gif in.gif <<'PY'
import sys
gif = open(sys.argv[1], "rb").read()
packet = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/><?xpacket end="w"?>'
magic = bytes([1]) + bytes(range(255, -1, -1))  # whatever sub-blocks the packet reads as end here
xmp = b"\x21\xff\x0bXMP DataXMP" + packet + magic + b"\x00"
comment = b"\x21\xfe\x09two\nlines\x00"
at = 13 + 3 * 4  # after the screen and its four-entry table
open(sys.argv[2], "wb").write(gif[:at] + xmp + comment + gif[at:])
PY

# --- README: the first command, the worked example, -cu, and the recipes for editing as text.
enter readme
documented readme part <<'EOF'
build/builder/vornik examples/animation.script animation.gif
EOF
documented readme <<'EOF'
build/builder/vornik examples/minimal.script minimal.gif     # 71 bytes
build/inspector/quessa minimal.gif                           # the normal form
build/inspector/quessa -1 minimal.gif                        # the single-line form
build/inspector/quessa -a minimal.gif minimal-bare.gif       # a copy without its comment
build/inspector/quessa -1 minimal-bare.gif                   # the copy, listed
EOF
[[ $(stat -c %s minimal.gif) == 71 && $(stat -c %s minimal-bare.gif) == 36 ]] ||
  fail "minimal.gif and its copy are not of 71 and 36 bytes"
diff <("$quessa" -1 minimal.gif 2> /dev/null | grep -v -e '^Comment found$' -e 'GIF constructed' |
  sed 's/minimal\.gif/X/') <("$quessa" -1 minimal-bare.gif 2> /dev/null |
  sed 's/minimal-bare\.gif/X/') > /dev/null || fail "the bare copy lists otherwise than without its comment"
documented readme <<'EOF'
build/inspector/quessa -cu animation.gif animation-bare.gif    # same frames, delays and loop
EOF
documented readme <<'EOF'
build/inspector/quessa --json minimal.gif
find . -name '*.gif' | build/inspector/quessa --json --files-from - > all.jsonl
EOF
[[ $(grep -c '"summary":true' all.jsonl) == $(find . -name '*.gif' | wc -l) ]] ||
  fail "all.jsonl: not one summary for each GIF"
documented readme <<'EOF'
build/inspector/quessa --check animation.gif | grep -F '[decoders-differ]' > differ.txt || echo alike
EOF
cp minimal.gif "$(printf 'two\nlines.gif')"
documented readme <<'EOF'
find . -name '*.gif' -print0 | build/inspector/quessa --check --files-from - -0 > findings.txt || true
EOF
cmp -s findings.txt <(find . -name '*.gif' -print0 | xargs -0 "$quessa" --check) ||
  fail "findings.txt: not the findings of the names on the command line"
rm "$(printf 'two\nlines.gif')"
documented readme <<'EOF'
build/inspector/quessa --check --severity warning --format sarif animation.gif > quessa.sarif
EOF
jq -e '.version == "2.1.0" and ([.runs[0].results[].level] | all(. != "note"))' quessa.sarif \
  > /dev/null || fail "quessa.sarif is no SARIF 2.1.0 log of warnings and errors"
documented readme <<'EOF'
build/inspector/quessa --diff animation.gif animation-bare.gif || echo "status $?"
EOF
# The copy lacks its comment alone: what is not pixels differs, and only that.
grep -qx 'status 1' log && grep -q '^block removed: comment at ' log ||
  fail "--diff of animation.gif and its bare copy: not status 1 with the comment removed"
documented readme <<'EOF'
head -c 400 animation.gif > cut.gif    # a download cut short
build/inspector/quessa --repair cut.gif fixed.gif --patch cut.patch || echo "errors left: $?"
build/inspector/quessa --undo fixed.gif cut.patch original.gif && cmp cut.gif original.gif
EOF
# The repaired copy opens in Pillow, and its patch holds the cut's edits alone.
"$py" -c 'from PIL import Image, ImageSequence
for frame in ImageSequence.Iterator(Image.open("fixed.gif")): frame.load()' >> log 2>&1 ||
  fail "fixed.gif does not open in Pillow"
[[ $(tail -n +2 cut.patch | jq -r .check | sort -u) == truncated ]] ||
  fail "cut.patch: not the edits of a cut"
# git diff through the textconv driver, in a repository of the GIF.
enter readme-git "$work/readme/animation.gif" "$work/readme/animation-bare.gif"
git init -q . && git -c user.email=t@t -c user.name=t add animation.gif >> log 2>&1 &&
  git -c user.email=t@t -c user.name=t commit -qm a >> log 2>&1 || fail "git commit"
documented readme <<'EOF'
echo '*.gif diff=gif' >> .gitattributes
git config diff.gif.textconv "gif2vornik --textconv"
EOF
cp animation-bare.gif animation.gif
git diff -- animation.gif | grep -q '^-comment offset=' ||
  fail "git diff through gif2vornik --textconv shows no comment taken out"
cd "$work/readme" || exit 1
# A warning wherever the profiles composite other frames; one of pixels only where they do.
same=yes
for p in pillow imagemagick; do
  cmp -s <("$quessa" --frames - animation.gif) <("$quessa" --frames - --profile $p animation.gif) ||
    same=no
done
if [[ $same == no && ! -s differ.txt ]] || { [[ $same == yes ]] && grep -qE ' pixel | canvas ' differ.txt; }; then
  fail "differ.txt (\"$(cat differ.txt)\") against the profiles' frames: alike $same"
fi
documented readme <<'EOF'
build/inspector/quessa --frame 3 --frames frame3.png animation.gif
build/inspector/quessa --frames frame-%03d.png --profile pillow animation.gif
build/inspector/quessa --sheet sheet.png animation.gif
EOF
"$py" - <<'PY' || fail "frame3.png, frame-NNN.png and the cells of sheet.png are not the frames Pillow shows"
from PIL import Image, ImageChops
im = Image.open("animation.gif")
w, h = im.size
sheet = Image.open("sheet.png")
assert sheet.size == (3 * w + 4, 2 * h + 2), sheet.size  # 3 columns, 2 rows, 2 pixels apart
for n in range(getattr(im, "n_frames", 1)):
    im.seek(n)
    theirs = im.convert("RGBA")
    x, y = (n % 3) * (w + 2), (n // 3) * (h + 2)
    cells = [Image.open(name).convert("RGBA")
             for name in ["frame-%03d.png" % (n + 1)] + (["frame3.png"] if n == 2 else [])]
    for i, ours in enumerate(cells + [sheet.crop((x, y, x + w, y + h))]):
        assert ImageChops.difference(theirs, ours).getbbox() is None, (n, i)
PY
# The page: made as the README shows (opening it is the user's), one bar a block of --json and
# one frame a frame Pillow shows.
documented readme part <<'EOF'
build/inspector/quessa --html animation.gif > page.html
EOF
bars=$(grep -o '<a class="block ' page.html | wc -l)
blocks=$("$quessa" --json animation.gif | grep -c '"block":')
frames=$(grep -o '<li class="frame"' page.html | wc -l)
"$py" -c 'from PIL import Image; import sys; sys.exit(Image.open("animation.gif").n_frames != int(sys.argv[1]))' \
  "$frames" || fail "page.html shows $frames frames, not those Pillow shows"
((bars == blocks && bars > 0)) || fail "page.html maps $bars blocks, --json lists $blocks"
documented readme <<'EOF'
build/decompiler/gif2vornik animation.gif animation.script
build/builder/vornik animation.script back.gif && cmp animation.gif back.gif   # same bytes
EOF
documented readme <<'EOF'
sed -E '/# frame 3:/s/^(setgraphiccontrolblock = [0-9]+ [0-9]+ [0-9]+) [0-9]+/\1 200/' \
  animation.script > slow.script && build/builder/vornik slow.script slow.gif
EOF
documented readme <<'EOF'
sed -E 's/^setnetscapeloop = [0-9]+.*/setnetscapeloop = 3/' animation.script > loop.script &&
  build/builder/vornik loop.script loop.gif
EOF
documented readme <<'EOF'
awk '/# frame 5(:|$)/ { drop = 1; next } /^set[a-z]/ && !/^setrgbcolortable/ { drop = 0 } !drop' \
  animation.script > four.script && build/builder/vornik four.script four.gif
EOF
comments=$(
  cat <<'EOF'
sed -E -e '/^setextension = FE( |$)/,/^endset/c setcomment = Edited as text' \
  -e 's/^setcomment = .*/setcomment = Edited as text/' animation.script > c.script &&
  build/builder/vornik c.script c.gif
sed -E -e '/^setcomment = /d' -e '/^setextension = FE( |$)/,/^endset/d' animation.script \
  > nc.script && build/builder/vornik nc.script nc.gif
EOF
)
documented readme <<< "$comments"
# The same on a script whose comments are both kinds: a line, and a section of two lines.
"$vornik" "$source/examples/animation.script" base32.gif > /dev/null 2>&1 || fail "vornik"
"$py" - base32.gif both.gif <<'PY'
import sys
gif = open(sys.argv[1], "rb").read()
at = 13 + 3 * 4
open(sys.argv[2], "wb").write(gif[:at] + b"\x21\xfe\x09two\nlines\x00" + gif[at:])
PY
enter readme-both "$work/readme/both.gif"
"$g2v" both.gif animation.script || fail "gif2vornik both.gif"
grep -q '^setextension = FE' animation.script || fail "both.gif: no comment section to edit"
documented readme <<< "$comments"
enter readme-xmp "$work/in.gif"
"$g2v" in.gif in.script || fail "gif2vornik in.gif"
documented readme <<'EOF'
sed '/^setextension = FF   # application XMP Data/,/^endset/d' in.script > noxmp.script
EOF
"$vornik16" noxmp.script noxmp.gif > /dev/null 2>&1 || fail "vornik16 noxmp.script"
# The same edits in quessa's copy: the same bytes as the scripts give.
documented readme <<'EOF'
build/inspector/quessa --strip-app 'XMP DataXMP' in.gif noxmp2.gif
EOF
cmp -s noxmp.gif noxmp2.gif || fail "noxmp2.gif is not noxmp.gif"
cd "$work/readme" || exit 1
documented readme <<'EOF'
build/inspector/quessa --delay 3=200 animation.gif slow2.gif && cmp slow.gif slow2.gif
build/inspector/quessa --loop 3 animation.gif loop2.gif && cmp loop.gif loop2.gif
EOF
documented readme <<'EOF'
build/inspector/quessa --comment 'Edited in the copy' animation.gif c2.gif
build/inspector/quessa -c --comment 'Edited in the copy' animation.gif c3.gif
EOF
documented readme <<'EOF'
build/inspector/quessa --delay 2-4=10 --loop forever --no-listing animation.gif fast.gif
EOF
documented readme <<'EOF'
build/inspector/quessa --drop-frames 2,4 --no-listing animation.gif odd.gif
build/inspector/quessa --keep-frames 1-3 --no-listing animation.gif first3.gif
EOF
# Each frame kept shows as in animation.gif, under the browser profile.
frames_of() { build/inspector/quessa --frames - "$1" | od -An -v -tx1 -w4608; }
[[ $(frames_of odd.gif) == $(frames_of animation.gif | sed -n '1p;3p;5p') ]] ||
  fail "odd.gif does not show frames 1, 3 and 5 of animation.gif"
[[ $(frames_of first3.gif) == $(frames_of animation.gif | sed -n '1,3p') ]] ||
  fail "first3.gif does not show frames 1 to 3 of animation.gif"
[[ -s log && $(build/inspector/quessa --delay 2-4=10 --loop forever --no-listing animation.gif - \
  2> /dev/null | cmp - fast.gif && echo same) == same ]] || fail "fast.gif is not what standard output gets"

# --- The manual pages' commands, each on the fixture in.gif in a folder of its own.
enter vornik-pipe "$work/in.gif"
documented man <<'EOF'
gif2vornik -16 in.gif |
  sed -E 's/^(setgraphiccontrolblock = [0-9]+ [0-9]+ [0-9]+) 50 /\1 100 /' |
  vornik16 - out.gif
EOF
enter vornik-examples
documented man <<'EOF'
vornik examples/animation.script animation.gif
quessa -1 animation.gif
EOF
documented man <<'EOF'
vornik16 examples/still.script still.gif
EOF
enter quessa-listing "$work/readme/animation.gif"
documented man <<'EOF'
quessa -1 animation.gif > animation.txt
EOF
[[ $(grep -c '^Image Descriptor: ' animation.txt) == 5 && $(tail -n 1 animation.txt) == 'EOI/EOF encountered.' ]] ||
  fail "quessa -1 animation.gif > animation.txt: not the five frames to the end"
for strip in a 1c cu; do
  enter "quessa-$strip" "$work/in.gif"
  documented man <<< "quessa -$strip in.gif out.gif"
done
enter quessa-json "$work/in.gif"
documented man <<'EOF'
find . -name '*.gif' | quessa --json --files-from - |
  jq -c 'select(.summary) | {file, frames, duration}'
EOF
[[ $(tail -n 1 log) == '{"file":"./in.gif","frames":5,"duration":240}' ]] ||
  fail "the frame count and duration of in.gif: $(tail -n 1 log)"
# A Latin-1 comment first: jq reads its bytes from the twin.
"$py" - "$work/in.gif" "$work/latin1.gif" <<'PY'
import sys
gif = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(gif[:25] + b"\x21\xfe\x04caf\xe9\x00" + gif[25:])
PY
for doc in man readme; do
  enter "quessa-twin-$doc" && cp "$work/latin1.gif" in.gif
  cmd="quessa --json in.gif | jq -c 'select(.text_hex) | {offset, text_hex}'"
  [[ $doc == readme ]] && cmd="build/inspector/$cmd"
  documented $doc <<< "$cmd"
  [[ $(cat log) == '{"offset":25,"text_hex":"636166E9"}' ]] ||
    fail "the twin of a Latin-1 comment, in the $doc: $(cat log)"
done
enter gif2vornik-back "$work/in.gif"
documented man <<'EOF'
gif2vornik in.gif in.script
sed -n 2p in.script
vornik16 in.script same.gif
cmp in.gif same.gif
EOF
enter gif2vornik-pipe "$work/in.gif"
documented man <<'EOF'
cat in.gif | gif2vornik /dev/stdin |
  sed -E -e 's/^setnetscapeloop = [0-9]+.*/setnetscapeloop = 3/' \
        -e '/^setcomment = /d' \
        -e '/^setextension = FE( |$)/,/^endset/d' > out.script
vornik16 out.script out.gif
EOF
enter gif2vornik-xmp "$work/in.gif"
documented man <<'EOF'
gif2vornik in.gif in.script
sed '/^setextension = FF   # application XMP Data/,/^endset/d' in.script > out.script
vornik16 out.script out.gif
EOF
enter gif2vornik-own
documented man <<'EOF'
vornik examples/animation.script animation.gif
gif2vornik animation.gif animation2.script
vornik animation2.script animation2.gif
cmp animation.gif animation2.gif
EOF

# The listings the documents show are those the programs print, as a reader sees them (tabs
# expanded, no trailing blanks): the README's of minimal.gif, the quessa page's of the file
# that the complete script of the vornik page compiles.
enter listings
"$py" - "$source" <<'PY' || fail "the listings the documents show"
import subprocess, sys

source = sys.argv[1]

def seen(text):
    return [line.expandtabs(8).rstrip() for line in text.rstrip("\n").split("\n")]

def page_blocks(name):
    """The .EX blocks of a manual page, as the lines they print."""
    blocks, block = [], None
    for line in open(f"{source}/man/{name}", encoding="utf-8").read().split("\n"):
        if line == ".EX":
            block = []
        elif line == ".EE":
            blocks.append("\n".join(block))
            block = None
        elif block is not None:
            for escape, char in (("\\-", "-"), ("\\(aq", "'"), ("\\(ha", "^"), ("\\e", "\\")):
                line = line.replace(escape, char)
            block.append(line)
    return blocks

def readme_block(after):
    """The fenced block that follows the README line holding `after`."""
    lines = open(f"{source}/README.md", encoding="utf-8").read().split("\n")
    at = next(i for i, line in enumerate(lines) if after in line)
    start = next(i for i in range(at, len(lines)) if lines[i].startswith("```")) + 1
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("```"))
    return "\n".join(lines[start:end])

def listing(*args):
    return subprocess.run(["quessa", *args], capture_output=True, text=True,
                          errors="replace").stdout

ok = True
def check(what, want, got, excerpt=False):
    global ok
    want, got = seen(want), seen(got)
    found = any(got[i:i + len(want)] == want for i in range(len(got) - len(want) + 1))
    if not (found if excerpt else want == got):
        print(f"FAIL: {what} is not what the program prints:")
        print("\n".join(["  shown:"] + want + ["  printed:"] + got))
        ok = False

subprocess.run(["vornik", "examples/minimal.script", "minimal.gif"], capture_output=True)
check("the README's excerpt of the normal form", readme_block("An excerpt of the normal form"),
      listing("minimal.gif"), excerpt=True)
check("the README's single-line form", readme_block("The single-line form, one line per block"),
      listing("-1", "minimal.gif"))
check("the README's JSON listing", readme_block("The objects of `minimal.gif`"),
      listing("--json", "minimal.gif"))
script = next(b for b in page_blocks("vornik.1")
              if b.startswith("setdocumentheader") and "setcomment = hello" in b)
open("tiny.script", "w").write(script + "\n")
subprocess.run(["vornik", "tiny.script", "tiny.gif"], capture_output=True)
shown = [b for b in page_blocks("quessa.1") if b.startswith("GIF Signature (GIF89a) verified")]
if len(shown) != 2:
    print(f"FAIL: {len(shown)} listings of tiny.gif in the quessa page, not the two forms")
    ok = False
else:
    check("the quessa page's normal form", shown[0], listing("tiny.gif"))
    check("the quessa page's single-line form", shown[1], listing("-1", "tiny.gif"))
raise SystemExit(0 if ok else 1)
PY

cd "$work" || exit 1
"$py" - <<'PY' || fail "the results above"
from PIL import Image

def sub_blocks(b, i):
    data = b""
    while b[i]:
        data += b[i + 1:i + 1 + b[i]]
        i += 1 + b[i]
    return data, i + 1

def walk(b):
    """Comments, application identifiers and each image's graphic control (or None)."""
    i = 13 + (3 << ((b[10] & 7) + 1) if b[10] & 0x80 else 0)
    comments, apps, controls, gce = [], [], [], None
    while b[i] != 0x3B:
        if b[i] == 0x2C:
            packed = b[i + 9]
            i += 10 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0) + 1
            _, i = sub_blocks(b, i)
            controls.append(gce)
            gce = None
        else:
            label = b[i + 1]
            data, i = sub_blocks(b, i + 2)
            if label == 0xFE:
                comments.append(data)
            elif label == 0xFF:
                apps.append(data[:8])
            elif label == 0xF9:
                gce = data
    return comments, apps, controls

def facts(name):
    with Image.open(name) as im:
        durations = []
        for i in range(im.n_frames):
            im.seek(i)
            durations.append(im.info.get("duration"))
        loop = im.info.get("loop")
    comments, apps, controls = walk(open(name, "rb").read())
    return {"frames": len(durations), "durations": durations, "loop": loop,
            "comments": comments, "apps": apps, "controls": controls}

SIGNATURE = b"GIF constructed by Vornik 0.02."
base = facts("readme/animation.gif")
ok = (base["frames"] == 5 and base["durations"] == [500, 200, 300, 400, 1000] and
      base["loop"] == 0 and len(base["comments"]) == 2 and base["apps"] == [b"NETSCAPE"])
if not ok:
    print("FAIL: the animation itself:", base)
fixture = facts("in.gif")
if fixture["comments"][:1] != [b"two\nlines"] or b"XMP Data" not in fixture["apps"]:
    print("FAIL: in.gif lacks its XMP packet or its comment of two lines:", fixture)
    ok = False
both = facts("readme-both/both.gif")
bare = dict(base, comments=[])
want = {
    "readme/animation-bare.gif": bare,
    "readme/slow.gif": dict(base, durations=[500, 200, 2000, 400, 1000],
                            controls=[c if i != 2 else c[:1] + b"\xc8\x00" + c[3:]
                                      for i, c in enumerate(base["controls"])]),
    "readme/loop.gif": dict(base, loop=3),
    "readme/four.gif": dict(base, frames=4, durations=[500, 200, 300, 400],
                            controls=base["controls"][:4]),
    "readme/c.gif": dict(base, comments=[b"Edited as text", SIGNATURE]),
    "readme/c2.gif": dict(base, comments=base["comments"] + [b"Edited in the copy"]),
    "readme/c3.gif": dict(base, comments=[b"Edited in the copy"]),
    "readme/fast.gif": dict(base, durations=[500, 100, 100, 100, 1000],
                            controls=[c if i in (0, 4) else c[:1] + b"\x0a\x00" + c[3:]
                                      for i, c in enumerate(base["controls"])]),
    "readme-xmp/noxmp2.gif": dict(fixture, apps=[b"NETSCAPE"]),
    "readme/nc.gif": dict(base, comments=[SIGNATURE]),
    "readme-both/c.gif": dict(both, comments=[b"Edited as text"] * 2 + [SIGNATURE]),
    "readme-both/nc.gif": dict(both, comments=[SIGNATURE]),
    "readme-xmp/noxmp.gif": dict(fixture, apps=[b"NETSCAPE"]),
    "vornik-pipe/out.gif": dict(fixture, durations=[1000, 200, 300, 400, 1000],
                                controls=[c[:1] + b"\x64\x00" + c[3:] if c[1:3] == b"\x32\x00"
                                          else c for c in fixture["controls"]]),
    "vornik-examples/animation.gif": base,
    "quessa-a/out.gif": dict(fixture, durations=[None] * 5, loop=None, comments=[],
                             apps=[], controls=[None] * 5),
    "quessa-1c/out.gif": dict(fixture, comments=[]),
    "quessa-cu/out.gif": dict(fixture, comments=[], apps=[b"NETSCAPE"]),
    "gif2vornik-pipe/out.gif": dict(fixture, loop=3, comments=[]),
    "gif2vornik-xmp/out.gif": dict(fixture, apps=[b"NETSCAPE"]),
}
for name, expected in want.items():
    try:
        got = facts(name)
    except Exception as e:  # noqa: BLE001  a file missing or unreadable is the failure
        print("FAIL:", name, e)
        ok = False
        continue
    if got != expected:
        print("FAIL:", name, got, "wanted", expected)
        ok = False
with Image.open("vornik-examples/still.gif") as im:
    if im.size != (64, 48):
        print("FAIL: still.gif is not of 64 x 48")
        ok = False
raise SystemExit(0 if ok else 1)
PY
if [[ -s failures ]]; then
  exit 1
fi
echo "every command shown in the README and the manual pages does what it says"
