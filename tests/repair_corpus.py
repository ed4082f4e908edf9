#!/usr/bin/env python3
"""Repairs damaged GIFs with quessa --repair and holds the copies to what decoders make of them.

usage: repair_corpus.py QUESSA SHARED_DIR [--mutants N] [--report] [--no-chromium]

The files repaired: every GIF of SHARED_DIR/corpus/real and SHARED_DIR/samples in which
quessa --check finds an error, and, of N seeded mutants (by default 500) of the small files in
which it finds none (made as tests/check_mutants.py makes them), those in which it finds one.

Each file is repaired with a patch, and the patch undone: the undo must give the file back byte
for byte, always. A file that is no GIF (quessa --repair ends with 2) is not repaired, and must
leave no copy. Each repaired copy is opened by
  - Pillow: every frame loaded;
  - giflib: gif2rgb -1 must end with 0, and giftext gives the count of images;
  - ImageMagick: identify, one line per frame, ending with 0;
  - gifsicle --info, ending with 0 and no read error;
  - headless Chromium (tests/chromium_frames.py), where it starts: every frame decoded;
and each gives a frame count, or refuses the copy. The decoders must all read the copy, with the
same count; a copy where they do not must match a row of EXCEPTIONS, which says why (the errors
the repair leaves, and what the decoders do with them). Any other is a failure, printed with
the file's name (for a mutant, its number and how it was made).

--report prints, per class of damage (the check named in the patch), the files mended and the
median count of bytes changed (as `cmp -l IN OUT | wc -l` counts them: the bytes that differ
within the shorter file) by the repair and by rewriting the same file with gifsicle and with
ImageMagick's convert, and the median of the bytes the patch deletes and inserts.
Exit 0 on success, 1 on a failure, 77 when the test cannot run here (skipped).
"""
import collections
import concurrent.futures
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_corpus as kit  # noqa: E402
import check_mutants as mutants  # noqa: E402

DECODERS = ("Pillow", "giflib", "ImageMagick", "gifsicle")
# The real ImageMagick, where a stand-in comes first on PATH.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
IDENTIFY = "/usr/bin/identify" if os.path.exists("/usr/bin/identify") else "identify"


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, timeout=120, **kw)


def pillow_count(path):
    from PIL import Image
    try:
        with Image.open(path) as im:
            count = 0
            for frame in range(getattr(im, "n_frames", 1)):
                im.seek(frame)
                im.load()
                count += 1
            return count
    except Exception:
        return None


def giflib_count(path):
    if run(["gif2rgb", "-1", "-o", os.devnull, path], preexec_fn=kit.at_most_1_gib).returncode:
        return None
    text = run(["giftext", path], preexec_fn=kit.at_most_1_gib)
    if text.returncode:
        return None
    return sum(1 for line in text.stdout.decode("latin-1").splitlines()
               if line.startswith("Image #"))


def magick_count(path):
    r = run([IDENTIFY, path], preexec_fn=kit.at_most_1_gib)
    return None if r.returncode else len(r.stdout.splitlines())


def gifsicle_count(path):
    r = run(["gifsicle", "--info", path])
    if r.returncode or b"read error" in r.stderr:
        return None
    head = r.stdout.decode("latin-1").split("\n", 1)[0].split()
    return int(head[-2]) if len(head) >= 2 and head[-1] in ("images", "image") else None


def changed(a, b):
    """As `cmp -l a b | wc -l` counts: the bytes that differ within the shorter file."""
    return sum(1 for x, y in zip(a, b) if x != y)


def rewritten(argv, source, out):
    """Bytes changed when a rewriter writes `source` again to `out`; None when it fails."""
    if os.path.exists(out):
        os.remove(out)
    r = run(argv, preexec_fn=kit.at_most_1_gib)
    if r.returncode or not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        return changed(source, f.read())


def counts_of(path):
    return {"Pillow": pillow_count(path), "giflib": giflib_count(path),
            "ImageMagick": magick_count(path), "gifsicle": gifsicle_count(path)}


