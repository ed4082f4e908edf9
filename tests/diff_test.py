#!/usr/bin/env python3
"""quessa --diff on small fixtures made from examples/animation.script: the exact lines, in both
forms, and the exit status of each kind of difference.

usage: diff_test.py QUESSA VORNIK16 GIF2VORNIK SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

quessa, vornik16, g2v, source = map(os.path.abspath, sys.argv[1:5])
failures = 0


def fail(text):
    global failures
    failures += 1
    print("FAIL:", text)


def build(script_text, name):
    with open(name + ".script", "w") as f:
        f.write(script_text)
    subprocess.run([vornik16, name + ".script", name + ".gif"], check=True, capture_output=True)
    return name + ".gif"


def diff(*args):
    r = subprocess.run([quessa, "--diff", *args], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


os.chdir(tempfile.mkdtemp())
subprocess.run([vornik16, os.path.join(source, "examples", "animation.script"), "an.gif"],
               check=True, capture_output=True)
subprocess.run([g2v, "--pixels", "an.gif", "an.script"], check=True, capture_output=True)
script = open("an.script").read()
base = build(script, "base")
# Frame 1 shown for 0.70 s instead of 0.50.
delay = build(script.replace("setgraphiccontrolblock = 1 0 2 50 0", "setgraphiccontrolblock = 1 0 2 70 0", 1),
              "delay")
# One pixel of frame 1, at its top left corner, of index 1 instead of 0.
lines = script.split("\n")
first_row = next(i for i, l in enumerate(lines) if l.startswith("setimagepixels")) + 1
lines[first_row] = "1" + lines[first_row][1:]
pixel = build("\n".join(lines), "pixel")
# A comment before the Trailer; and that with the delay changed.
for name, of in (("added", base), ("both", delay)):
    data = open(of, "rb").read()
    with open(name + ".gif", "wb") as f:
        f.write(data[:-1] + b"\x21\xfe\x02hi\x00" + data[-1:])
# The last frame twice.
data = open(base, "rb").read()
last_control = data.rfind(b"\x21\xf9\x04")
with open("twice.gif", "wb") as f:
    f.write(data[:-1] + data[last_control:-1] + data[-1:])
# Frame 1 kept, not restored to background: its changed pixel stays under the frames after it,
# whose bytes are the same in both files.
keep = [build(text.replace("controlblock = 1 0 2 50 0", "controlblock = 1 0 1 50 0", 1), name)
        for text, name in ((script, "keep"), ("\n".join(lines), "keep-pixel"))]
# Frame 1's raster in two sub-blocks, not one: the same codes, so the same pixels.
data = open(base, "rb").read()
image = 108
packed = data[image + 9]
raster = image + 10 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0) + 1
length = data[raster]
with open("split.gif", "wb") as f:
    f.write(data[:raster] + bytes([50]) + data[raster + 1:raster + 51] + bytes([length - 50]) +
            data[raster + 51:])
# One pixel of frame 3: the frames before it are the same in both files, and those after it too.
third = script.split("\n")
at = [i for i, l in enumerate(third) if l.startswith("setimagepixels")][2]
row = third.index("endset", at) + 1
third[row] = "0" + third[row][1:]
pixel3 = build("\n".join(third), "pixel3")
# The file cut inside frame 3's data, and inside frame 4's Image Descriptor.
for name, size in (("cut", 300), ("cut-descriptor", 338)):
    with open(name + ".gif", "wb") as f:
        f.write(open(base, "rb").read()[:size])
with open("notgif.gif", "wb") as f:
    f.write(b"GIF89b" + bytes(20))

CASES = [
    ("same", [base, base], 0, "result 0: the same bytes\n"),
    ("delay", [base, delay], 2,
     "frame 1: shown for 50 -> 70 (delay 50 -> 70)\n"
     "block changed: graphic-control at 100 of A, 100 of B: delay 50 -> 70; "
     "bytes 2ac588c35aab0565 -> 83b47c325fe73e8d\n"
     "result 2: only frames as shown differ\n"),
    # Re-encoded: the raster's length changes, and so the image's.
    ("pixel", [base, pixel], 2,
     "frame 1: 1 pixel differs within left 0 top 0 right 1 bottom 1\n"
     "block changed: image at 108 of A, 108 of B: indices-hash 329700a36a5d3e1c -> "
     "3b6902fd2bdf292b; raster-bytes 93 -> 95; length 106 -> 108; "
     "bytes 672a6dbd18c2518b -> e743eb75d52727de\n"
     "result 2: only frames as shown differ\n"),
    ("added", [base, "added.gif"], 1,
     "block added: comment at 438 of B, 6 bytes\n"
     "result 1: every frame as shown is the same; what is not pixels differs\n"),
    ("both", [base, "both.gif"], 3,
     "frame 1: shown for 50 -> 70 (delay 50 -> 70)\n"
     "block changed: graphic-control at 100 of A, 100 of B: delay 50 -> 70; "
     "bytes 2ac588c35aab0565 -> 83b47c325fe73e8d\n"
     "block added: comment at 438 of B, 6 bytes\n"
     "result 3: frames as shown differ, and what is not pixels too\n"),
    ("both, JSON Lines", ["--json", base, "both.gif"], 3,
     '{"frame":1,"shown_for":[50,70],"delay":[50,70]}\n'
     '{"block":"changed","kind":"graphic-control","a":{"offset":100,"length":8},'
     '"b":{"offset":100,"length":8},"fields":{"delay":["50","70"],'
     '"bytes":["2ac588c35aab0565","83b47c325fe73e8d"]}}\n'
     '{"block":"added","kind":"comment","b":{"offset":438,"length":6}}\n'
     '{"result":3,"same_bytes":false,"frames_differ":true,"not_pixels_differ":true}\n'),
    # A frame more in B: the frame and its blocks.
    ("frame added", [base, "twice.gif"], 2,
     "frame 6: only in B\n"
     "block added: graphic-control at 438 of B, 8 bytes\n"
     "block added: image at 446 of B, 48 bytes\n"
     "result 2: only frames as shown differ\n"),
    # The frames after it are drawn from the same bytes over canvases that differ.
    ("kept pixel", keep, 2,
     "".join(f"frame {n}: 1 pixel differs within left 0 top 0 right 1 bottom 1\n"
             for n in range(1, 6)) +
     "block changed: image at 108 of A, 108 of B: indices-hash 329700a36a5d3e1c -> "
     "3b6902fd2bdf292b; raster-bytes 93 -> 95; length 106 -> 108; "
     "bytes 672a6dbd18c2518b -> e743eb75d52727de\n"
     "result 2: only frames as shown differ\n"),
    # Other image bytes, the same frames.
    ("split raster", [base, "split.gif"], 1,
     "block changed: image at 108 of A, 108 of B: raster-sub-blocks 1 -> 2; length 106 -> 107; "
     "bytes 672a6dbd18c2518b -> 6135e96fcc073a38\n"
     "result 1: every frame as shown is the same; what is not pixels differs\n"),
    # The frames before and after it are the same bytes on the same canvases.
    ("later pixel", [base, pixel3], 2,
     "frame 3: 1 pixel differs within left 16 top 4 right 17 bottom 5\n"
     "block changed: image at 278 of A, 278 of B: indices-hash ac5c5a652afd7ed0 -> "
     "bc42ea4788f1c792; raster-bytes 23 -> 24; length 48 -> 49; "
     "bytes a032d1533f21435e -> 3a385d95c2ebefd0\n"
     "result 2: only frames as shown differ\n"),
    # A ends inside the raster of frame 3, which it shows as far as it goes.
    ("cut in the data", ["cut.gif", base], 3,
     "frame 3: 165 pixels differ within left 16 top 4 right 27 bottom 19\n"
     "frame 4: only in B\n"
     "frame 5: only in B\n"
     "block changed: image at 278 of A, 278 of B: raster-bytes 0 -> 23; raster-sub-blocks 0 -> 1; "
     "length 22 -> 48; bytes 564c3331af03c44c -> a032d1533f21435e; cut 1 -> 0; indices - -> 165; "
     "indices-hash - -> ac5c5a652afd7ed0; code-size - -> 8\n"
     "block added: graphic-control at 326 of B, 8 bytes\n"
     "block added: image at 334 of B, 48 bytes\n"
     "block added: graphic-control at 382 of B, 8 bytes\n"
     "block added: image at 390 of B, 48 bytes\n"
     "block added: trailer at 438 of B, 1 byte\n"
     "result 3: frames as shown differ, and what is not pixels too\n"),
    ("cut in a descriptor", [base, "cut-descriptor.gif"], 3,
     "frame 4: only in A\n"
     "frame 5: only in A\n"
     "block changed: image at 334 of A, 334 of B: left 24 -> -; top 4 -> -; width 11 -> -; "
     "height 15 -> -; interlace 0 -> -; local-table 1 -> -; local-table-size 1 -> -; "
     "local-entries 4 -> -; local-colors da86206078dd3985 -> -; indices 165 -> -; "
     "indices-hash ac5c5a652afd7ed0 -> -; sort 0 -> -; reserved 0 -> -; code-size 8 -> -; "
     "raster-bytes 23 -> 0; raster-sub-blocks 1 -> 0; length 48 -> 4; "
     "bytes cad64249e70c0907 -> 9ca066f1a4ab2eea; cut 0 -> 1\n"
     "block removed: graphic-control at 382 of A, 8 bytes\n"
     "block removed: image at 390 of A, 48 bytes\n"
     "block removed: trailer at 438 of A, 1 byte\n"
     "result 3: frames as shown differ, and what is not pixels too\n"),
    ("removed", ["added.gif", base], 1,
     "block removed: comment at 438 of A, 6 bytes\n"
     "result 1: every frame as shown is the same; what is not pixels differs\n"),
]
for name, files, want_code, want_out in CASES:
    code, out, err = diff(*files)
    if code != want_code:
        fail(f"{name}: exit {code}, wanted {want_code}: {out}{err}")
    if out != want_out:
        fail(f"{name}: printed\n{out}wanted\n{want_out}")

# A file that is no GIF, or cannot be opened, ends the run with 4 and nothing on standard output;
# a command line of one name is a usage error of quessa's.
for name, args, want_code in [("no GIF", [base, "notgif.gif"], 4),
                              ("missing", ["missing.gif", base], 4),
                              ("both standard input", ["-", "-"], 4),
                              ("one name", [base], 234),
                              ("with --check", ["--check", base, base], 234)]:
    code, out, err = diff(*args)
    if code != want_code or out or not err:
        fail(f"{name}: exit {code} (wanted {want_code}), printed {out!r}, said {err!r}")
# Standard input against a file of the same bytes: compared by their hashes, the same.
with open(base, "rb") as f:
    r = subprocess.run([quessa, "--diff", "-", base], stdin=f, capture_output=True, text=True)
if (r.returncode, r.stdout) != (0, "result 0: the same bytes\n"):
    fail(f"standard input and the same file: exit {r.returncode}, printed {r.stdout!r}")

# Lines that cannot be written are told, not taken for a result.
with open("/dev/full", "w") as full:
    r = subprocess.run([quessa, "--diff", base, "both.gif"], stdout=full, capture_output=False,
                       stderr=subprocess.PIPE, text=True)
if r.returncode != 236 or "Standard output cannot be written" not in r.stderr:
    fail(f"to a full device: exit {r.returncode}, said {r.stderr!r}")
# Where the system gives no second thread (a user at its process limit), nothing is compared and
# the run says why. (A sanitized build's leak checker needs a thread of its own at the exit.)
if os.geteuid() == 0 and shutil.which("setpriv") and shutil.which("prlimit"):
    os.chmod(os.getcwd(), 0o755)
    for f in (base, "both.gif"):
        os.chmod(f, 0o644)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit",
                        "--nproc=1", quessa, "--diff", base, "both.gif"], capture_output=True,
                       text=True, env=env)
    if (r.returncode, r.stdout) != (4, "") or "cannot start the walk" not in r.stderr:
        fail(f"without a thread: exit {r.returncode}, printed {r.stdout!r}, said {r.stderr!r}")
else:
    print("note: not root, or no setpriv/prlimit: --diff without a thread is not tried")
print(f"{len(CASES) + 7} cases: {failures} failures")
sys.exit(1 if failures else 0)
