#!/usr/bin/env python3
"""Holds quessa --check to what decoders make of the real corpus.

usage: check_corpus.py QUESSA SHARED_DIR [--report]

Each file of SHARED_DIR/corpus/real is checked, listed by a normal run (which must say why it
failed in one line), opened with Pillow (every frame loaded) and with
giflib's gif2rgb and giftext. The checker and the decoders agree when the checker finds an error
exactly where a decoder refuses the file or stops early. Every file where they differ must match
a row of EXPLAINED below, which says why; any other is a fault of the checker. --report prints
the counts of every check over the corpus and the decoders' verdicts.
Exit 0 on success, 1 on a failure, 77 when the check cannot run here (skipped).
"""
import collections
import concurrent.futures
import os
import re
import resource
import shutil
import subprocess
import sys
import warnings

SKIP = 77
LINE = re.compile(r"^(?P<file>.*):(?P<offset>\d+): (?P<severity>error|warning|note): "
                  r"(?P<message>.*) \[(?P<name>[a-z-]+)\]$")


def pillow_verdict(path, watch=None):
    """decoded, stopped (an error while loading a frame), refused (not opened), guarded (its
    size guard), or faulted (an exception of Pillow's own making, no verdict on the data).
    watch, when given, is told of the image when it is opened and when each frame is loaded."""
    from PIL import Image
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with Image.open(path) as im:
                if watch:
                    watch.opened(im)
                try:
                    for frame in range(getattr(im, "n_frames", 1)):
                        im.seek(frame)
                        im.load()
                        if watch:
                            watch.loaded(im)
                except Image.DecompressionBombError:
                    return "guarded"
                except (OSError, SyntaxError, EOFError):
                    return "stopped"
                except Exception:
                    return "faulted"
    except Image.DecompressionBombError:
        return "guarded"
    except Exception:
        return "refused"
    return "decoded"


def at_most_1_gib():
    """A screen of 65535 x 65535 would have gif2rgb fill 4 GiB: it fails at once instead."""
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


def giflib_verdict(path):
    """decoded or failed, by gif2rgb's exit status; giftext's the same way."""
    rgb = subprocess.run(["gif2rgb", "-o", os.devnull, path], capture_output=True, timeout=60,
                         preexec_fn=at_most_1_gib)
    text = subprocess.run(["giftext", path], capture_output=True, timeout=60,
                          preexec_fn=at_most_1_gib)
    return ("decoded" if rgb.returncode == 0 else "failed",
            "read" if text.returncode == 0 else "failed")


def findings(quessa, paths):
    """{path: [(severity, name, offset, message)]} from one run over every file."""
    run = subprocess.run([quessa, "--check", *paths], capture_output=True, timeout=600)
    if run.returncode not in (0, 1, 2):
        sys.exit(f"FAIL: quessa --check ended with {run.returncode}: {run.stderr[-500:]!r}")
    found = {p: [] for p in paths}
    for line in run.stdout.decode("utf-8", "surrogateescape").splitlines():
        m = LINE.match(line)
        if not m or m["file"] not in found:
            sys.exit(f"FAIL: not a finding line: {line!r}")
        found[m["file"]].append((m["severity"], m["name"], int(m["offset"]), m["message"]))
    return found, run.stderr.decode("utf-8", "replace")


# Why the checker and a decoder may see a file differently. Each row: a name, a test on the
# file's findings (the set of error names, the set of all names) and verdicts, and the reason.
# A file that differs must match a row.
EXPLAINED = [
    ("no Trailer",
     lambda errors, names, pil, rgb, text: not errors and "no-trailer" in names
     and pil == "decoded" and rgb == "failed",
     "giflib reports a read error where the Trailer should be; Pillow shows every image: the "
     "checker warns"),
    ("Pillow's size guard",
     lambda errors, names, pil, rgb, text: pil == "guarded",
     "Pillow refuses a screen it deems a decompression bomb; that is no fault of the file"),
    ("Pillow's own exception",
     lambda errors, names, pil, rgb, text: pil == "faulted",
     "Pillow raises a ValueError or TypeError of its own on a frame after the first (palette "
     "edge cases of its own test files): no verdict on the data"),
    ("gif2rgb's refusals",
     lambda errors, names, pil, rgb, text: not errors and pil == "decoded" and rgb == "failed"
     and names & {"outside-screen", "no-color-table", "background-index"},
     "giflib's gif2rgb refuses an image outside the screen, an image with no color table and a "
     "background index beyond the table; Pillow shows them all: warnings, as decoders differ"),
    ("an empty screen and no image",
     lambda errors, names, pil, rgb, text: not errors and {"empty-screen", "no-image"} <= names
     and pil == "refused" and rgb == "failed",
     "Pillow refuses a file that holds no image, gif2rgb one whose logical screen has no width "
     "or height; each is a warning, as other decoders show such files"),
    ("no image",
     lambda errors, names, pil, rgb, text: not errors and "no-image" in names
     and pil == "refused",
     "Pillow refuses a file that holds no image, giflib reads it: a warning"),
]


