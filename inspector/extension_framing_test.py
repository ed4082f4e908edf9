#!/usr/bin/env python3
"""Extensions framed by their sub-blocks, as decoders read them, in every part of quessa.

Each fixture holds one extension before a one-pixel image: the walk, the listings, the copy
(whole, and without unknown extensions) and the checker's verdict; Pillow opens every copy
that a decoder should read, and gif2vornik's script rebuilds every fixture byte for byte.

usage: extension_framing_test.py QUESSA GIF2VORNIK VORNIK16
Exit 0 on success, 1 on a failure, 77 when Pillow is not there (skipped).
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

SKIP = 77

START = b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
# One pixel of index 1: clear, 1, end with code size 2.
IMAGE = b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x4c\x01\x00"
TRAILER = b"\x3b"

# name, extension bytes, the block of its JSON object, the findings --check gives, whether
# decoders agree on the file (then Pillow opens it and its copies), and a line of the
# single-line listing.
CASES = [
    ("label 0x02 of two sub-blocks", b"\x21\x02\x03abc\x02de\x00", "extension",
     ["unknown-extension"], True,
     "Unknown Application Extension found, its Block Size (3) too small for its fields: "
     "61 62 63 "),
    ("an application head of 3 bytes", b"\x21\xff\x03abc\x02de\x00", "application",
     ["block-size"], True,
     "Unknown Application Extension found, its Block Size (3) too small for its fields: "
     "61 62 63 "),
    ("an application head of 20 bytes", b"\x21\xff\x14ABCDEFGH123456789012\x02de\x00",
     "application", ["block-size"], True, "Unknown Application Extension found: ABCDEFGH 123"),
    ("label 0x2A of a 5-byte head", b"\x21\x2a\x05Hello\x05World\x00", "extension",
     ["unknown-extension"], True,
     "Unknown Application Extension found, its Block Size (5) too small for its fields: "
     "48 65 6C 6C 6F "),
    # Block Size 11, and a chain that decoders misread: the looping head ends at once.
    ("a looping head with no loop sub-block", b"\x21\xff\x0bNETSCAPE2.0\x00", "application",
     ["ambiguous-end"], False, "Netscape application extension: NETSCAPE 2.0"),
    # Block Size 0: the head is a terminator; the walk reads on to the next, as Pillow does.
    ("an application head of Block Size 0", b"\x21\xff\x00\x02de\x00", "application",
     ["ambiguous-end"], False,
     "Unknown Application Extension found, its Block Size (0) too small for its fields:"),
]


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, **kw)


def pixels(path):
    from PIL import Image

    with Image.open(path) as im:
        im.load()
        return im.size, list(im.convert("RGB").getdata())


def check_case(quessa, g2v, vornik16, work, case, failures):
    name, ext, block, findings, agreed, single_line = case
    data = START + ext + IMAGE + TRAILER
    src = os.path.join(work, "in.gif")
    with open(src, "wb") as f:
        f.write(data)

    def fail(what):
        failures.append(f"{name}: {what}")

    # The JSON listing tiles the file, with the extension as one object of its own bytes.
    out = run([quessa, "--json", src])
    objects = [json.loads(line) for line in out.stdout.decode().splitlines()]
    summary = objects[-1]
    if out.returncode != 0 or summary.get("result") != 0 or not summary.get("trailer"):
        fail(f"--json: exit {out.returncode}, summary {summary}")
    blocks = [(o["block"], o["offset"], o["length"]) for o in objects[:-1]]
    if (block, len(START), len(ext)) not in blocks:
        fail(f"--json: no {block} object at {len(START)} of {len(ext)} bytes in {blocks}")
    if [o for o in objects if o.get("cut") or o.get("block") == "unexpected"]:
        fail(f"--json: a cut or unexpected object in {blocks}")

    # Both text listings walk on to the image and the Trailer.
    for form in ([], ["-1"]):
        out = run([quessa, *form, src])
        text = out.stdout.decode()
        if out.returncode != 0 or "Image Descriptor found!\n" not in text or (
                not text.endswith("EOI/EOF encountered.\n")):
            fail(f"listing {form}: exit {out.returncode}\n{text}")
        if form and single_line + "\n" not in text:
            fail(f"-1 lacks {single_line!r}:\n{text}")

    # The checker: an error exactly where decoders disagree.
    out = run([quessa, "--check", src])
    got = [line.rsplit("[", 1)[-1].rstrip("]") for line in out.stdout.decode().splitlines()
           if line.startswith(src + ":")]
    if got != findings or out.returncode != (0 if agreed else 1):
        fail(f"--check: exit {out.returncode}, {got}, not {findings}")

    # The copy is the file; without unknown extensions it is the file without its extension.
    stripped = b"NETSCAPE" not in ext
    for letters, want in (("", data), ("U", START + (b"" if stripped else ext) + IMAGE + TRAILER)):
        copy = os.path.join(work, f"copy{letters}.gif")
        if os.path.exists(copy):
            os.remove(copy)
        out = run([quessa, *([f"-{letters}"] if letters else []), src, copy])
        with open(copy, "rb") as f:
            got = f.read()
        if out.returncode != 0 or got != want:
            fail(f"copy {letters!r}: exit {out.returncode}, {got.hex()} not {want.hex()}")
        elif agreed or (letters and stripped):
            try:
                if pixels(copy) != ((1, 1), [(255, 255, 255)]):
                    fail(f"copy {letters!r}: Pillow shows {pixels(copy)}")
            except Exception as e:  # noqa: BLE001 - any refusal is the failure told
                fail(f"copy {letters!r}: Pillow refuses it: {e}")
    if agreed:
        try:
            pixels(src)
        except Exception as e:  # noqa: BLE001
            fail(f"Pillow refuses the fixture itself: {e}")

    # gif2vornik's script rebuilds the file byte for byte.
    script, rebuilt = os.path.join(work, "s.txt"), os.path.join(work, "re.gif")
    out = run([g2v, src, script])
    if out.returncode == 0:
        out = run([vornik16, script, rebuilt])
    if out.returncode != 0 or open(rebuilt, "rb").read() != data:
        fail(f"gif2vornik and vornik16: exit {out.returncode}, not rebuilt exactly")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 1
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: no Pillow to check with (install Debian's python3-pil)")
        return SKIP
    quessa, g2v, vornik16 = (os.path.abspath(p) for p in sys.argv[1:])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for case in CASES:
            check_case(quessa, g2v, vornik16, work, case, failures)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(CASES)} fixtures, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
