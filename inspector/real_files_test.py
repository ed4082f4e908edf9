#!/usr/bin/env python3
"""Runs quessa over real GIF files: no crash, faithful copies, and agreement with a decoder.

usage: real_files_test.py QUESSA SHARED_DIR {copy|decoder}
Exit 0 on success, 1 on a failure, 77 when the check cannot run here (skipped).
"""
import os
import re
import subprocess
import sys
import tempfile

DOCUMENTED = {0, 238, 239, 240, 241} | set(range(242, 256))
SKIP = 77


def gif_files(shared):
    dirs = [os.path.join(shared, "samples"), os.path.join(shared, "corpus", "real")]
    for d in dirs:
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if os.path.isfile(path):
                yield d, name


def trailer_end(data):
    """Offset just past the Trailer a strict walk of `data` reaches, or None."""
    n = len(data)
    if n < 13 or data[:3] != b"GIF" or data[3:6] not in (b"87a", b"89a"):
        return None
    pos = 13
    if data[10] & 0x80:
        pos += 3 << ((data[10] & 7) + 1)
        if pos > n:
            return None

    def chain(p):
        while p < n:
            size = data[p]
            if p + size + 1 > n:
                return None
            p += size + 1
            if size == 0:
                return p
        return None

    while pos < n:
        b = data[pos]
        if b == 0x3B:
            return pos + 1
        if b == 0x2C:
            if pos + 10 > n:
                return None
            packed = data[pos + 9]
            pos += 10
            if packed & 0x80:
                pos += 3 << ((packed & 7) + 1)
            pos += 1  # LZW Minimum Code Size
            if pos > n:
                return None
            pos = chain(pos)
        elif b == 0x21:
            if pos + 1 >= n:
                return None
            label = data[pos + 1]
            head = {0xF9: 8, 0xFE: 2, 0x01: 15}.get(label, 14)
            if pos + head > n:
                return None
            pos += head
            if label != 0xF9:
                pos = chain(pos)
        else:
            return None
        if pos is None:
            return None
    return None


def run(quessa, cwd, args):
    p = subprocess.run([quessa] + args, cwd=cwd, capture_output=True)
    return p.returncode, p.stdout


def check_copies(quessa, shared):
    failures = []
    count = 0
    with tempfile.TemporaryDirectory() as tmp:
        for d, name in gif_files(shared):
            count += 1
            data = open(os.path.join(d, name), "rb").read()
            # Relative names (a leading '/' would be an option word), from the folder the
            # run really stands in: the shared folder may be reached through a link.
            here, there = os.path.realpath(d), os.path.realpath(tmp)
            plain = os.path.relpath(os.path.join(there, "plain.gif"), here)
            stripped = os.path.relpath(os.path.join(there, "stripped.gif"), here)
            runs = {
                "list": [name],
                "single-line": ["-1", name],
                "copy": [name, plain],
                "copy -a": ["-a", name, stripped],
            }
            codes = {}
            for what, args in runs.items():
                code, _ = run(quessa, d, args)
                codes[what] = code
                if code not in DOCUMENTED:
                    failures.append(f"{name}: {what}: exit status {code}")
            end = trailer_end(data)
            if codes["copy"] == 0 and end is not None:
                copy = open(os.path.join(tmp, "plain.gif"), "rb").read()
                if copy != data[:end]:
                    failures.append(f"{name}: the copy differs from the input up to its Trailer")
            if codes["copy"] != codes["list"]:
                failures.append(f"{name}: copying changed the result {codes['list']} -> {codes['copy']}")
    for f in failures:
        print("FAIL", f)
    print(f"{count} files, {len(failures)} failures")
    return 1 if failures else 0


IDENTIFY = "/usr/bin/identify"  # the real one from Debian's imagemagick, not a stand-in


def identified(path):
    """Frame geometries as ImageMagick decodes them, or None on any error or warning."""
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1")
    p = subprocess.run([IDENTIFY, "-regard-warnings", "-format", "%w %h %X %Y\n", path],
                       capture_output=True, env=env)
    return p.stdout if p.returncode == 0 else None


