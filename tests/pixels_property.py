#!/usr/bin/env python3
"""Random pixel rows through the builder's setimagepixels, decoded by Pillow.

usage: pixels_property.py VORNIK VORNIK16 [COUNT]

Each case is an image of random size (some wider than a script line piece), code size 2 to 8,
interlaced or not, with a global or a local color table, its rows written with one or two digits
a pixel as the table's size asks, blanks here and there. Pillow must give back the same palette
indices. Exit 0 on success, 1 on a failure, 77 when Pillow is not installed here (skipped).
"""
import os
import random
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("SKIP: Pillow is not installed for", sys.executable)
    sys.exit(77)


def script_for(rng, width, height, code_size, interlaced, local):
    colors = 1 << code_size
    table_field = code_size - 1
    pixels = [[rng.randrange(colors) for _ in range(width)] for _ in range(height)]
    # Runs make the table grow long strings, noise makes it fill and clear.
    if rng.random() < 0.5:
        for row in pixels:
            for x in range(1, width):
                if rng.random() < 0.8:
                    row[x] = row[x - 1]
    entries = " ".join("%02X%02X%02X" % (i, 255 - i, i // 2) for i in range(colors))
    two = colors > 16
    lines = ["setdocumentheader = GIF89a"]
    if local:
        lines.append("setlogicalscreendescriptor = %d %d 0 0 7 0 0 0" % (width, height))
        lines.append("setimagepixels = 0 0 %d %d %d 0 %d 1 %d"
                     % (width, height, table_field, int(interlaced), code_size))
        lines += ["setrgbcolortable = %d" % colors, entries, "endset"]
    else:
        lines.append("setlogicalscreendescriptor = %d %d %d 0 7 1 0 0"
                     % (width, height, table_field))
        lines += ["setrgbcolortable = %d" % colors, entries, "endset"]
        lines.append("setimagepixels = 0 0 %d %d 0 0 %d 0 %d"
                     % (width, height, int(interlaced), code_size))
    for row in pixels:
        words = [("%02X" if two else "%X") % p for p in row]
        sep = " " if two or rng.random() < 0.3 else ""
        lines.append(sep.join(words))
    lines += ["endset", "seteoi", ""]
    return "\n".join(lines), pixels


def main():
    vornik, vornik16 = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    rng = random.Random(20261225)
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for case in range(count):
            width = rng.choice([1, 2, 7, rng.randrange(1, 80), rng.randrange(300, 900)])
            height = rng.choice([1, 2, 3, 9, rng.randrange(1, 60)])
            code_size = rng.randrange(2, 9)
            interlaced = rng.random() < 0.5
            local = rng.random() < 0.3
            builder = vornik16 if case % 2 else vornik
            text, pixels = script_for(rng, width, height, code_size, interlaced, local)
            script = os.path.join(work, "s")
            gif = os.path.join(work, "g.gif")
            with open(script, "w") as f:
                f.write(text)
            what = "case %d: %dx%d, code size %d, %s, %s table, %s" % (
                case, width, height, code_size, "interlaced" if interlaced else "progressive",
                "local" if local else "global", os.path.basename(builder))
            run = subprocess.run([builder, script, gif], capture_output=True)
            if run.returncode != 0:
                print("FAIL:", what, "exit", run.returncode)
                failures += 1
                continue
            with Image.open(gif) as im:
                im.load()
                got = list(im.getdata())
            want = [p for row in pixels for p in row]
            if got != want:
                print("FAIL:", what, "Pillow decodes other indices")
                failures += 1
    print("%d passed, %d failed" % (count - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
