#!/usr/bin/env python3
"""Every edit of quessa's copy on every real file and sample: only the bytes the edit names.

usage: edit_corpus_test.py QUESSA SHARED_DIR

For each file, the copy without edits is the reference (the input up to its Trailer, as the
copy tests show). A walk of it here, written apart from quessa's, tells where each edit acts;
each edited copy must be the reference with exactly those bytes set, added or left out.
Where an edit only sets bytes, `cmp -l` of the reference and the copy must list no byte but
those. Every copy must open in Pillow (frames, delays, loop count as edited) and in gifsicle
where the reference does. A file the walk here cannot follow is still edited: quessa must end
as it does without edits, and never by a signal.
Exit 0 on success, 1 on a failure, 77 when the files or Pillow are missing.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
GIFSICLE = shutil.which("gifsicle")
DELAY, LOOP = 1234, 5
COMMENT = b"edited by quessa " * 20  # 340 bytes: two sub-blocks


def gif_files(shared):
    for sub in ("samples", os.path.join("corpus", "real")):
        d = os.path.join(shared, sub)
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                if name.endswith(".gif"):
                    yield os.path.join(d, name)


def blocks(b):
    """The blocks of a clean copy: (kind, start, end, details), or None where it cannot follow."""
    def chain(p):
        while True:
            if p >= len(b):
                raise IndexError
            if b[p] == 0:
                return p + 1
            p += 1 + b[p]

    try:
        pos = 13 + (3 << ((b[10] & 7) + 1) if b[10] & 0x80 else 0)
        found = [("table_end", pos, pos, None)]
        while True:
            start = pos
            if b[pos] == 0x3B:
                found.append(("trailer", pos, pos + 1, None))
                return found if pos + 1 == len(b) else None
            if b[pos] == 0x2C:
                packed = b[pos + 9]
                pos = chain(pos + 10 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0) + 1)
                found.append(("image", start, pos, None))
            elif b[pos] == 0x21:
                label = b[pos + 1]
                if label == 0xFE:
                    pos = chain(pos + 2)
                    found.append(("comment", start, pos, None))
                    continue
                size = b[pos + 2]
                head_end = pos + 3 + size
                pos = chain(head_end)
                if label == 0xF9:
                    found.append(("control", start, pos, size))
                elif label == 0x01:
                    found.append(("text", start, pos, None))
                else:
                    ident = bytes(b[start + 3:start + 14]) if size >= 11 else None
                    found.append(("app", start, pos, (label, ident, head_end)))
            else:
                return None
    except IndexError:
        return None


def is_loop(details):
    label, ident, _ = details
    return label == 0xFF and ident == b"NETSCAPE2.0"


class Edited:
    """The reference with bytes set, added and left out, at offsets of the reference."""

    def __init__(self, ref):
        self.ref, self.set, self.inserts, self.removed = ref, {}, [], []

    def put(self, at, value):
        self.set[at] = value

    def insert(self, at, data):
        self.inserts.append((at, len(self.inserts), bytes(data)))

    def remove(self, start, end):
        self.removed.append((start, end))

    def bytes(self):
        b = bytearray(self.ref)
        for at, value in self.set.items():
            b[at] = value
        pieces, pos = [], 0
        cuts = sorted([(at, 0, order, data) for at, order, data in self.inserts] +
                      [(start, 1, 0, end) for start, end in self.removed])
        for at, kind, _, what in cuts:
            pieces.append(b[pos:at])
            pos = at
            if kind == 0:
                pieces.append(what)
            else:
                pos = what
        pieces.append(b[pos:])
        return b"".join(pieces)

    def in_place(self):
        return not self.inserts and not self.removed


def delay_only(delay):
    return bytes([0x21, 0xF9, 4, 0, delay & 255, delay >> 8, 0, 0])


def loop_extension(count):
    return b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + bytes([count & 255, count >> 8, 0])


def expect_delay(ref, found, frames):
    """--delay [FRAMES=]DELAY, `frames` a test of the frame number, None for every frame.

    A graphic control block after the last image counts as one of the frame that would follow.
    """
    e = Edited(ref)
    frame, held = 1, False
    for kind, start, _, details in found:
        named = frames is None or frames(frame)
        if kind == "control" and named and details >= 3:
            e.put(start + 4, DELAY & 255)
            e.put(start + 5, DELAY >> 8)
            held = True
        elif kind == "image":
            if named and not held:
                e.insert(start, delay_only(DELAY))
            frame, held = frame + 1, False
    return e


def expect_loop(ref, found, count):
    e = Edited(ref)
    loops = [(start, end, details[2]) for kind, start, end, details in found
             if kind == "app" and is_loop(details)]
    for start, end, sub in loops:
        if count is None:
            e.remove(start, end)
        elif ref[sub] >= 3:
            e.put(sub + 2, count & 255)
            e.put(sub + 3, count >> 8)
        else:
            e.remove(sub, sub + (1 + ref[sub] if ref[sub] else 0))
            e.insert(sub, bytes([3, 1, count & 255, count >> 8]))
    if not loops and count is not None:
        e.insert(found[0][1], loop_extension(count))
    return e


def expect_comment(ref, found):
    e = Edited(ref)
    text = b"\x21\xfe" + bytes([255]) + COMMENT[:255] + bytes([len(COMMENT) - 255])
    e.insert(found[-1][1], text + COMMENT[255:] + b"\x00")
    return e


def expect_strip(ref, found, ident):
    e = Edited(ref)
    for kind, start, end, details in found:
        if kind == "app" and details[0] == 0xFF and details[1] is not None and \
                details[1][:len(ident)] == ident:
            e.remove(start, end)
    return e


def opened(path):
    """Frame count, delays and loop count as Pillow reads them, or None when it cannot."""
    import warnings

    from PIL import Image

    with warnings.catch_warnings():
        warnings.simplefilter("error", Image.DecompressionBombWarning)
        try:
            with Image.open(path) as im:
                loop = im.info.get("loop")  # as read before the first frame
                im.load()
                delays = []
                for i in range(im.n_frames):
                    im.seek(i)
                    delays.append(im.info.get("duration"))
                return {"frames": len(delays), "delays": delays, "loop": loop}
        except Exception:  # noqa: BLE001  any refusal is "does not open"
            return None


def gifsicle_ok(path):
    return GIFSICLE is None or subprocess.run([GIFSICLE, "--info", path],
                                              capture_output=True).returncode == 0


def check_file(quessa, path, work):
    """The failures of one file, as lines."""
    name = os.path.basename(path)
    src = os.path.join(work, "in.gif")
    shutil.copyfile(path, src)
    failures = []

    def run(args, out):
        target = os.path.join(work, out)
        if os.path.exists(target):
            os.remove(target)
        p = subprocess.run([quessa, "-q", *args, src, target], capture_output=True)
        data = open(target, "rb").read() if os.path.exists(target) else None
        return p.returncode, data, target

    base_rc, ref, ref_path = run([], "ref.gif")
    found = blocks(ref) if base_rc == 0 and ref is not None else None
    frames = sum(1 for f in found if f[0] == "image") if found else None
    cases = [
        ("--delay every frame", ["--delay", str(DELAY)],
         lambda: expect_delay(ref, found, None)),
        ("--delay 2,4-", ["--delay", f"2,4-={DELAY}"],
         lambda: expect_delay(ref, found, lambda f: f == 2 or f >= 4)),
        ("--loop N", ["--loop", str(LOOP)], lambda: expect_loop(ref, found, LOOP)),
        ("--loop none", ["--loop", "none"], lambda: expect_loop(ref, found, None)),
        ("--comment", ["--comment", COMMENT.decode()], lambda: expect_comment(ref, found)),
        ("--strip-app XMP DataXMP", ["--strip-app", "XMP DataXMP"],
         lambda: expect_strip(ref, found, b"XMP DataXMP")),
        ("--strip-app ICCRGBG1", ["--strip-app", "ICCRGBG1"],
         lambda: expect_strip(ref, found, b"ICCRGBG1")),
    ]
    ref_opened = opened(ref_path) if found else None
    ref_gifsicle = gifsicle_ok(ref_path) if found else False
    for what, args, expect in cases:
        rc, copy, copy_path = run(args, "copy.gif")
        lacks_frames = what.startswith("--delay 2") and (frames or 0) < 4
        if found is None:
            if rc != base_rc and not (what.startswith("--delay 2") and rc == 234):
                failures.append(f"{name}: {what}: ended with {rc}, without edits {base_rc}")
            continue
        if lacks_frames:
            if rc != 234 or copy is not None:
                failures.append(f"{name}: {what}: {frames} frames, yet rc {rc} and a copy")
            continue
        want = expect()
        if rc != 0 or copy != want.bytes():
            failures.append(f"{name}: {what}: rc {rc}, the copy is not the edited reference")
            continue
        if want.in_place():
            p = subprocess.run(["cmp", "-l", ref_path, copy_path], capture_output=True, text=True)
            changed = {int(line.split()[0]) - 1 for line in p.stdout.splitlines()}
            if not changed <= set(want.set):
                failures.append(f"{name}: {what}: cmp -l shows bytes {sorted(changed - set(want.set))}")
        if ref_opened is not None:
            got = opened(copy_path)
            if got is None or got["frames"] != ref_opened["frames"]:
                failures.append(f"{name}: {what}: Pillow opens the copy as {got}")
            elif what == "--delay every frame" and set(got["delays"]) != {DELAY * 10}:
                failures.append(f"{name}: {what}: Pillow's delays {got['delays']}")
            elif what == "--loop N" and got["loop"] != LOOP and (
                    ref_opened["loop"] is not None or want.inserts):
                failures.append(f"{name}: {what}: Pillow's loop {got['loop']}")
            elif what == "--loop none" and got["loop"] is not None:  # read before frame 1
                failures.append(f"{name}: {what}: Pillow still loops {got['loop']}")
        if ref_gifsicle and not gifsicle_ok(copy_path):
            failures.append(f"{name}: {what}: gifsicle refuses the copy")
    return failures, found is not None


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
    failures = [line for lines, _ in results for line in lines]
    walked = sum(1 for _, ok in results if ok)
    for line in failures[:50]:
        print("FAIL:", line)
    print(f"{len(files)} files, {walked} followed block by block, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
