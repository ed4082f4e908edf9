#!/usr/bin/env python3
"""Runs quessa over real GIF files: no crash, faithful copies, and agreement with a decoder.

usage: real_files_test.py QUESSA SHARED_DIR {copy|decoder} RESULT_CODES
RESULT_CODES is the program that prints the tables of result codes; quessa may end with its own.
Exit 0 on success, 1 on a failure, 77 when the check cannot run here (skipped).
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def documented_codes(result_codes):
    """The codes of quessa's table, as the program that prints the tables gives them."""
    out = subprocess.run([result_codes], check=True, capture_output=True, text=True).stdout
    return {int(row.split("\t")[1]) for row in out.splitlines() if row.startswith("quessa\t")}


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


def run(quessa, cwd, args, stdin=None):
    p = subprocess.run([quessa] + args, cwd=cwd, capture_output=True, input=stdin)
    return p.returncode, p.stdout


def check_one_copy(quessa, d, name, tmp, documented):
    """The failures of one file: its listings and copies, through a file and a pipe."""
    failures = []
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
        if code not in documented:
            failures.append(f"{name}: {what}: exit status {code}")
    end = trailer_end(data)
    if codes["copy"] == 0 and end is not None:
        copy = open(os.path.join(tmp, "plain.gif"), "rb").read()
        if copy != data[:end]:
            failures.append(f"{name}: the copy differs from the input up to its Trailer")
    if codes["copy"] != codes["list"]:
        failures.append(f"{name}: copying changed the result {codes['list']} -> {codes['copy']}")
    # A file and the same bytes through a pipe give the same copy and the same result.
    piped_input = os.path.relpath("/dev/stdin", here)
    for options in ([], ["-a"], ["-N"]):
        copies = []
        out = os.path.join(tmp, "plain.gif")
        for source, stdin in ((name, None), (piped_input, data)):
            if os.path.exists(out):
                os.remove(out)  # an existing copy is refused
            code, _ = run(quessa, d, options + [source, plain], stdin)
            copies.append((code, open(out, "rb").read() if os.path.exists(out) else None))
        if copies[0] != copies[1]:
            failures.append(f"{name}: {' '.join(options)}: a file and a pipe give "
                            f"different copies or results ({copies[0][0]}, {copies[1][0]})")
    return failures


def check_copies(quessa, shared, documented):
    files = list(gif_files(shared))
    with tempfile.TemporaryDirectory() as tmp:
        # One folder a file, so that the files can be checked side by side.
        folders = [os.path.join(tmp, str(i)) for i in range(len(files))]
        for f in folders:
            os.mkdir(f)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = pool.map(lambda job: check_one_copy(quessa, *job[0], job[1], documented),
                               zip(files, folders))
            failures = [f for file_failures in results for f in file_failures]
    for f in failures:
        print("FAIL", f)
    print(f"{len(files)} files, {len(failures)} failures")
    return 1 if failures else 0


GIFSICLE = shutil.which("gifsicle")  # None where it is not installed
REFUSED = "refused"  # Pillow's guard against huge images turned the file down


def decoded(path):
    """Frames of a GIF as Pillow decodes them, REFUSED, or None when it cannot decode the file.

    Pillow's guard stays on: a file whose screen or frame exceeds its pixel limit is refused
    (its warning is taken as a refusal too), so no file here costs more than the limit's memory.
    """
    import warnings

    from PIL import Image

    with warnings.catch_warnings():
        warnings.simplefilter("error", Image.DecompressionBombWarning)
        try:
            with Image.open(path) as im:
                frames = []
                for i in range(im.n_frames):
                    im.seek(i)
                    extent = im.tile[0][1] if im.tile else None
                    duration = im.info.get("duration")
                    im.load()
                    frames.append((extent, duration))
                return {"size": im.size, "frames": frames, "loop": im.info.get("loop")}
        except (Image.DecompressionBombError, Image.DecompressionBombWarning):
            return REFUSED
        except Exception:
            return None