def repair_one(job):
    """The record of one file: what the repair did, the undo, and the decoders' counts (and, for
    a mutant, theirs of the file it was made from)."""
    quessa, label, data, source, report, keep = job
    work = tempfile.mkdtemp(prefix="repair_corpus.")
    try:
        src, fixed, patch, back = (os.path.join(work, n) for n in
                                   ("in.gif", "fixed.gif", "in.patch", "back.gif"))
        with open(src, "wb") as f:
            f.write(data)
        r = run([quessa, "--repair", src, fixed, "--patch", patch])
        rec = {"label": label, "status": r.returncode, "faults": [], "classes": {},
               "left": [], "counts": {}}
        err = r.stderr.decode("utf-8", "replace")
        if r.returncode == 2:
            if os.path.exists(fixed) or os.path.exists(patch):
                rec["faults"].append("a file that is no GIF left a copy or a patch")
            return rec
        if r.returncode not in (0, 1):
            rec["faults"].append(f"--repair ended with {r.returncode}: {err.strip()[-300:]}")
            return rec
        said = ""
        for line in err.splitlines():
            if "still holds" in line:
                said = line
                rec["left"] = [n.split(" ")[0] for n in line.rsplit(": ", 1)[1].split(", ")]
        with open(fixed, "rb") as f:
            repaired = f.read()
        with open(patch, encoding="utf-8") as f:
            lines = f.read().splitlines()
        rec["screen"] = (int.from_bytes(repaired[6:8], "little"),
                         int.from_bytes(repaired[8:10], "little"))
        rec["whys"] = []
        for line in lines[1:]:
            e = json.loads(line)
            rec["whys"].append(e["why"])
            c = rec["classes"].setdefault(e["check"], [0, 0])
            c[0] += 1
            c[1] += (len(e["delete"]) + len(e["insert"])) // 2
        u = run([quessa, "--undo", fixed, patch, back])
        if u.returncode != 0:
            rec["faults"].append(f"--undo ended with {u.returncode}: "
                                 f"{u.stderr.decode('utf-8', 'replace').strip()}")
        else:
            with open(back, "rb") as f:
                if f.read() != data:
                    rec["faults"].append("--undo did not give the input back byte for byte")
        found = [m for m in map(kit.LINE.match, run(
            [quessa, "--check", fixed]).stdout.decode("utf-8", "surrogateescape").splitlines())
            if m]
        rec["names"] = sorted({m["name"] for m in found})
        # The errors the run names are those --check finds in the copy, in the order first found.
        errors = collections.Counter(m["name"] for m in found if m["severity"] == "error")
        named = ", ".join(n + (f" ({errors[n]})" if errors[n] > 1 else "") for n in errors)
        total = sum(errors.values())
        want = (f"the copy still holds {total} error{'s' if total > 1 else ''} that the repair "
                f"leaves as {'it is' if total == 1 else 'they are'}: {named}") if total else ""
        if not said.endswith(want) or bool(said) != bool(total):
            rec["faults"].append(f"the run says {said!r} of the copy, --check finds {want!r}")
        rec["counts"] = counts_of(fixed)
        rec["source"] = counts_of(source) if source else None
        if report:
            rec["changed"] = {
                "quessa": changed(data, repaired),
                "gifsicle": rewritten(["gifsicle", src, "-o", os.path.join(work, "g.gif")],
                                      data, os.path.join(work, "g.gif")),
                "convert": rewritten([CONVERT, src, os.path.join(work, "c.gif")], data,
                                     os.path.join(work, "c.gif")),
            }
        if keep:
            shutil.copy(fixed, os.path.join(keep, safe(label) + ".gif"))
        return rec
    finally:
        shutil.rmtree(work, ignore_errors=True)


def safe(label):
    return "".join(c if c.isalnum() or c in "-_." else "_" for c in label)


