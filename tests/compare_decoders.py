#!/usr/bin/env python3
"""Holds quessa --frames to what Pillow, ImageMagick and Chromium show, frame by frame and pixel
by pixel.

usage: compare_decoders.py QUESSA SHARED_DIR [--report] [--decoder NAME]... [--frame-times PATH]

Every GIF of SHARED_DIR/corpus/real and SHARED_DIR/samples is copied to a temporary folder. For
each that Pillow opens, every frame it loads (seek, convert('RGBA')) is compared with the frame
of `quessa --frames - --profile pillow`; for each that `convert FILE -coalesce` reads, every
frame with `--profile imagemagick`. With `--decoder chromium` (and the frame_times program
built beside quessa), headless Chromium decodes every file with ImageDecoder
(chromium_frames.py) and each frame it gives is compared with `--profile browser`, pixels and
how long it is shown. Without --decoder, Pillow and ImageMagick are compared. Pixels whose
alpha is 0 compare as (0, 0, 0, 0). Where a decoder stops with an error, the frames before it
are compared and the profile must show no more than those (the pillow and imagemagick profiles
drop a short frame and the rest). Every file that differs must match a row of EXPLAINED with
its reason; any other difference is a fault of the compositor. --report prints the counts,
every difference, and for Chromium the files it refuses. Exit 0 on success, 1 on a failure, 77
when the decoders are not here (skipped).
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import warnings

import chromium_frames

SKIP = 77
DECODERS = ("pillow", "imagemagick", "chromium")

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
    ("chromium", "real-mdextract__gif__ImageTestSuite__ce774930ac70449f38a18789c70095b8.gif"):
        "frame 1, of one pixel, has the LZW minimum code size 0, which gives no codes to read: "
        "Chromium draws a colour of its own there, quessa draws nothing",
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


def pixel_difference(index, decoder, theirs, ours):
    """None when the two pictures are alike; else where they differ, and the first pixel that
    does, row by row."""
    from PIL import ImageChops
    box = ImageChops.difference(theirs, ours).getbbox()
    if box is None:
        return None
    at = next((x, y) for y in range(box[1], box[3]) for x in range(box[0], box[2])
              if theirs.getpixel((x, y)) != ours.getpixel((x, y)))
    return "frame %d: pixels differ in %s, first at %s: %s %s, ours %s" % (
        index + 1, box, at, decoder, theirs.getpixel(at), ours.getpixel(at))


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
        difference = pixel_difference(i, decoder, cleared(theirs), cleared(ours[i]))
        if difference is None:
            identical += 1
        else:
            first = first or difference
    if len(ours) > len(frames) and not first:
        first = "quessa shows %d frames, %s %d%s" % (len(ours), decoder, len(frames),
                                                     " (it stopped)" if stopped else "")
    return len(frames), identical, first


class QuessaDigests:
    """The SHA-256 digests of the frames of `quessa --frames - --profile browser`, cut at the
    size Chromium gives, read as they stream (a file's frames can take hundreds of MB)."""

    def __init__(self, quessa, path, width, height):
        self.size = (width, height)
        self.digests, self.whole = [], True
        n = width * height * 4
        run = subprocess.Popen([quessa, "--frames", "-", "--profile", "browser", path],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        while n:
            data = run.stdout.read(n)
            if not data:
                break
            if len(data) < n:
                self.whole = False
                break
            self.digests.append(hashlib.sha256(cleared_bytes(data, self.size)).hexdigest())
        run.stdout.close()
        self.code = run.wait()
        self.whole = self.whole and n > 0


def cleared_bytes(rgba, size):
    """Raw RGBA of that size with every pixel of alpha 0 as (0, 0, 0, 0)."""
    from PIL import Image
    return cleared(Image.frombytes("RGBA", size, rgba)).tobytes()


def chromium_shown_for(duration):
    """The hundredths of a second Chromium shows a frame for, from ImageDecoder's duration in
    microseconds (the file's delay): as it animates, a frame of 10 ms or less for 100 ms."""
    if duration is None or duration % 10000:
        return None
    return 10 if duration <= 10000 else duration // 10000


def frame_times(program, paths):
    """{path: [(delay, shown_for) of each frame]} as the compositor gives them under the browser
    profile."""
    run = subprocess.run([program, "browser"] + paths, capture_output=True, text=True, check=True)
    times = {p: [] for p in paths}
    for line in run.stdout.splitlines():
        path, _, delay, shown = line.split("\t")
        times[path].append((int(delay), int(shown)))
    return times


def chromium_compare(quessa, times, path, got, ours):
    """(frames compared, identical, first difference or None) for what Chromium posted of one
    file against quessa's digests and the compositor's times."""
    from PIL import Image
    posts = sorted(got["frames"], key=lambda p: p["frame"])
    identical, first = 0, None
    if not ours.whole:
        return len(posts), 0, "canvas or frame sizes differ (quessa result %d)" % ours.code
    for post in posts:
        i = post["frame"]
        label = "frame %d" % (i + 1)
        if (post["width"], post["height"]) != ours.size:
            first = first or "%s: size %dx%d, ours %dx%d" % (label, post["width"],
                                                               post["height"], *ours.size)
            continue
        if i >= len(ours.digests):
            first = first or "quessa shows %d frames, chromium %d" % (len(ours.digests),
                                                                      len(posts))
            continue
        shown = chromium_shown_for(post["duration"])
        if post["digest"] != ours.digests[i]:
            if not first and i in got["pixels"]:
                run = subprocess.run([quessa, "--frames", "-", "--frame", str(i + 1), "--profile",
                                      "browser", path], capture_output=True)
                first = pixel_difference(
                    i, "chromium", Image.frombytes("RGBA", ours.size, got["pixels"][i]),
                    cleared(Image.frombytes("RGBA", ours.size, run.stdout)))
            first = first or "%s: pixels differ" % label
        elif i >= len(times) or shown != times[i][1]:
            first = first or "%s: chromium shows it for %s us, ours for %s hundredths" % (
                label, post["duration"], times[i][1] if i < len(times) else None)
        else:
            identical += 1
    if len(ours.digests) > len(posts) and not first:
        first = "quessa shows %d frames, chromium %d%s" % (
            len(ours.digests), len(posts), " (it stopped: %s)" % got["error"][1]
            if got["error"] else "")
    return len(posts), identical, first


def chromium_results(quessa, times_program, copies, report):
    """[(("chromium", path), result)] for every copy, the result as compare() gives it; raises
    chromium_frames.Unavailable when Chromium does not run here, chromium_frames.Stalled when
    it stops on the way."""
    by_name = {os.path.basename(c): c for c in copies}
    times = frame_times(times_program, copies)
    ours, asked, lock = {}, set(), threading.Lock()

    def wants_pixels(name, post):
        # The first frame that differs in each file is sent whole, to say where it differs.
        with lock:
            if name not in ours:
                ours[name] = concurrent.futures.Future()
                compute = True
            else:
                compute = False
            future = ours[name]
        if compute:
            try:
                future.set_result(QuessaDigests(quessa, by_name[name], post["width"],
                                                post["height"]))
            except Exception as e:
                future.set_exception(e)
        digests = future.result().digests
        i = post["frame"]
        if i < len(digests) and digests[i] == post["digest"]:
            return False
        with lock:
            if name in asked:
                return False
            asked.add(name)
            return True

    files, agent = chromium_frames.decode_all(os.path.dirname(copies[0]), list(by_name),
                                               wants_pixels)
    print("compare_decoders: chromium: %s (%s)" % (
        chromium_frames.version(chromium_frames.executable()), agent))
    results = []
    for name, got in files.items():
        path = by_name[name]
        if not got["frames"]:
            if report:
                print("  chromium refuses %s: %s" % (name, got["error"][1] if got["error"]
                                                    else "no frame"))
            results.append((("chromium", path), None))
            continue
        results.append((("chromium", path),
                        chromium_compare(quessa, times[path], path, got, ours[name].result())))
    return results


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].replace("usage: ", ""))
    parser.add_argument("quessa")
    parser.add_argument("shared")
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--decoder", action="append", choices=DECODERS)
    parser.add_argument("--frame-times", help="the frame_times program, for chromium")
    args = parser.parse_args()
    decoders = args.decoder or ["pillow", "imagemagick"]
    quessa, report = args.quessa, args.report
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("compare_decoders: skipped: Python has no Pillow")
        return SKIP
    if "imagemagick" in decoders and shutil.which("convert") is None:
        print("compare_decoders: skipped: no convert (ImageMagick)")
        return SKIP
    if "chromium" in decoders and not args.frame_times:
        print("compare_decoders: chromium needs --frame-times")
        return 1
    sources = []
    for folder in ("corpus/real", "samples"):
        base = os.path.join(args.shared, folder)
        if os.path.isdir(base):
            sources += [os.path.join(base, n) for n in sorted(os.listdir(base))
                        if n.endswith(".gif")]
    if not sources:
        print("compare_decoders: skipped: no GIFs under", args.shared)
        return SKIP
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for src in sources:
            dst = os.path.join(tmp, os.path.basename(os.path.dirname(src)) + "-" +
                               os.path.basename(src))
            shutil.copyfile(src, dst)
            copies.append(dst)
        results = []
        if "chromium" in decoders:
            try:
                results = chromium_results(quessa, args.frame_times, copies, report)
            except chromium_frames.Unavailable as e:
                print("compare_decoders: skipped: %s" % e)
                return SKIP
            except chromium_frames.Stalled as e:
                print("compare_decoders: chromium: %s" % e)
                return 1
        jobs = [(d, c) for d in decoders if d != "chromium" for c in copies]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results += list(pool.map(lambda j: (j, compare(quessa, j[0], j[1])), jobs))
        for decoder in decoders:
            files = frames = identical = explained = unopened = 0
            reasons = {}
            for (d, path), r in results:
                if d != decoder:
                    continue
                if r is None:
                    unopened += 1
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
                if reason:
                    explained += r[0] - r[1]
                    counts = reasons.setdefault(reason, [0, 0])
                    counts[0] += 1
                    counts[1] += r[0] - r[1]
                    if report:
                        print("  %s %s: %s (%s)" % (decoder, name, r[2], reason))
                else:
                    failures += 1
                    print("compare_decoders: %s %s: %s" % (decoder, name, r[2]))
            print("compare_decoders: %s: %d files, %d frames compared, %d identical, "
                  "%d explained" % (decoder, files, frames, identical, explained))
            if report:
                for reason, (n, f) in sorted(reasons.items(), key=lambda kv: -kv[1][1]):
                    print("  %d frames of %d files: %s" % (f, n, reason))
                print("  %d files %s does not open, or finds no frame in" % (unopened, decoder))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
