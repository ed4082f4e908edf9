#!/usr/bin/env python3
"""Holds quessa --frames to what Pillow and ImageMagick show, frame by frame and pixel by pixel.

usage: compare_decoders.py QUESSA SHARED_DIR [--report]

Every GIF of SHARED_DIR/corpus/real and SHARED_DIR/samples is copied to a temporary folder. For
each that Pillow opens, every frame it loads (seek, convert('RGBA')) is compared with the frame
of `quessa --frames - --profile pillow`; for each that `convert FILE -coalesce` reads, every
frame with `--profile imagemagick`. Pixels whose alpha is 0 compare as (0, 0, 0, 0). Where a
decoder stops with an error, the frames before it are compared and the profile must show no
more than those (both profiles drop a short frame and the rest). Every file that differs must
match a row of EXPLAINED with its reason; any other difference is a fault of the compositor.
--report prints the counts and every difference. Exit 0 on success, 1 on a failure, 77 when the
decoders are not here (skipped).
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

SKIP = 77

# (decoder, file name): why the frames differ. Each row must still differ.
PILLOW_FILL = ("Pillow 9.4 raises TypeError as it fills the background for frame 2, a fault "
               "of its own; it shows no later frame")
SKIPS_BYTES = ("the walk ends at a byte that begins no block; the decoder skips such bytes "
               "and finds a later image, a second walk of its own that quessa does not make")
MAGICK_BAD_CODE = ("the last frame's data hold a code beyond the code table, where decoders stop: "
                   "ImageMagick shows that frame here, yet refuses whole the small fixtures whose "
                   "data end early or hold such a code; the profile drops the short frame")
EXPLAINED = {
    ("pillow", "samples-anim-loop.gif"): PILLOW_FILL,
    ("pillow", "samples-no-trailer.gif"): PILLOW_FILL,
    ("pillow", "samples-truncated-mid-raster.gif"): PILLOW_FILL,
    ("pillow", "real-pillow__Tests__images__background_outside_palette.gif"): PILLOW_FILL,
    ("pillow", "real-pillow__Tests__images__decompression_bomb_extents.gif"):
        "Pillow refuses frame 2 by its size guard (DecompressionBombError)",
    ("pillow", "real-pillow__Tests__images__no_palette_with_transparency_after_rgb.gif"):
        "Pillow 9.4 raises ValueError (image has no palette) on frame 2, a fault of its own",
    ("pillow", "real-pillow__Tests__images__test_extents_transparency.gif"): SKIPS_BYTES,
    ("imagemagick", "real-pillow__Tests__images__test_extents_transparency.gif"): SKIPS_BYTES,
    ("pillow", "real-mdextract__gif__ImageTestSuite__ce774930ac70449f38a18789c70095b8.gif"):
        "LZW minimum code sizes 0 and 255, which no decoder can read as codes: Pillow draws "
        "something of its own, quessa draws nothing and the profile drops the frame",
    ("imagemagick", "real-libvips__test__test-suite__images__invalid_multiframe.gif"):
        MAGICK_BAD_CODE,
    ("imagemagick", "real-mdextract__gif__ImageTestSuite__adf6f850b13dff73ebb22862c6ab028b.gif"):
        MAGICK_BAD_CODE,
}


def cleared(im):
    """The picture with every pixel of alpha 0 as (0, 0, 0, 0)."""
    from PIL import Image
    mask = im.getchannel("A").point(lambda v: 255 if v else 0)
    out = Image.new("RGBA", im.size, (0, 0, 0, 0))
    out.paste(im, (0, 0), mask)
    return out


def pillow_frames(path):
    """(frames as RGBA images, stopped early); None when Pillow does not open the file."""
    from PIL import Image
    frames = []
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            im = Image.open(path)
    except Exception:
        return None
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            index = 0
            while True:
                try:
                    im.seek(index)
                except EOFError:
                    return frames, False
                frames.append(im.convert("RGBA"))
                index += 1
    except Exception:
        return frames, True


def magick_frames(path):
    """The coalesced frames; None when convert refuses the file (it reads all or nothing)."""
    from PIL import Image
    size = subprocess.run(["convert", path, "-coalesce", "-format", "%w %h\n", "info:"],
                          capture_output=True, text=True)
    raw = subprocess.run(["convert", path, "-coalesce", "-depth", "8", "RGBA:-"],
                         capture_output=True)
    if size.returncode != 0 or raw.returncode != 0:
        return None
    frames, at = [], 0
    for line in size.stdout.split("\n"):
        if not line:
            continue
        w, h = (int(v) for v in line.split())
        n = w * h * 4
        frames.append(Image.frombytes("RGBA", (w, h), raw.stdout[at:at + n]))
        at += n
    return frames, False


def quessa_frames(quessa, path, profile, size):
    from PIL import Image
    run = subprocess.run([quessa, "--frames", "-", "--profile", profile, path],
                         capture_output=True)
    n = size[0] * size[1] * 4
    data = run.stdout
    if n == 0 or len(data) % n:
        return None, run.returncode
    return [Image.frombytes("RGBA", size, data[i:i + n]) for i in range(0, len(data), n)], \
        run.returncode


def compare(quessa, decoder, path):
    """(frames compared, identical, first difference or None); None when the decoder does not
    read the file."""
    from PIL import ImageChops
    got = pillow_frames(path) if decoder == "pillow" else magick_frames(path)
    if got is None:
        return None
    frames, stopped = got
    if not frames:
        return None
    ours, code = quessa_frames(quessa, path, decoder, frames[0].size)
    if ours is None:
        return len(frames), 0, "canvas or frame sizes differ (quessa result %d)" % code
    identical, first = 0, None
    for i, theirs in enumerate(frames):
        if i >= len(ours):
            first = first or "quessa shows %d frames, %s %d" % (len(ours), decoder, len(frames))
            continue
        if theirs.size != ours[i].size:
            first = first or "frame %d: size %s, ours %s" % (i + 1, theirs.size, ours[i].size)
            continue
        box = ImageChops.difference(cleared(theirs), cleared(ours[i])).getbbox()
        if box is None:
            identical += 1
        else:
            first = first or "frame %d: pixels differ in %s: %s %s, ours %s" % (
                i + 1, box, decoder, cleared(theirs).getpixel(box[:2]),
                cleared(ours[i]).getpixel(box[:2]))
    if len(ours) > len(frames) and not first:
        first = "quessa shows %d frames, %s %d%s" % (len(ours), decoder, len(frames),
                                                     " (it stopped)" if stopped else "")
    return len(frames), identical, first


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 1
    quessa, shared = sys.argv[1], sys.argv[2]
    report = "--report" in sys.argv[3:]
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("compare_decoders: skipped: Python has no Pillow")
        return SKIP
    if shutil.which("convert") is None:
        print("compare_decoders: skipped: no convert (ImageMagick)")
        return SKIP
    sources = []
    for folder in ("corpus/real", "samples"):
        base = os.path.join(shared, folder)
        if os.path.isdir(base):
            sources += [os.path.join(base, n) for n in sorted(os.listdir(base))
                        if n.endswith(".gif")]
    if not sources:
        print("compare_decoders: skipped: no GIFs under", shared)
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for src in sources:
            dst = os.path.join(tmp, os.path.basename(os.path.dirname(src)) + "-" +
                               os.path.basename(src))
            shutil.copyfile(src, dst)
            copies.append(dst)
        jobs = [(d, c) for d in ("pillow", "imagemagick") for c in copies]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(lambda j: (j, compare(quessa, j[0], j[1])), jobs))
        for decoder in ("pillow", "imagemagick"):
            files = frames = identical = explained = 0
            seen = set()
            for (d, path), r in results:
                if d != decoder or r is None:
                    continue
                name = os.path.basename(path)
                files += 1
                frames += r[0]
                identical += r[1]
                reason = EXPLAINED.get((decoder, name))
                if r[2] is None:
                    if reason:
                        print("compare_decoders: %s %s is explained but no longer differs" %
                              (decoder, name))
                        failures += 1
                    continue
                seen.add(name)
                if reason:
                    explained += r[0] - r[1]
                    if report:
                        print("  %s %s: %s (%s)" % (decoder, name, r[2], reason))
                else:
                    failures += 1
                    print("compare_decoders: %s %s: %s" % (decoder, name, r[2]))
            print("compare_decoders: %s: %d files, %d frames compared, %d identical, "
                  "%d explained" % (decoder, files, frames, identical, explained))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