def agree(counts):
    values = set(counts.values())
    return None not in values and len(values) == 1


def refusing(counts):
    return {d for d, n in counts.items() if n is None}


def new_refusals(rec):
    """The decoders that refuse the copy, less those that refuse the file a mutant was made
    from."""
    return refusing(rec["counts"]) - (refusing(rec["source"]) if rec["source"] else set())


def readers_agree(rec, but=()):
    return len({n for d, n in rec["counts"].items() if n is not None and d not in but}) <= 1


# Why the decoders may not all read a repaired copy with one count. Each row: a name, a test on
# the record (rec["left"]: the errors the repair leaves, by name; rec["counts"]: each decoder's
# count, None where it refuses the copy), and the reason. A copy where they differ must match one.
EXCEPTIONS = [
    ("refused as the undamaged file",
     lambda rec: rec["source"] is not None and not new_refusals(rec) and readers_agree(rec),
     "the decoders that refuse the mutant's copy refuse the file it was made from too (Pillow's "
     "own exceptions on a sample, ImageMagick's memory limit on a wide screen), and the others "
     "agree: they part ways on that file already, not on the repair"),
    ("no image left",
     lambda rec: "no-image" in rec["names"],
     "the damage lies before the first whole image (a cut, or a chain that runs to the end of "
     "the file): the copy holds no image, which Pillow, ImageMagick and gifsicle refuse and "
     "giflib reads as none; the checker warns of it (no-image)"),
    ("giflib's refusals",
     lambda rec: new_refusals(rec) <= {"giflib", "gifsicle", "Chromium"} and readers_agree(rec)
     and set(rec["names"]) & {"outside-screen", "no-color-table", "background-index",
                               "empty-screen"},
     "giflib's gif2rgb refuses an image outside the screen, one with no color table, a "
     "background index beyond the table and a screen of no width or height, which the others "
     "show (Chromium refuses an image with no color table too): warnings, as decoders differ"),
    ("no color table",
     lambda rec: "no-color-table" in rec["names"]
     and new_refusals(rec) <= {"Pillow", "giflib", "gifsicle", "Chromium"} and readers_agree(rec),
     "an image with neither a Local nor a Global Color Table (a change took the screen's flag): "
     "Pillow, giflib and Chromium refuse it, ImageMagick and gifsicle show it; a warning of the "
     "checker (no-color-table), which the repair cannot mend without inventing colours"),
    ("a damaged graphic control block",
     lambda rec: set(rec["names"]) & {"graphic-control-unused", "graphic-control-twice"}
     and new_refusals(rec) <= {"gifsicle", "giflib", "Chromium"}
     and readers_agree(rec, ("Chromium",)),
     "what the repair keeps of a graphic control block that a change damaged (a data sub-block "
     "after its head, or the block read as two) gifsicle refuses (bad graphic extension), and "
     "Chromium counts its frames otherwise; the checker warns (graphic-control-unused, "
     "graphic-control-twice)"),
    ("a screen wider or taller than 16384",
     lambda rec: max(rec["screen"]) > 16384 and new_refusals(rec) <= {"ImageMagick", "Chromium"}
     and readers_agree(rec),
     "ImageMagick finds no memory for a row of such a screen within the test's 1 GiB, and "
     "Chromium refuses it; the others read it"),
    ("gifsicle's refusals",
     lambda rec: new_refusals(rec) == {"gifsicle"}
     and readers_agree(rec, ("Chromium",) if "graphic-control-twice" in rec["names"] else ())
     and set(rec["names"]) & {"loop-malformed", "graphic-control-twice", "too-many-pixels"},
     "gifsicle reports a read error for a malformed loop sub-block, two graphic control blocks "
     "before one image and image data that give too many pixels, which the others read "
     "(Chromium counts the frames of two graphic control blocks before one image otherwise, as "
     "the checker warns): warnings"),
    ("graphic control data",
     lambda rec: new_refusals(rec) <= {"gifsicle", "Chromium"} and readers_agree(rec)
     and any("of the Graphic Control Extension run to the end" in w for w in rec["whys"]),
     "a graphic control extension whose chain a change had run on to the end of the file ends, "
     "after the repair, with a data sub-block before its terminator: gifsicle refuses that "
     "(bad graphic extension), the others pass over it"),
    ("an ambiguous end, left",
     lambda rec: "ambiguous-end" in rec["left"],
     "an extension head with a Block Size of 0, which decoders end at different places: the "
     "repair cannot tell which end was meant, and leaves it"),
    ("too few pixels, kept as they were",
     lambda rec: "too-few-pixels" in rec["left"],
     "a raster cut short, or whose data end early, keeps the pixels it has: the repair invents "
     "none, and decoders part ways on such a frame, each refusing it or showing it short in its "
     "own way"),
    ("bad codes, kept as they were",
     lambda rec: rec["left"] and set(rec["left"]) <= {"bad-code", "too-few-pixels", "code-size",
                                                       "empty-image", "truncated",
                                                       "unknown-version"},
     "the repair leaves an image's data as they are: a code beyond the table, a code size no "
     "size decodes cleanly, an image of no width or height, a cut in the Logical Screen "
     "Descriptor or Global Color Table, an unknown version; decoders refuse these or stop at "
     "them, each in its own way"),
]


