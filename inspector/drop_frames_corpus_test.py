#!/usr/bin/env python3
"""--drop-frames on every animated real file and sample: each frame kept shows as before.

usage: drop_frames_corpus_test.py QUESSA SHARED_DIR

For each file that a walk here follows block by block and that has two frames or more, every
single frame is dropped in turn (for files of more than MAX_ALL frames, a spread of SAMPLE of
them). A copy that quessa makes must be the clean copy (no edits) with exactly the bytes of the
dropped frame left out (its graphic control blocks and its image between the image before it
and its own, and the plain text extensions after such a control block), block for block, but
for images drawn anew where a frame kept was drawn over the one dropped. Each frame kept must show
as in the input, byte for byte, under `quessa --frames -` (the browser profile) and in Pillow;
a frame that Pillow shows differently from the browser profile in the input already is not held
to Pillow. A refusal must be result 227, with no copy left, and then the whole input's frames
under the browser profile must indeed differ from the copy's that a byte cut would give.
Exit 0 on success, 1 on a failure, 77 when the files or Pillow are missing.
"""
import concurrent.futures
import io
import os
import subprocess
import sys
import tempfile

from edit_corpus_test import blocks, gif_files

SKIP = 77
MAX_ALL, SAMPLE = 12, 6
REFUSED, CANVAS_TOO_LARGE = 227, 231
# Pillow starts the canvas with the first colour of the first frame's table where the browser
# profile starts it transparent: with frame 1 dropped, a frame that leaves some of the canvas
# undrawn shows that colour there in Pillow.
PILLOW_NEW_FIRST = "Pillow's canvas starts with the new first frame's first colour"
EXPLAINED = {
    ("pillow-anim.gif", 1): PILLOW_NEW_FIRST,
    ("peterdn__gifs__animated_transparent_firstframerestoreprev_loop.gif", 1): PILLOW_NEW_FIRST,
    ("pillow__Tests__images__palette_not_needed_for_second_frame.gif", 1): PILLOW_NEW_FIRST,
}


def browser_frames(quessa, data):
    """The frames as the browser profile shows them, or None."""
    run = subprocess.run([quessa, "--frames", "-", "-"], input=data, capture_output=True)
    if run.returncode != 0:
        return None
    return run.stdout


def split_frames(raw, width, height, count):
    size = width * height * 4
    if size == 0 or len(raw) != size * count:
        return None
    return [raw[i * size:(i + 1) * size] for i in range(count)]


def pillow_frames(data):
    from PIL import Image
    try:
        im = Image.open(io.BytesIO(data))
        out = []
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            rgba = im.convert("RGBA")
            px = bytearray(rgba.tobytes())
            for p in range(0, len(px), 4):  # a transparent pixel has no colour
                if px[p + 3] == 0:
                    px[p:p + 4] = b"\0\0\0\0"
            out.append((rgba.size, bytes(px)))
        return out
    except Exception:  # noqa: BLE001 - a file Pillow cannot read is not held to it
        return None


def without_frame(ref, found, frame):
    """The clean copy with the bytes of frame `frame` (from 1) left out."""
    images = [i for i, blk in enumerate(found) if blk[0] == "image"]
    at = images[frame - 1]
    before = images[frame - 2] if frame > 1 else 0
    cut = [found[at]]
    in_frame = False
    for blk in found[before + 1:at]:
        if blk[0] == "control":
            in_frame = True
        if blk[0] == "control" or (blk[0] == "text" and in_frame):
            cut.append(blk)
    keep = bytearray()
    pos = 0
    for _, start, end, _ in sorted(cut, key=lambda b: b[1]):
        keep += ref[pos:start]
        pos = end
    return bytes(keep + ref[pos:])



def only_images_redrawn(expected, copy):
    """Whether the copy is `expected` but for images drawn anew, block for block."""
    if copy == expected:
        return True
    want, got = blocks(expected), blocks(copy)
    if want is None or got is None or len(want) != len(got):
        return False
    if expected[:want[0][1]] != copy[:got[0][1]]:
        return False
    for (kind, s1, e1, _), (kind2, s2, e2, _) in zip(want, got):
        if kind != kind2 or (kind != "image" and expected[s1:e1] != copy[s2:e2]):
            return False
    return True


