#!/usr/bin/env python3
"""gif2vornik on a regular file that is cut while it is read.

Usage: input_change_test.py GIF2VORNIK

The script goes into a pipe that is read only once the run has filled it and waits, held inside
the walk after the scout looked over the image's chain; the file is then cut, at a size byte far
past what the run can have read, where the walk would meet a clean end. The run must fail with
its file-error code and one line that says so, as a control run of the same file untouched
succeeds. Prints one FAIL line for each fault and exits 1 if there was one.
"""
import fcntl
import os
import subprocess
import sys
import tempfile
import termios
import time

SUB_BLOCKS = 32000  # of 255 bytes: a raster of 8 MB, far past the look-ahead and the pipe
HEAD = (b"GIF89a" + bytes([1, 0, 1, 0, 0, 0, 0]) +
        bytes([0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0]) + bytes([8]))

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(gif2vornik, path, cut_at):
    """Runs gif2vornik on path into a pipe; once the pipe is full, cuts the file to cut_at
    bytes (None: leaves it), then reads the script. Returns the code, the script and stderr."""
    r, w = os.pipe()
    child = subprocess.Popen([gif2vornik, path], stdout=w, stderr=subprocess.PIPE)
    os.close(w)
    # Script in the pipe means the walk is past the start and the scout: the image is the
    # first block. Until the pipe is read, the run cannot read more than a pipe's worth of it.
    deadline = time.monotonic() + 30
    held, same = 0, 0
    while time.monotonic() < deadline and child.poll() is None and same < 3:
        now = int.from_bytes(fcntl.ioctl(r, termios.FIONREAD, b"\0\0\0\0"), sys.byteorder)
        same = same + 1 if now == held and now > 0 else 0
        held = now
        time.sleep(0.01)
    check(child.poll() is None and held > 0, "the run ended before it filled the pipe")
    # Three characters of script a byte: the run has read far less than the bytes the cut keeps.
    check(cut_at is None or held < cut_at,
          "the pipe holds more script than the cut keeps of the file")
    if cut_at is not None:
        os.truncate(path, cut_at)
    script = bytearray()
    while True:
        data = os.read(r, 1 << 16)
        if not data:
            break
        script += data
    os.close(r)
    err = child.stderr.read()
    return child.wait(), bytes(script), err


def main():
    gif2vornik = sys.argv[1]
    chain = b"".join(bytes([255]) + bytes([i % 251]) * 255 for i in range(SUB_BLOCKS))
    gif = HEAD + chain + b"\0;"
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "in.gif")
        with open(path, "wb") as f:
            f.write(gif)
        code, script, err = run(gif2vornik, path, None)
        check(code == 0 and err == b"" and script.endswith(b"seteoi\n"),
              f"the untouched file: code {code}, {err!r}")
        with open(path, "wb") as f:
            f.write(gif)
        cut_at = len(HEAD) + 3 * SUB_BLOCKS // 4 * 256  # at a size byte, far past the pipe's worth
        code, script, err = run(gif2vornik, path, cut_at)
        check(code == 2, f"the cut file: code {code}, not 2")
        check(err.count(b"\n") == 1 and b"in.gif: the input changed while read" in err,
              f"the cut file: {err!r}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
