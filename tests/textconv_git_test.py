#!/usr/bin/env python3
"""Holds gif2vornik --textconv to telling every one-byte change of a GIF, through git diff too.

usage: textconv_git_test.py GIF2VORNIK SHARED_DIR [COUNT]

For the small GIFs of SHARED_DIR/corpus/real and SHARED_DIR/samples, the lines must account for
every byte: their lengths add up to the file's size and each line's `bytes` hash is the tools'
64-bit hash of the bytes it spans. Then COUNT (by default 1000) seeded mutants, each one byte of one
file replaced, drawn in turn from each class of position (header, logical screen, color tables,
extension fields, raster bytes): the text of each must differ from the original's. A sample of
them, raster-only changes among them, is committed to one git repository with the textconv
driver set and must show in `git diff`."""
import os
import random
import subprocess
import sys
import tempfile

M64 = 0xFFFFFFFFFFFFFFFF
SEED, K1, K2 = 0x9e3779b97f4a7c15, 0x87c37b91114253d5, 0x4cf5ad432745937f


def hash64(data):
    """The tools' hash: 8-byte little-endian words mixed by multiply and rotate, then the length
    and an avalanche."""
    def rotl(x, r):
        return ((x << r) | (x >> (64 - r))) & M64

    h = SEED
    padded = data + bytes(-len(data) % 8)
    for i in range(0, len(padded), 8):
        w = int.from_bytes(padded[i:i + 8], "little")
        h = (rotl(h ^ (w * K1 & M64), 29) * K2) & M64
    h ^= len(data)
    for k in (0xff51afd7ed558ccd, 0xc4ceb9fe1a85ec53, None):
        h ^= h >> 33
        if k:
            h = h * k & M64
    return h


def textconv(tool, path):
    r = subprocess.run([tool, "--textconv", path], capture_output=True, timeout=60)
    if r.returncode != 0:
        sys.exit(f"FAIL: {path}: exit {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def records(text):
    """(kind, offset, length, fields) of each block line."""
    out = []
    for line in text.decode().splitlines():
        words = line.split()
        fields = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        fields[None] = words
        if "length" in fields:
            fields.setdefault("offset", "0")
            out.append((words[0], int(fields["offset"]), int(fields["length"]), fields))
    return out


def position_classes(recs):
    """Byte offsets of each class of position in a file, from its records."""
    classes = {"header": [], "screen": [], "tables": [], "extensions": [], "raster": []}
    for kind, off, length, f in recs:
        span = range(off, off + length)
        if kind == "header":
            classes["header"] += span
        elif kind == "screen":
            classes["screen"] += span
        elif kind == "global-table":
            classes["tables"] += span
        elif kind in ("graphic-control", "comment", "application", "plain-text", "extension"):
            classes["extensions"] += span
        elif kind == "image" and "cut" not in f:
            table = 3 * int(f.get("local-entries", "0"))
            classes["tables"] += range(off + 10, off + 10 + table)
            classes["raster"] += range(off + 11 + table, off + length - 1)
    return classes


def main():
    tool, shared = os.path.abspath(sys.argv[1]), sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    files = []
    for folder in (os.path.join(shared, "corpus", "real"), os.path.join(shared, "samples")):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name.endswith(".gif") and os.path.getsize(path) <= 64 * 1024:
                files.append(path)
    if not files:
        print("no corpus files; skipped")
        return 77
    failures = 0
    originals = {}
    for path in files:
        data = open(path, "rb").read()
        text = textconv(tool, path)
        recs = records(text)
        stopped = b"\nstopped " in text
        covered = 0
        for kind, off, length, f in recs:
            if kind == "file":
                if (int(f["length"]), f["bytes"]) != (len(data), format(hash64(data), "016x")):
                    print(f"FAIL: {path}: the file line is not of the whole file")
                    failures += 1
                continue
            # A block cut short is hashed as a copy closes it.
            cut = "cut" in f[None] or (stopped and (kind, off) == recs[-2][:2])
            if f["bytes"] != format(hash64(data[off:off + length]), "016x") and not cut:
                print(f"FAIL: {path}: {kind} at {off}: bytes hash is not that of its bytes")
                failures += 1
            covered += length
        if covered != len(data) and not stopped:
            print(f"FAIL: {path}: the lines span {covered} of {len(data)} bytes")
            failures += 1
        originals[path] = (data, text, position_classes(recs))

    rng = random.Random(20270102)
    order = ["header", "screen", "tables", "extensions", "raster"]
    with tempfile.TemporaryDirectory() as work:
        repo = os.path.join(work, "repo")
        os.mkdir(repo)
        def git(*args):
            r = subprocess.run(["git", "-C", repo, *args], capture_output=True)
            if r.returncode != 0:
                sys.exit(f"FAIL: git {' '.join(args)}: {r.stderr.decode(errors='replace')}")
            return r.stdout
        git("init", "-q")
        git("config", "user.email", "t@example.invalid")
        git("config", "user.name", "t")
        git("config", "diff.gif.textconv", f"{tool} --textconv")
        with open(os.path.join(repo, ".gitattributes"), "w") as f:
            f.write("*.gif diff=gif\n")
        through_git = []  # (name in the repo, original bytes, mutant bytes, class)
        mutant = os.path.join(work, "m.gif")
        made = 0
        while made < count:
            cls = order[made % len(order)]
            path = rng.choice(files)
            data, text, classes = originals[path]
            if not classes[cls]:
                continue
            pos = rng.choice(classes[cls])
            changed = bytearray(data)
            changed[pos] ^= rng.randrange(1, 256)
            made += 1
            with open(mutant, "wb") as f:
                f.write(changed)
            if textconv(tool, mutant) == text:
                print(f"FAIL: {path}: a change of byte {pos} ({cls}) leaves the text as it was")
                failures += 1
            if made % 23 == 0 or (cls == "raster" and len(through_git) < 60 and made % 3 == 0):
                through_git.append((f"m{made}.gif", data, bytes(changed), cls))
        for name, data, _, _ in through_git:
            with open(os.path.join(repo, name), "wb") as f:
                f.write(data)
        git("add", "-A")
        git("commit", "-q", "-m", "originals")
        for name, _, changed, _ in through_git:
            with open(os.path.join(repo, name), "wb") as f:
                f.write(changed)
        raster_shown = 0
        for name, _, _, cls in through_git:
            shown = git("diff", "--", name).decode(errors="replace")
            if "@@" not in shown:
                print(f"FAIL: git diff shows no change of {name} ({cls})")
                failures += 1
            elif cls == "raster":
                raster_shown += 1
        if raster_shown == 0:
            print("FAIL: no raster-only change went through git diff")
            failures += 1
    print(f"{count} mutants, {len(through_git)} through git diff ({raster_shown} raster only): "
          f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