def reason_fault(quessa, path):
    """What is wrong with the reason a normal run gives, or None: a failed run says why in one
    finding line just before its final line, and a run with code 0 at most warns of no Trailer."""
    run = subprocess.run([quessa, "-q", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         timeout=60)
    lines = run.stderr.decode("utf-8", "surrogateescape").split("\n")
    final = f"QUESSA return code = {run.returncode}"
    if final not in lines:
        return f"no final line for code {run.returncode}"
    before = [l for l in lines[:lines.index(final)] if l]
    reasons = [l for l in before if LINE.match(l)]
    if run.returncode == 0:
        if reasons and not (len(reasons) == 1 and reasons[0].endswith("[no-trailer]")):
            return f"code 0 with {reasons}"
    elif run.returncode != 238 and (len(reasons) != 1 or before[-1] != reasons[0]):
        return f"code {run.returncode} with reasons {reasons}"
    return None


def explain(errors, names, pil, rgb, text):
    for name, test, _ in EXPLAINED:
        if test(errors, names, pil, rgb, text):
            return name
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 1
    quessa, shared = sys.argv[1], sys.argv[2]
    report = "--report" in sys.argv[3:]
    folder = os.path.join(shared, "corpus", "real")
    if not os.path.isdir(folder):
        print(f"SKIP: no corpus at {folder}")
        return SKIP
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: no Pillow here; install Debian's python3-pil and run with /usr/bin/python3")
        return SKIP
    if not shutil.which("gif2rgb") or not shutil.which("giftext"):
        print("SKIP: giflib's gif2rgb and giftext are not installed (Debian: giflib-tools)")
        return SKIP

    paths = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".gif"))
    found, err = findings(quessa, paths)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        giflib = dict(zip(paths, pool.map(giflib_verdict, paths)))
    pillow = {p: pillow_verdict(p) for p in paths}
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        reasons = dict(zip(paths, pool.map(lambda p: reason_fault(quessa, p), paths)))

    counts = collections.Counter()
    files_with = collections.Counter()
    verdicts = collections.Counter()
    why = collections.Counter()
    failures = []
    for p in paths:
        if reasons[p]:
            failures.append(f"{os.path.basename(p)}: a normal run's reason: {reasons[p]}")
        names = {f[1] for f in found[p]}
        errors = {f[1] for f in found[p] if f[0] == "error"}
        counts.update(f[1] for f in found[p])
        files_with.update(names)
        pil = pillow[p]
        rgb, text = giflib[p]
        verdicts[(pil, rgb, text, "errors" if errors else "no errors")] += 1
        decoders_fail = pil in ("stopped", "refused") or rgb == "failed"
        if bool(errors) == decoders_fail:
            continue
        reason = explain(errors, names, pil, rgb, text)
        if reason:
            why[reason] += 1
        else:
            failures.append(f"{os.path.basename(p)}: checker {sorted(errors) or 'no errors'} "
                            f"(all: {sorted(names)}); Pillow {pil}, gif2rgb {rgb}, giftext {text}")

    if report:
        print(f"{len(paths)} files")
        print("check                     findings  files")
        for name, n in sorted(counts.items(), key=lambda kv: -kv[1]):
            print(f"{name:24} {n:9} {files_with[name]:6}")
        print("Pillow / gif2rgb / giftext / checker: files")
        for v, n in sorted(verdicts.items(), key=lambda kv: -kv[1]):
            print(f"  {' / '.join(v)}: {n}")
        for name, n in why.items():
            print(f"explained, {name}: {n}")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(paths)} files, {sum(why.values())} differences explained, "
          f"{len(failures)} unexplained")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