def explain(rec):
    for name, test, _ in EXCEPTIONS:
        if test(rec):
            return name
    return None


def chromium_counts(records, folder):
    """Adds Chromium's count to each record whose copy lies in `folder`; a line when it cannot
    run."""
    import chromium_frames
    names = sorted(n for n in os.listdir(folder) if n.endswith(".gif"))
    try:
        files, agent = chromium_frames.decode_all(folder, names, lambda name, frame: False,
                                                  limit=300.0)
    except chromium_frames.Unavailable as e:
        print(f"Chromium: skipped ({e})")
        return
    print(f"Chromium: {agent.split(' Chrome/')[1].split(' ')[0] if ' Chrome/' in agent else agent}")
    for rec in records:
        got = files.get(safe(rec["label"]) + ".gif")
        if got is not None and rec["counts"]:
            rec["counts"]["Chromium"] = len(got["frames"]) if got["error"] is None else None


def option(flag, default=None):
    if flag in sys.argv:
        return sys.argv[sys.argv.index(flag) + 1]
    return default


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    args = [a for i, a in enumerate(sys.argv[1:], 1)
            if not a.startswith("--") and sys.argv[i - 1] != "--mutants"]
    if len(args) < 2:
        print(__doc__)
        return 1
    quessa, shared = os.path.abspath(args[0]), args[1]
    count = int(option("--mutants", "500"))
    report = "--report" in sys.argv
    folders = [os.path.join(shared, "corpus", "real"), os.path.join(shared, "samples")]
    for folder in folders:
        if not os.path.isdir(folder):
            print(f"SKIP: no GIFs at {folder}")
            return kit.SKIP
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIP: no Pillow here; install Debian's python3-pil and run with /usr/bin/python3")
        return kit.SKIP
    for program, package in (("gif2rgb", "giflib-tools"), ("giftext", "giflib-tools"),
                             ("gifsicle", "gifsicle"), (IDENTIFY, "imagemagick")):
        if not shutil.which(program):
            print(f"SKIP: {program} is not installed (Debian: {package})")
            return kit.SKIP
    if report and not shutil.which(CONVERT):
        print(f"SKIP: {CONVERT} is not installed (Debian: imagemagick)")
        return kit.SKIP

    paths = sorted(os.path.join(d, n) for d in folders for n in os.listdir(d)
                   if n.endswith(".gif"))
    found, _ = kit.findings(quessa, paths)
    damaged = {p for p in paths if any(s == "error" for s, *_ in found[p])}
    jobs = []
    for p in sorted(damaged):
        with open(p, "rb") as f:
            jobs.append((os.path.relpath(p, shared), f.read(), None))
    clean = [s for s in mutants.sources(quessa, shared)
             if os.path.join(shared, s[0]) not in damaged]
    made = 0
    with tempfile.TemporaryDirectory(prefix="repair_mutants.") as work:
        for start in range(0, count, 200):
            batch = []
            for n in range(start, min(count, start + 200)):
                data, how = mutants.mutant(clean, n)
                path = os.path.join(work, f"{n}.gif")
                with open(path, "wb") as f:
                    f.write(data)
                batch.append((path, f"mutant {n} ({how})", data,
                              os.path.join(shared, how.split(" ")[0])))
            errors, _ = kit.findings(quessa, [b[0] for b in batch])
            for path, label, data, source in batch:
                if any(s == "error" for s, *_ in errors[path]):
                    jobs.append((label, data, source))
                    made += 1
                os.remove(path)

    keep = tempfile.mkdtemp(prefix="repair_copies.")
    try:
        workers = int(os.environ.get("REPAIR_CORPUS_JOBS", len(os.sched_getaffinity(0))))
        with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
            records = list(pool.map(repair_one, [(quessa, label, data, source, report, keep)
                                                 for label, data, source in jobs], chunksize=8))
        if "--no-chromium" not in sys.argv:
            chromium_counts(records, keep)
    finally:
        shutil.rmtree(keep, ignore_errors=True)

    failures, why = [], collections.Counter()
    repaired = [r for r in records if r["counts"]]
    for rec in records:
        for fault in rec["faults"]:
            failures.append(f"{rec['label']}: {fault}")
        if not rec["counts"] or agree(rec["counts"]):
            continue
        reason = explain(rec)
        if reason:
            why[reason] += 1
        else:
            failures.append(f"{rec['label']}: the decoders do not agree on the repaired copy: "
                            f"{rec['counts']}; errors left: {rec['left'] or 'none'}; "
                            f"findings: {' '.join(rec['names'])}")
    print(f"{len(damaged)} corpus files with an error, {made} of {count} mutants of clean files "
          f"with one; {len(repaired)} repaired (the rest are no GIF), every patch undone")
    agreeing = sum(1 for r in repaired if agree(r["counts"]))
    print(f"{agreeing} repaired copies read alike by {', '.join(sorted(repaired[0]['counts']) if repaired else DECODERS)}")
    for name, n in why.most_common():
        print(f"  {n:5d} listed: {name}")
    if report:
        print_report(repaired)
    for line in failures:
        print("FAIL:", line)
    return 1 if failures else 0


