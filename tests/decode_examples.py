#!/usr/bin/env python3
"""Compiles every shipped example with both builds and decodes it with four real decoders.

usage: decode_examples.py VORNIK VORNIK16 EXAMPLES_DIR

Every decoder must read the GIF without an error or a warning. Each frame is compared twice,
as rows of RRGGBB, or None where transparent:
- as shown: the whole logical screen once the frame is drawn over what the frames before it
  left (disposal applied), as Pillow and ImageMagick compose it;
- as stored: the frame's own rectangle and pixels, as ImageMagick and giflib decode it, and
  giflib again on the file gifsicle writes back.
Both must be what the example's text describes (EXPECTED below), in every decoder and for
every frame, and Pillow must see the delays and the loop count the script sets.
Exit 0 on success, 1 on a failure, 77 when a decoder is not installed here (skipped).
"""
import glob
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# The decoders on the PATH (Debian's imagemagick, giflib-tools, gifsicle); None where absent.
CONVERT = shutil.which("convert")
IDENTIFY = shutil.which("identify")
GIFBUILD = shutil.which("gifbuild")
GIFSICLE = shutil.which("gifsicle")


def block(screen, rect, color):
    """Rows of a frame of size `screen` holding `color` in `rect`, transparent elsewhere."""
    w, h = screen
    x0, y0, bw, bh = rect
    return [[color if x0 <= x < x0 + bw and y0 <= y < y0 + bh else None for x in range(w)]
            for y in range(h)]


def solid(w, h, color):
    return [[color] * w for _ in range(h)]


def minimal_frames(frames):
    # A 2 x 2 checkerboard: black top left and bottom right, white top right and bottom left.
    want = [((0, 0, 2, 2), [["000000", "FFFFFF"], ["FFFFFF", "000000"]])]
    return [] if frames == want else [f"want {want}"]


def still_frames(frames):
    # A 64 x 48 gradient from red at the top to blue at the bottom in the eight table colors:
    # each row holds one color or two neighbours, and no row goes back towards red.
    table = ["F1000E", "D1002E", "B0004F", "90006F", "6F0090", "4F00B0", "2E00D1", "0E00F1"]
    if len(frames) != 1 or frames[0][0] != (0, 0, 64, 48):
        return ["want one frame of 64 x 48 at 0,0"]
    rows = frames[0][1]
    problems = []
    if any(c not in table for row in rows for c in row):
        return ["a pixel outside the eight colors"]
    lowest = 0
    for y, row in enumerate(rows):
        used = sorted({table.index(c) for c in row})
        if used[0] < lowest or used[-1] - used[0] > 1:
            problems.append(f"row {y}: colors {used} after color {lowest}")
        lowest = used[0]
    if set(rows[0]) != {table[0]} or set(rows[-1]) != {table[-1]}:
        problems.append("the top row is not all red or the bottom row not all blue")
    if {c for row in rows for c in row} != set(table):
        problems.append("not all eight colors are used")
    return problems


ANIMATION_SCREEN = (48, 24)
# Where each frame's block stands and its color; frame 1 covers the screen, its block 4 rows
# down at the left edge, transparent elsewhere.
ANIMATION_BLOCKS = [((8 * i, 4, 11, 15), color)
                    for i, color in enumerate(["FFFF00", "0080FF", "FFFFFF", "FFFF00", "0080FF"])]


def animation_frames(frames):
    # Frame 1 covers the 48 x 24 screen; frames 2 to 5 are their 11 x 15 blocks alone.
    want = [((0, 0) + ANIMATION_SCREEN, block(ANIMATION_SCREEN, *ANIMATION_BLOCKS[0]))]
    want += [(rect, solid(11, 15, color)) for rect, color in ANIMATION_BLOCKS[1:]]
    return compare_frames(frames, want)


def animation_shown(frames):
    # Each frame's area is restored to transparent before the next: one block at a time, never
    # a trail of earlier blocks.
    want = [((0, 0) + ANIMATION_SCREEN, block(ANIMATION_SCREEN, rect, color))
            for rect, color in ANIMATION_BLOCKS]
    return compare_frames(frames, want)


