#!/usr/bin/env python3
"""quessa --sheet: every frame as shown, in one PNG, pixel for pixel.

usage: sheet_test.py QUESSA [SHARED_DIR]

Small GIFs made here by Pillow, of solid frames whose colours are known, give sheets whose
every pixel is foretold: the grid's columns (ceil(sqrt(frames)), at most 16, fewer where the
frames of a row would outgrow the memory held), the 2 transparent pixels between cells, the
transparent cells past the last frame. Then the small GIFs of SHARED_DIR (samples and real
files) each give a sheet whose cells are the frames of `quessa --frames -` and whose gaps are
transparent; `--sheet -` writes the same bytes to standard output. Exit 0 on success, 1 on a
failure, 77 without Pillow (skipped).
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
GAP = 2
MOST_COLUMNS = 16
HELD = 1 << 20  # bytes held beyond one canvas for a row of the sheet
SMALL = 200_000  # the shared files compared: those of at most this many bytes
CLEAR = (0, 0, 0, 0)


def columns_of(frames, width, height):
    most = min(MOST_COLUMNS, frames, 2 + HELD // (width * height * 4))
    return min(most, math.isqrt(frames - 1) + 1)


def expected_size(frames, width, height):
    c = columns_of(frames, width, height)
    r = -(-frames // c)
    return c, r, (c * width + (c - 1) * GAP, r * height + (r - 1) * GAP)


def solid_gif(path, colours, size):
    """A GIF of one frame per colour, each filling the screen."""
    from PIL import Image
    frames = [Image.new("RGB", size, c) for c in colours]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=50, loop=0,
                   disposal=1, optimize=False)


def check_sheet(sheet, cells, size, failures, what):
    """cells[i]: the picture of cell i, or a colour that fills it; None past the last frame."""
    from PIL import Image, ImageChops
    frames = sum(1 for c in cells if c is not None)
    c, r, want = expected_size(frames, *size)
    if sheet.size != want or sheet.mode != "RGBA":
        failures.append(f"{what}: a sheet of {sheet.size} {sheet.mode}, not {want} RGBA")
        return
    w, h = size
    mask = Image.new("L", sheet.size, 255)  # the gaps and empty cells: all that no frame fills
    for i in range(c * r):
        x, y = (i % c) * (w + GAP), (i // c) * (h + GAP)
        cell = sheet.crop((x, y, x + w, y + h))
        want_cell = cells[i] if i < len(cells) else None
        if want_cell is None:
            continue
        mask.paste(0, (x, y, x + w, y + h))
        if not isinstance(want_cell, Image.Image):
            want_cell = Image.new("RGBA", size, want_cell)
        if ImageChops.difference(cell, want_cell).getbbox() is not None:
            failures.append(f"{what}: cell {i} (column {i % c}, row {i // c}) is not frame {i + 1}")
            return
    rest = Image.new("RGBA", sheet.size, CLEAR)
    rest.paste(sheet, (0, 0), mask)
    if rest.getbbox() is not None:
        failures.append(f"{what}: a gap or an empty cell is not transparent at {rest.getbbox()}")


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def main():
    try:
        from PIL import Image
    except ImportError:
        print("SKIP: no Pillow to read the sheets with (install Debian's python3-pil)")
        return SKIP
    Image.MAX_IMAGE_PIXELS = None
    quessa = os.path.realpath(sys.argv[1])
    shared = sys.argv[2] if len(sys.argv) > 2 else None
    failures = []
    work = tempfile.mkdtemp()
    try:
        os.chdir(work)
        # (frames, canvas): one frame; a last row of 2 in 5 columns; the 16-column cap
        # (ceil(sqrt(300)) is 18); a canvas of 1 MiB, whose rows hold 3 frames at most.
        for n, size in [(1, (3, 2)), (17, (3, 2)), (300, (2, 3)), (10, (512, 512))]:
            colours = [((37 * i) % 256, (91 * i + 40) % 256, (i * 7) % 256) for i in range(n)]
            gif = f"solid-{n}.gif"
            solid_gif(gif, colours, size)
            r = run([quessa, "--sheet", "sheet.png", "-f", gif])
            if r.returncode != 0 or r.stdout or r.stderr:
                failures.append(f"{gif}: exit status {r.returncode}, {r.stdout + r.stderr!r}")
                continue
            check_sheet(Image.open("sheet.png"), [c + (255,) for c in colours], size, failures,
                        gif)
        c, _, _ = expected_size(10, 512, 512)
        if c != 3:
            failures.append(f"ten frames of 512 x 512 in {c} columns, not 3")

        if shared:
            names = []
            for folder in ("samples", "corpus/real"):
                top = os.path.join(shared, folder)
                if os.path.isdir(top):
                    names += sorted(os.path.join(top, f) for f in os.listdir(top)
                                    if f.endswith(".gif"))
            names = [n for n in names if os.path.getsize(n) <= SMALL]
            if not names:
                print(f"note: no GIFs in {shared}/samples nor {shared}/corpus/real: only the "
                      "fixtures made here are checked")
            compared = 0
            for path in names:
                shutil.copyfile(path, "in.gif")
                what = os.path.basename(path)
                raw = run([quessa, "--frames", "-", "in.gif"])
                first = run([quessa, "-f", "--frame", "1", "--frames", "one.png", "in.gif"])
                sheet = run([quessa, "-f", "--sheet", "sheet.png", "in.gif"])
                piped = run([quessa, "--sheet", "-", "in.gif"])
                if first.returncode != 0 or not raw.stdout:
                    # No frame, or none with pixels: no sheet either, and a line that says so.
                    if sheet.returncode == 0 or not sheet.stderr:
                        failures.append(f"{what}: a sheet of no frame ({sheet.returncode})")
                    continue
                if sheet.returncode != raw.returncode or piped.returncode != raw.returncode:
                    failures.append(f"{what}: --sheet ends with {sheet.returncode}, --sheet - "
                                    f"with {piped.returncode}, --frames - with {raw.returncode}")
                    continue
                size = Image.open("one.png").size
                step = size[0] * size[1] * 4
                frames = [Image.frombytes("RGBA", size, raw.stdout[at:at + step])
                          for at in range(0, len(raw.stdout), step)]
                with open("sheet.png", "rb") as f:
                    if f.read() != piped.stdout:
                        failures.append(f"{what}: --sheet - writes other bytes than --sheet FILE")
                check_sheet(Image.open("sheet.png"), frames, size, failures, what)
                compared += 1
            print(f"{compared} sheets of shared GIFs compared with their frames")
    finally:
        os.chdir("/")
        shutil.rmtree(work)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