def decoded(path):
    """Frames of a GIF as a decoder sees them, or None when it cannot decode the file."""
    from PIL import Image

    Image.MAX_IMAGE_PIXELS = None
    try:
        with Image.open(path) as im:
            frames = []
            for i in range(im.n_frames):
                im.seek(i)
                extent = im.tile[0][1] if im.tile else None
                duration = im.info.get("duration")
                im.load()
                frames.append((extent, duration))
            return {"frames": frames, "loop": im.info.get("loop")}
    except Exception:
        return None


def listed(listing):
    """Frame count, loop counts and per-frame delays from a single-line listing."""
    lines = listing.decode("latin-1").split("\n")
    frames, loops, delays = 0, [], []
    delay = None
    for i, line in enumerate(lines):
        m = re.match(r"Graphic Control Extension found: \d+ \d+ \d+ (-?\d+) \d+$", line)
        if m:
            delay = int(m.group(1)) & 0xFFFF
        elif line == "Image Descriptor found!":
            frames += 1
            delays.append(delay)
            delay = None
        elif line == "Netscape application extension: NETSCAPE 2.0" and i + 1 < len(lines):
            m = re.match(r"([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})$", lines[i + 1])
            if m and frames == 0 and int(m.group(1), 16) >= 3 and int(m.group(2), 16) == 1:
                loops.append(int(m.group(3), 16) + 256 * int(m.group(4), 16))
    return frames, loops, delays


def check_decoder(quessa, shared):
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: no decoder here; install Debian's python3-pil and run with /usr/bin/python3")
        return SKIP
    failures = []
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        for d, name in gif_files(shared):
            path = os.path.join(d, name)
            original = decoded(path)
            if original is None:
                continue
            code, listing = run(quessa, d, ["-1", name])
            if code != 0:
                continue  # the walk stopped early; a lenient decoder may read past that point
            compared += 1
            frames, loops, delays = listed(listing)
            if frames != len(original["frames"]):
                failures.append(f"{name}: {frames} frames listed, {len(original['frames'])} decoded")
            else:
                want = [None if dur is None else dur // 10 for _, dur in original["frames"]]
                if delays != want:
                    failures.append(f"{name}: delays {delays} listed, {want} decoded")
            if original["loop"] is None and loops or (
                    original["loop"] is not None and original["loop"] not in loops):
                failures.append(f"{name}: loops {loops} listed, {original['loop']} decoded")
    # The -a copy keeps an empty NETSCAPE2.0 extension, which Pillow 9 misreads; ImageMagick
    # reads it as the format allows.
    if not os.access(IDENTIFY, os.X_OK):
        print(f"SKIP: {IDENTIFY} absent (Debian's imagemagick): the -a copies are not decoded")
    else:
        with tempfile.TemporaryDirectory() as tmp:
            for d, name in gif_files(shared):
                original = identified(os.path.join(d, name))
                if original is None:
                    continue
                out = os.path.relpath(os.path.join(os.path.realpath(tmp), "stripped.gif"),
                                      os.path.realpath(d))
                if run(quessa, d, ["-a", name, out])[0] != 0:
                    continue  # a walk that stopped early leaves a copy it calls corrupt
                compared += 1
                copy = identified(os.path.join(tmp, "stripped.gif"))
                if copy is None:
                    failures.append(f"{name}: the -a copy does not decode")
                elif copy != original:
                    failures.append(f"{name}: the -a copy has other frames than the input")
    for f in failures:
        print("FAIL", f)
    print(f"{compared} comparisons with a decoder, {len(failures)} failures")
    return 1 if failures else 0


def main():
    quessa, shared, mode = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    if not os.path.isdir(shared):
        print(f"SKIP: {shared} not found")
        return SKIP
    return check_copies(quessa, shared) if mode == "copy" else check_decoder(quessa, shared)


if __name__ == "__main__":
    sys.exit(main())