def check_file(quessa, path, work):
    fails = []
    src = os.path.join(work, "in.gif")
    with open(path, "rb") as f, open(src, "wb") as g:
        g.write(f.read())
    ref_path = os.path.join(work, "ref.gif")
    walked = subprocess.run([quessa, "-Q", "--no-listing", src, ref_path],
                            capture_output=True).returncode
    if not os.path.exists(ref_path):
        return fails, 0, 0, 0
    ref = open(ref_path, "rb").read()
    found = blocks(ref)
    if found is None:
        return fails, 0, 0, 0
    count = sum(1 for b in found if b[0] == "image")
    if count < 2:
        return fails, 0, 0, 0
    raw = browser_frames(quessa, ref)
    width, height = ref[6] | ref[7] << 8, ref[8] | ref[9] << 8
    shown = split_frames(raw, width, height, count) if raw is not None else None
    if shown is None:
        return fails, 0, 0, 0  # frames the browser drops, or a canvas the first frame grows
    pil = pillow_frames(ref)
    frames = range(1, count + 1)
    if count > MAX_ALL:
        frames = sorted({1 + (count - 1) * i // (SAMPLE - 1) for i in range(SAMPLE)})
    name = os.path.basename(path)
    tried = refused = redrawn = 0
    for k in frames:
        out = os.path.join(work, f"drop{k}.gif")
        run = subprocess.run([quessa, "-Q", "--no-listing", "--drop-frames", str(k), src, out],
                             capture_output=True)
        expected = without_frame(ref, found, k)
        kept = shown[:k - 1] + shown[k:]
        tried += 1
        if run.returncode == CANVAS_TOO_LARGE and not os.path.exists(out):
            continue
        if run.returncode == REFUSED:
            refused += 1
            if os.path.exists(out):
                fails.append(f"{name} drop {k}: refused and left a copy")
            cut_raw = browser_frames(quessa, expected)
            if cut_raw is not None and split_frames(cut_raw, width, height, count - 1) == kept:
                fails.append(f"{name} drop {k}: refused, yet every frame kept shows as before")
            continue
        if run.returncode != walked:
            fails.append(f"{name} drop {k}: ended with {run.returncode}")
            continue
        copy = open(out, "rb").read()
        said = run.stderr.decode(errors="replace").split("The copy draws ")
        if len(said) > 1:
            redrawn += int(said[1].split()[0])
        if not only_images_redrawn(expected, copy):
            fails.append(f"{name} drop {k}: bytes other than the frame's and images drawn anew")
            continue
        got = browser_frames(quessa, copy)
        if got is None or split_frames(got, width, height, count - 1) != kept:
            fails.append(f"{name} drop {k}: a frame kept shows differently (browser profile)")
        if pil is None or len(pil) != count:
            continue
        pil_copy = pillow_frames(copy)
        if pil_copy is None or len(pil_copy) != count - 1:
            fails.append(f"{name} drop {k}: Pillow reads {pil_copy and len(pil_copy)} frames")
            continue
        for j, (orig, now) in enumerate(zip(pil[:k - 1] + pil[k:], pil_copy)):
            i = j if j < k - 1 else j + 1  # the frame's index in the input
            alike_before = orig[0] == (width, height) and orig[1] == shown[i]
            if alike_before and orig != now and (name, k) not in EXPLAINED:
                fails.append(f"{name} drop {k}: Pillow shows frame {i + 1} differently")
                break
    return fails, tried, refused, redrawn


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    quessa, shared = sys.argv[1], sys.argv[2]
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: no Pillow (Debian's python3-pil)")
        return SKIP
    files = list(gif_files(shared))
    if not files:
        print(f"SKIP: no GIF files under {shared}")
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        def one(i_path):
            i, path = i_path
            work = os.path.join(tmp, str(i))
            os.mkdir(work)
            return check_file(quessa, path, work)

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(one, enumerate(files)))
    failures = [line for lines, _, _, _ in results for line in lines]
    tried = sum(n for _, n, _, _ in results)
    refused = sum(n for _, _, n, _ in results)
    redrawn = sum(n for _, _, _, n in results)
    for line in failures[:50]:
        print("FAIL:", line)
    print(f"{len(files)} files, {tried} frames dropped ({refused} refused, "
          f"{redrawn} frames drawn anew), {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