def compare_frames(frames, want):
    if len(frames) != len(want):
        return [f"{len(frames)} frames, want {len(want)}"]
    return [f"frame {i + 1} differs" for i, (got, exp) in enumerate(zip(frames, want)) if got != exp]


EXPECTED = {
    # name: (check of the stored frames, check of the shown frames, delays in hundredths of a
    # second or None, loop count or None); a still covers its screen, so it shows as stored.
    "minimal": (minimal_frames, minimal_frames, [None], None),
    "still": (still_frames, still_frames, [None], None),
    "animation": (animation_frames, animation_shown, [50, 20, 30, 40, 100], 0),
}


def hex_color(rgb):
    return "%02X%02X%02X" % tuple(rgb[:3])


def pillow_shown(data):
    """Screens, delays and loop count as Pillow shows them; raises on an error or truncation."""
    from PIL import Image

    frames, delays = [], []
    with Image.open(io.BytesIO(data)) as im:
        for i in range(im.n_frames):
            im.seek(i)
            im.load()
            delays.append(im.info["duration"] // 10 if "duration" in im.info else None)
            rgba = im.convert("RGBA")
            px = rgba.load()
            rows = [[hex_color(px[x, y]) if px[x, y][3] else None for x in range(rgba.width)]
                    for y in range(rgba.height)]
            frames.append(((0, 0, rgba.width, rgba.height), rows))
        loop = im.info.get("loop")
    return frames, delays, loop


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def magick_rgba(args):
    p = run([CONVERT, "-regard-warnings"] + args + ["-depth", "8", "rgba:-"],
            env=dict(os.environ, MAGICK_THREAD_LIMIT="1"))
    if p.returncode != 0 or p.stderr:
        raise RuntimeError(p.stderr.decode("latin-1").strip() or f"status {p.returncode}")
    return p.stdout


def rgba_rows(raw, at, w, h):
    rows = []
    for _ in range(h):
        row = raw[at:at + 4 * w]
        at += 4 * w
        rows.append([hex_color(row[i:i + 3]) if row[i + 3] else None
                     for i in range(0, len(row), 4)])
    return rows, at


def magick_frames(path):
    geo = run([IDENTIFY, "-regard-warnings", "-format", "%w %h %X %Y\n", path],
              env=dict(os.environ, MAGICK_THREAD_LIMIT="1"))
    if geo.returncode != 0 or geo.stderr:
        raise RuntimeError(geo.stderr.decode("latin-1").strip() or f"status {geo.returncode}")
    raw, at, frames = magick_rgba([path]), 0, []
    for line in geo.stdout.decode().splitlines():
        w, h, x, y = (int(v) for v in line.split())
        rows, at = rgba_rows(raw, at, w, h)
        frames.append(((x, y, w, h), rows))
    if at != len(raw):
        raise RuntimeError(f"{len(raw) - at} bytes of pixels beyond the frames")
    return frames


def magick_shown(path, screen):
    """Every frame composed onto the screen (-coalesce), as ImageMagick shows the animation."""
    w, h = screen
    raw, at, frames = magick_rgba([path, "-coalesce"]), 0, []
    while at < len(raw):
        if len(raw) - at < 4 * w * h:
            raise RuntimeError(f"{len(raw) - at} bytes of pixels beyond the frames")
        rows, at = rgba_rows(raw, at, w, h)
        frames.append(((0, 0, w, h), rows))
    return frames


def giflib_frames(path):
    """Frames from giflib's text dump: color maps, transparent index, one row of indices a line."""
    p = run([GIFBUILD, "-d", path])
    if p.returncode != 0 or p.stderr:
        raise RuntimeError(p.stderr.decode("latin-1").strip() or f"status {p.returncode}")
    lines = p.stdout.decode("latin-1").splitlines()
    screen_map, local_map, transparent, frames = [], None, None, []
    current = None
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        m = re.match(r"rgb (\d+) (\d+) (\d+) is \d+$", line)
        if m and current is not None:
            current.append("%02X%02X%02X" % tuple(int(v) for v in m.groups()))
        elif line == "screen map":
            current = screen_map
        elif line == "image map":
            local_map = current = []
        elif line == "end":
            current = None
        elif line.startswith("transparent index "):
            transparent = int(line.split()[2])
        elif line.startswith("image # "):
            left = top = 0
            local_map = None
        elif line.startswith("image left "):
            left = int(line.split()[2])
        elif line.startswith("image top "):
            top = int(line.split()[2])
        elif line.startswith("image bits "):
            _, _, w, _, h = line.split()
            w, h = int(w), int(h)
            table = local_map if local_map is not None else screen_map
            rows = []
            for row in lines[i + 1:i + 1 + h]:
                step = len(row) // w  # one digit per pixel, or two for more than 16 colors
                idx = [int(row[k:k + step], 16) for k in range(0, w * step, step)]
                rows.append([None if v == transparent else table[v] for v in idx])
            frames.append(((left, top, w, h), rows))
            transparent = None
            i += h
        i += 1
    return frames


def gifsicle_frames(path, work):
    """gifsicle decodes the file and writes it again; giflib reads back what it wrote."""
    out = os.path.join(work, "gifsicle.gif")
    p = run([GIFSICLE, path, "-o", out])
    if p.returncode != 0 or p.stderr:
        raise RuntimeError(p.stderr.decode("latin-1").strip() or f"status {p.returncode}")
    return giflib_frames(out)


def main():
    vornik, vornik16, examples = sys.argv[1:4]
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: Pillow is not installed (Debian's python3-pil); run with /usr/bin/python3")
        return SKIP
    # Each decoder: what it gives ("shown" or "stored" frames), how, and the tool it needs.
    decoders = [
        ("ImageMagick", "shown", lambda gif, work, screen: magick_shown(gif, screen), [CONVERT]),
        ("ImageMagick", "stored", lambda gif, work, screen: magick_frames(gif),
         [CONVERT, IDENTIFY]),
        ("giflib", "stored", lambda gif, work, screen: giflib_frames(gif), [GIFBUILD]),
        ("gifsicle", "stored", lambda gif, work, screen: gifsicle_frames(gif, work),
         [GIFSICLE, GIFBUILD]),
    ]
    missing = sorted({name for name, _, _, tools in decoders if None in tools})
    failures = []
    scripts = sorted(glob.glob(os.path.join(examples, "*.script")))
    if not scripts:
        failures.append(f"no example scripts in {examples}")
    with tempfile.TemporaryDirectory() as work:
        for script in scripts:
            name = os.path.basename(script)[:-len(".script")]
            if name not in EXPECTED:
                failures.append(f"{name}: no expected pixels stated for this example")
                continue
            check_stored, check_shown, want_delays, want_loop = EXPECTED[name]
            checks = {"stored": check_stored, "shown": check_shown}
            for builder in (vornik, vornik16):
                what = f"{os.path.basename(builder)} {name}"
                gif = os.path.join(work, name + ".gif")
                p = run([builder, script, gif])
                if p.returncode != 0:
                    failures.append(f"{what}: the build ended with {p.returncode}")
                    continue
                with open(gif, "rb") as f:
                    data = f.read()
                screen = (data[6] | data[7] << 8, data[8] | data[9] << 8)
                before = len(failures)
                try:
                    frames, delays, loop = pillow_shown(data)
                    failures += [f"{what}: Pillow shows {problem}" for problem in check_shown(frames)]
                    if delays != want_delays or loop != want_loop:
                        failures.append(f"{what}: delays {delays} loop {loop}, "
                                        f"want {want_delays} loop {want_loop}")
                except Exception as e:  # noqa: BLE001  any refusal is the failure reported
                    failures.append(f"{what}: Pillow: {e}")
                for decoder, kind, decode, tools in decoders:
                    if None in tools:
                        continue
                    try:
                        got = decode(gif, work, screen)
                    except Exception as e:  # noqa: BLE001
                        failures.append(f"{what}: {decoder}: {e}")
                        continue
                    failures += [f"{what}: {decoder} {kind}: {problem}"
                                 for problem in checks[kind](got)]
                print(("ok: " if len(failures) == before else "FAIL: ") + what)
    for f in failures:
        print("FAIL", f)
    if failures:
        return 1
    if missing:
        print("SKIP: not installed here, so not checked: " + ", ".join(missing))
        return SKIP
    print(f"{len(scripts)} examples show the same frames in Pillow, ImageMagick, giflib and "
          "gifsicle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