def gifsicle_warnings(path):
    """What gifsicle reports on reading every block of `path`, without the file's name."""
    p = subprocess.run([GIFSICLE, "--info", path], capture_output=True)
    prefix = f"gifsicle:{path}:"
    return {line[len(prefix):] if line.startswith(prefix) else line
            for line in p.stderr.decode("latin-1").splitlines()}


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
    """Pillow agrees with the listing, and the -a copy of every file it opens decodes alike.

    Pillow runs in this process, once over each input and once over its copy; gifsicle parses
    both and must not warn about the copy where it did not about the input. The raster bytes
    are copied as they are, so gifsicle's parse of the blocks is where a copy can differ.
    """
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: no decoder here; install Debian's python3-pil and run with /usr/bin/python3")
        return SKIP
    has_gifsicle = GIFSICLE is not None
    failures = []
    listed_alike = copies = refused = undecoded = stopped = 0
    with tempfile.TemporaryDirectory() as tmp:
        copy_path = os.path.join(tmp, "stripped.gif")
        for d, name in gif_files(shared):
            path = os.path.join(d, name)
            original = decoded(path)
            if original is REFUSED:
                refused += 1
                continue
            if original is None:
                undecoded += 1
                continue
            code, listing = run(quessa, d, ["-1", name])
            if code == 0:
                listed_alike += 1
                frames, loops, delays = listed(listing)
                if frames != len(original["frames"]):
                    failures.append(f"{name}: {frames} frames listed, "
                                    f"{len(original['frames'])} decoded")
                else:
                    want = [None if dur is None else dur // 10 for _, dur in original["frames"]]
                    if delays != want:
                        failures.append(f"{name}: delays {delays} listed, {want} decoded")
                if original["loop"] is None and loops or (
                        original["loop"] is not None and original["loop"] not in loops):
                    failures.append(f"{name}: loops {loops} listed, {original['loop']} decoded")
            out = os.path.relpath(os.path.realpath(copy_path), os.path.realpath(d))
            if run(quessa, d, ["-a", name, out])[0] != 0:
                stopped += 1  # a walk that stopped early leaves a copy it calls corrupt
                continue
            copies += 1
            copy = decoded(copy_path)
            if copy is None or copy is REFUSED:
                failures.append(f"{name}: Pillow cannot open the -a copy")
            elif (copy["size"], [e for e, _ in copy["frames"]]) != (
                    original["size"], [e for e, _ in original["frames"]]):
                failures.append(f"{name}: the -a copy has other frames or sizes than the input")
            if has_gifsicle:
                new = gifsicle_warnings(copy_path) - gifsicle_warnings(path)
                if new:
                    failures.append(f"{name}: gifsicle on the -a copy: {'; '.join(sorted(new))}")
    for f in failures:
        print("FAIL", f)
    print(f"Pillow: {refused} files refused by its size guard, {undecoded} it cannot decode; "
          f"{listed_alike} listings compared; {copies} -a copies decoded "
          f"({stopped} not made whole: the walk stopped early)")
    if not has_gifsicle:
        print("note: no gifsicle on the PATH (Debian's gifsicle): the copies were not parsed by it")
    print(f"{len(failures)} failures")
    return 1 if failures else 0


def missing_files(shared):
    """What the shared folder lacks of the GIFs this test reads, as words; [] when it has all."""
    return [f"no GIFs in {d}" for d in (os.path.join(shared, "samples"),
                                          os.path.join(shared, "corpus", "real"))
            if not os.path.isdir(d) or not any(n.endswith(".gif") for n in os.listdir(d))]


def main():
    quessa, shared, mode = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    missing = missing_files(shared)
    why = (f"SKIP: {', '.join(missing)} (the shared folder beside the repository; "
           "GIF_TOOLS_SHARED_DIR names another)")
    if len(missing) == 2:
        print(why)
        return SKIP
    if mode == "copy":
        status = check_copies(quessa, shared, documented_codes(sys.argv[4]))
    else:
        status = check_decoder(quessa, shared)
    # The files that are there were checked; a part missing still makes the run a skip.
    if status == 0 and missing:
        print(why)
        return SKIP
    return status


if __name__ == "__main__":
    sys.exit(main())