def print_report(records):
    by_class = collections.defaultdict(list)
    for rec in records:
        for check in rec["classes"]:
            by_class[check].append(rec)
    print()
    print("| class (check) | files mended | median bytes changed: quessa --repair | gifsicle | "
          "convert | median bytes of the class's edits (deleted + inserted) | copies read alike |")
    print("|---|---|---|---|---|---|---|")
    for check in sorted(by_class, key=lambda c: -len(by_class[c])):
        recs = by_class[check]
        alike = sum(1 for r in recs if agree(r["counts"]))

        def fmt(v):
            return "-" if v is None else f"{v:g}"
        print(f"| {check} | {len(recs)} | {fmt(median(r['changed']['quessa'] for r in recs))} | "
              f"{fmt(median(r['changed']['gifsicle'] for r in recs))} | "
              f"{fmt(median(r['changed']['convert'] for r in recs))} | "
              f"{fmt(median(r['classes'][check][1] for r in recs))} | "
              f"{alike} |")
    failed = {k: sum(1 for r in records if r["changed"][k] is None) for k in ("gifsicle", "convert")}
    print(f"(rewrites that failed, not counted: gifsicle {failed['gifsicle']}, convert "
          f"{failed['convert']})")


if __name__ == "__main__":
    sys.exit(main())
