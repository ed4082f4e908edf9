#!/usr/bin/env python3
"""Holds quessa --check to what three decoders make of damaged copies of real GIFs.

usage: check_mutants.py QUESSA SHARED_DIR [COUNT] [--report] [--only N] [--keep DIR]

COUNT mutants (by default 20000) are made from the small GIFs of SHARED_DIR/corpus/real and
SHARED_DIR/samples with a fixed seed, so that mutant N is the same on every run: a block kind is
drawn first (header, logical screen, color table, each extension kind, image descriptor, image
data, trailer), then a file holding that kind, one of its blocks, and a change at a place in that
block: a flipped bit, a replaced, inserted or deleted byte, a cut, a sub-block size set to another
value, or a field of the block (version, sizes, packed fields, indices, block size, LZW minimum
code size, label) set to a value near a bound. Mutants are written to a temporary folder only.

Each mutant is read by
  - Pillow: opened and every frame loaded (Image.MAX_IMAGE_PIXELS as it is);
  - gif2rgb -1 (giflib), which draws every image in turn on the screen and writes its RGB;
  - gifsicle -o COPY, which reads every image and writes them again;
with at most 1 GiB of address space for each. A decoder READS the mutant when Pillow loads every
frame, gif2rgb ends with status 0, or gifsicle ends with status 0 and prints no `read error`; it
REFUSES it when Pillow cannot open it or raises an error while loading a frame, or the program
fails. It gives NO VERDICT when Pillow stops at its decompression bomb guard or raises an
exception of its own (ValueError and the like), and gif2rgb is not run on a screen of more than
SCREEN_LIMIT pixels.

The PIXELS of a reading are its frames in order, each the place of its rectangle and the RGB of
every pixel that is not transparent, as decoded before it is drawn over the frames before it.
Pillow's pixels are its frames of the mutant; gifsicle's are Pillow's frames of gifsicle's copy
(gifsicle writes what it read, in a form every decoder reads alike). gif2rgb's screen shows the
last frame's rectangle as it draws the last image: the RGB there of every pixel that is not
transparent is held to the last frame of Pillow (or of gifsicle, when Pillow does not read the
mutant). The decoders DISAGREE ON THE PIXELS when, both sides reading, Pillow's pixels differ from
gifsicle's or gif2rgb's screen differs from that last frame.

The decoders ALL REFUSE OR DISAGREE when no decoder reads the mutant or they disagree on its
pixels; otherwise (at least one reads it and none disagree) they READ IT. quessa --check must
report an error (an `error:` line for the file, as makes the exit status 1) exactly where
the decoders all refuse or disagree. A mutant where it does not must match a row of EXPLAINED,
which says why; any other is a fault of the checker, printed with its number to run it alone
(--only N, --keep DIR writes it there). --report prints the counts of every row and verdict.
Exit 0 on success, 1 on a failure, 77 when the test cannot run here (skipped).
"""
import collections
import concurrent.futures
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_corpus as kit  # noqa: E402

SEED = 21
MAX_SOURCE = 16 * 1024  # bytes: larger files make each mutant slow to decode
SCREEN_LIMIT = 1 << 22  # pixels of the screen for gif2rgb's RGB output
CHUNK = 50  # mutants per run of quessa --check

# Fields that a mutation sets, by block kind: (offset in the block, width in bytes).
FIELDS = {
    "header": [(3, 1), (4, 1), (5, 1)],
    "logical_screen": [(0, 2), (2, 2), (4, 1), (5, 1), (6, 1)],
    "image": [(1, 2), (3, 2), (5, 2), (7, 2), (9, 1)],
    "image_data": [(0, 1)],
    "graphic_control": [(1, 1), (2, 1), (3, 1), (4, 2), (6, 1)],
    "application": [(1, 1), (2, 1)],
    "plain_text": [(1, 1), (2, 1), (3, 2), (7, 2), (11, 1), (12, 1), (13, 1), (14, 1)],
    "comment": [(1, 1)],
    "extension": [(1, 1)],
    "unexpected": [(0, 1)],
    "trailer": [(0, 1)],
}
CHAINED = {"image_data": 1, "graphic_control": 2, "application": 2, "plain_text": 2,
           "comment": 2, "extension": 2}  # where a block's sub-block chain begins


def chain_sizes(data, start, end):
    """Offsets of the size bytes of the sub-block chain from start, within end."""
    at, found = start, []
    while at < end:
        found.append(at)
        if data[at] == 0:
            break
        at += data[at] + 1
    return found


def sources(quessa, shared):
    """[(name, bytes, [(kind, offset, length)])] of the small files, by quessa --json."""
    import json
    paths = sorted(os.path.join(d, n) for d in (os.path.join(shared, "corpus", "real"),
                                                  os.path.join(shared, "samples"))
                   for n in os.listdir(d) if n.endswith(".gif"))
    paths = [p for p in paths if os.path.getsize(p) <= MAX_SOURCE]
    run = subprocess.run([quessa, "--json", *paths], capture_output=True, timeout=600)
    blocks = {p: [] for p in paths}
    for line in run.stdout.decode("utf-8", "surrogateescape").splitlines():
        o = json.loads(line)
        if "block" in o and "length" in o and o["length"] > 0 and o["file"] in blocks:
            blocks[o["file"]].append((o["block"], o["offset"], o["length"]))
    out = []
    for p in paths:
        with open(p, "rb") as f:
            out.append((os.path.relpath(p, shared), f.read(), blocks[p]))
    return out


def near(rng, old, width):
    top = (1 << (8 * width)) - 1
    return rng.choice([0, 1, top, (old + 1) & top, (old - 1) & top, old ^ (1 << rng.randrange(
        8 * width)), rng.randrange(top + 1)])


def mutant(files, n):
    """(bytes, description) of mutant n: the same for the same files on every run."""
    rng = random.Random(f"{SEED}/{n}")
    kinds = sorted({b[0] for _, _, blocks in files for b in blocks})
    kind = rng.choice(kinds)
    name, data, blocks = rng.choice([f for f in files if any(b[0] == kind for b in f[2])])
    _, off, length = rng.choice([b for b in blocks if b[0] == kind])
    data = bytearray(data)
    end = min(off + length, len(data))
    ways = ["flip", "byte", "insert", "delete", "cut"]
    sizes = chain_sizes(data, off + CHAINED[kind], end) if kind in CHAINED else []
    if sizes:
        ways.append("size")
    if kind in FIELDS:
        ways.append("field")
    way = rng.choice(ways)
    at = rng.randrange(off, end)
    if way == "flip":
        data[at] ^= 1 << rng.randrange(8)
    elif way == "byte":
        data[at] = rng.randrange(256)
    elif way == "insert":
        data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 3)))
    elif way == "delete":
        del data[at:at + rng.randint(1, 3)]
    elif way == "cut":
        del data[at:]
    elif way == "size":
        at = rng.choice(sizes)
        data[at] = near(rng, data[at], 1)
    else:
        field, width = rng.choice(FIELDS[kind])
        at = off + field
        if at + width > len(data):
            at, width = off, 1
        old = int.from_bytes(data[at:at + width], "little")
        data[at:at + width] = near(rng, old, width).to_bytes(width, "little")
    return bytes(data), f"{name} {kind}@{off} {way}@{at}"


def run_limited(argv):
    """Runs argv with the worker's limit of address space (a preexec_fn would make every run
    fork the whole worker)."""
    return subprocess.run(argv, capture_output=True, timeout=60)


def address_space(limit=None):
    """Sets the worker's soft limit of address space, or lifts it to the hard limit."""
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (hard if limit is None else limit, hard))


def gif2rgb(path, out):
    """(verdict, screen as an RGB image or None) of gif2rgb -1."""
    from PIL import Image
    with open(path, "rb") as f:
        head = f.read(10)
    if len(head) < 10:
        size = None
    else:
        size = (int.from_bytes(head[6:8], "little"), int.from_bytes(head[8:10], "little"))
        if size[0] * size[1] > SCREEN_LIMIT:
            return "no verdict", None
    if os.path.exists(out):
        os.remove(out)
    if run_limited(["gif2rgb", "-1", "-o", out, path]).returncode != 0:
        return "refused", None
    with open(out, "rb") as f:
        rgb = f.read()
    if size is None or len(rgb) != 3 * size[0] * size[1]:
        return "read", None
    return "read", Image.frombytes("RGB", size, rgb)


class Frames:
    """Each frame's own rectangle as Pillow decodes it, before it is drawn over the frames
    before it: [(box, RGBA image)]. Pillow is made to turn every frame with a color table into
    RGB (see start_worker), so that it cuts each later frame out of the decoded frame just before
    drawing it; a frame decoded in place (the first, or one with no color table) is cut out of
    the screen after loading."""

    def __init__(self):
        self.frames = []
        self.caught = None

    def opened(self, im):
        crop = im._crop

        def catch(image, box):
            cut = crop(image, box)
            if image is not im.im:  # not the screen kept for a disposal
                self.caught = (tuple(box), im._new(cut).convert("RGBA"))
            return cut
        im._crop = catch

    def loaded(self, im):
        if self.caught is None:
            box = tuple(im.dispose_extent)
            self.caught = (box, im.crop(box).convert("RGBA"))
        self.frames.append(self.caught)
        self.caught = None


def seen(frames):
    """The frames as compared: size, place and colour of every pixel not transparent."""
    from PIL import Image
    out = []
    for box, rgba in frames:
        shown = Image.new("RGBA", rgba.size)
        shown.paste(rgba, mask=rgba.getchannel("A"))
        out.append((box, shown.tobytes()))
    return out


def drawn_last(screen, frames):
    """Whether gif2rgb's screen shows the last frame's rectangle (gif2rgb draws every image in
    turn, transparent pixels too, through the last image's color table)."""
    box, rgba = frames[-1]
    if box[2] > screen.size[0] or box[3] > screen.size[1]:
        return False
    shown = screen.crop(box)
    expected = shown.copy()
    expected.paste(rgba.convert("RGB"), mask=rgba.getchannel("A"))
    return expected.tobytes() == shown.tobytes()


def pillow(path):
    frames = Frames()
    verdict = kit.pillow_verdict(path, frames)
    return {"decoded": "read", "stopped": "refused", "refused": "refused"}.get(
        verdict, "no verdict"), frames.frames


def judge(path, work):
    """The decoders' verdicts ({decoder: verdict}) and those whose pixels differ."""
    pil, frames = pillow(path)
    rgb, screen = gif2rgb(path, os.path.join(work, "m.rgb"))
    copy = os.path.join(work, "copy.gif")
    if os.path.exists(copy):
        os.remove(copy)
    run = run_limited(["gifsicle", "-o", copy, path])
    gsc = "read" if run.returncode == 0 and b"read error" not in run.stderr else "refused"
    differ = set()
    reference = frames if pil == "read" else []
    if gsc == "read":
        pil_copy, copy_frames = pillow(copy)
        if pil_copy == "read":
            if pil == "read" and seen(copy_frames) != seen(frames):
                differ.add("Pillow")
            reference = reference or copy_frames
    if rgb == "read" and screen is not None and reference and not drawn_last(screen, reference):
        differ.add("gif2rgb")
    return {"Pillow": pil, "gif2rgb": rgb, "gifsicle": gsc}, differ


FILES = None


def start_worker(files):
    from PIL import GifImagePlugin
    global FILES
    FILES = files
    address_space(1 << 30)
    # Every frame with a color table through one path: RGB, even when the table is a gray ramp.
    GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_ALWAYS
    GifImagePlugin.GifImageFile._is_palette_needed = lambda self, palette: True


def check_chunk(quessa, numbers):
    """[(n, description, Mutant)] of the mutants numbered numbers."""
    with tempfile.TemporaryDirectory(prefix="check_mutants.") as work:
        paths, descriptions = [], []
        for n in numbers:
            data, description = mutant(FILES, n)
            paths.append(os.path.join(work, f"{n}.gif"))
            descriptions.append(description)
            with open(paths[-1], "wb") as f:
                f.write(data)
        address_space()  # the sanitizers reserve far more than 1 GiB
        try:
            found, _ = kit.findings(quessa, paths)
        except SystemExit as e:
            raise RuntimeError(f"mutants {numbers[0]}..{numbers[-1]}: {e}") from None
        finally:
            address_space(1 << 30)
        return [(n, description, Mutant(found[path], *judge(path, work)))
                for n, path, description in zip(numbers, paths, descriptions)]


class Mutant:
    """What the checker and the decoders made of one mutant, as EXPLAINED tests it."""

    def __init__(self, found, verdicts, differ):
        self.found = found  # [(severity, name, offset, message)]
        self.errors = {f[1] for f in found if f[0] == "error"}
        self.names = {f[1] for f in found}
        self.verdicts = verdicts
        self.differ = differ

    def says(self, name, words):
        """Whether a finding of that name holds the words."""
        return any(f[1] == name and words in f[3] for f in self.found)

    def reads(self, *decoders):
        return all(self.verdicts[d] == "read" for d in decoders)

    def refuse(self, *decoders):
        """None of the decoders reads the mutant (a decoder with no verdict reads nothing)."""
        return all(self.verdicts[d] != "read" for d in decoders)

    def all_refuse_or_disagree(self):
        return "read" not in self.verdicts.values() or bool(self.differ)


ALL = ("Pillow", "gif2rgb", "gifsicle")

# Why the checker and the decoders may see a mutant differently. Each row: a name, a test on
# the Mutant, and the reason. A mutant that differs must match a row.
EXPLAINED = [
    ("an extension's end in dispute",
     lambda m: m.errors - {"truncated"} == {"ambiguous-end"}
     and "read" in m.verdicts.values() and "refused" in m.verdicts.values(),
     "a head of Block Size 0, or a looping head before the first image with no loop sub-block: "
     "decoders that end the extension at that terminator and those that read on to the next "
     "(as the walk does, so that it may also run to the end of the file) see different blocks "
     "after it; that some decoder refuses the file makes it an error"),
    ("Pillow ends the file at a byte that begins no block",
     lambda m: "unknown-block" in m.errors and m.reads("Pillow") and m.refuse("gif2rgb",
                                                                             "gifsicle"),
     "Pillow takes a byte that begins no block for the end of the file and shows the frames "
     "before it; giflib and gifsicle stop with a read error, and every block after it is lost "
     "to all three: an error"),
    ("gifsicle ends the file where it is cut",
     lambda m: "truncated" in m.errors and m.reads("gifsicle") and m.refuse("Pillow", "gif2rgb"),
     "gifsicle takes the end of the file inside a block for the end of the stream, with no "
     "message, where Pillow and giflib refuse it: the block cut short is lost, an error"),
    ("Pillow shows the frames before a cut",
     lambda m: "truncated" in m.errors and m.reads("Pillow") and m.refuse("gif2rgb"),
     "Pillow shows every frame before the place where the file ends (even one cut after its "
     "last pixel) and gifsicle often does too, where giflib refuses the file: what is cut off "
     "is lost, an error"),
    ("Pillow refuses another version",
     lambda m: "unknown-version" in m.errors and m.refuse("Pillow"),
     "Pillow refuses a file whose version is neither 87a nor 89a, giflib and gifsicle read past "
     "it: an error, as a common decoder refuses the whole file"),
    ("an LZW minimum code size outside 2 to 8",
     lambda m: "code-size" in m.errors and not m.reads(*ALL),
     "Pillow decodes most code sizes outside 2 to 8; giflib takes 0 and 1 but none above 8, "
     "gifsicle 9 to 11 but not 0 or 1: decoders disagree, and one always refuses, an error"),
    ("giflib decodes a code beyond the table",
     lambda m: "bad-code" in m.errors and m.reads("gif2rgb") and m.refuse("Pillow", "gifsicle"),
     "giflib decodes a code beyond the code table as if it were known, giving pixels of no "
     "meaning, where Pillow and gifsicle stop: an error"),
    ("an image of no pixels",
     lambda m: "empty-image" in m.errors and not m.reads(*ALL),
     "decoders differ on an image of width or height 0: gifsicle keeps or refuses it, Pillow "
     "and giflib pass over it or refuse it; an error"),
    ("an image beyond the 16-bit plane",
     lambda m: not m.errors and m.says("outside-screen", "reaches outside")
     and m.verdicts["Pillow"] == "no verdict" and m.refuse(*ALL),
     "an image whose edge lies beyond 65535 is refused by gifsicle, by giflib as outside the "
     "screen, and stops at Pillow's size guard as Pillow grows its screen to hold it; browsers "
     "clip it to the screen: a warning"),
    ("indices beyond the color table",
     lambda m: not m.errors and "index-range" in m.names and m.differ,
     "the colour of an index beyond the color table is undefined and decoders show different "
     "ones; every decoder shows the image: a warning"),
    ("no color table",
     lambda m: not m.errors and "no-color-table" in m.names and m.differ,
     "an image with no color table is shown in colours each decoder chooses; every decoder that "
     "reads it shows the image: a warning"),
    ("a file of no image cut after a block",
     lambda m: not m.errors and {"no-image", "no-trailer"} <= m.names and m.refuse(*ALL),
     "Pillow and gifsicle refuse a file that holds no image, giflib one that ends with no "
     "Trailer; the checker warns of both, as the unmodified corpus shows"),
    ("gifsicle alone judges an image with no color table",
     lambda m: not m.errors and "no-color-table" in m.names
     and m.verdicts["Pillow"] == "no verdict" and m.refuse("gif2rgb", "gifsicle"),
     "giflib refuses an image with no color table and Pillow raises an exception of its own on "
     "it (warnings, as the unmodified corpus shows); gifsicle's refusal then stands alone, here "
     "of a Graphic Control Extension with sub-blocks after its four bytes, which giflib and "
     "Pillow pass over"),
    ("two Graphic Control Extensions before an image",
     lambda m: not m.errors and "graphic-control-twice" in m.names and m.differ,
     "decoders apply different ones of two Graphic Control Extensions before one image, and so "
     "differ on its transparent pixels: a warning"),
]


def explain(m):
    for name, test, _ in EXPLAINED:
        if test(m):
            return name
    return None


def option(flag, default=None):
    if flag in sys.argv:
        return sys.argv[sys.argv.index(flag) + 1]
    return default


def main():
    args = [a for i, a in enumerate(sys.argv[1:], 1)
            if not a.startswith("--") and sys.argv[i - 1] not in ("--only", "--keep")]
    if len(args) < 2:
        print(__doc__)
        return 1
    quessa, shared = args[0], args[1]
    count = int(args[2]) if len(args) > 2 else 20000
    for folder in (os.path.join(shared, "corpus", "real"), os.path.join(shared, "samples")):
        if not os.path.isdir(folder):
            print(f"SKIP: no GIFs at {folder}")
            return kit.SKIP
    try:
        from PIL import GifImagePlugin
    except ImportError:
        print("SKIP: no Pillow here; install Debian's python3-pil and run with /usr/bin/python3")
        return kit.SKIP
    if not all(hasattr(GifImagePlugin.GifImageFile, a) for a in ("_crop", "_is_palette_needed")) \
            or not hasattr(GifImagePlugin, "LoadingStrategy"):
        print("SKIP: this Pillow does not cut frames out as Frames expects (Debian 12's does)")
        return kit.SKIP
    for program, package in (("gif2rgb", "giflib-tools"), ("gifsicle", "gifsicle")):
        if not shutil.which(program):
            print(f"SKIP: {program} is not installed (Debian: {package})")
            return kit.SKIP

    files = sources(quessa, shared)
    only = option("--only")
    numbers = [int(only)] if only is not None else list(range(count))
    chunks = [numbers[i:i + CHUNK] for i in range(0, len(numbers), CHUNK)]
    workers = int(os.environ.get("CHECK_MUTANTS_JOBS", len(os.sched_getaffinity(0))))
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers, initializer=start_worker,
                                                initargs=(files,)) as pool:
        for part in pool.map(check_chunk, [quessa] * len(chunks), chunks):
            results.extend(part)

    keep = option("--keep")
    why = collections.Counter()
    patterns = collections.Counter()
    made = collections.Counter()
    failures = collections.defaultdict(list)
    for n, description, m in results:
        _, kind, way = description.rsplit(" ", 2)
        made[(kind.split("@")[0], way.split("@")[0])] += 1
        seen = " ".join(f"{d} {v}" for d, v in m.verdicts.items())
        if m.differ:
            seen += f"; pixels differ: {', '.join(sorted(m.differ))}"
        patterns[(seen, "errors" if m.errors else "no errors")] += 1
        if bool(m.errors) == m.all_refuse_or_disagree():
            continue
        reason = explain(m)
        if reason:
            why[reason] += 1
            continue
        failures[(", ".join(sorted(m.errors)) or "no errors", seen)].append(
            (n, description, m.names))
        if keep:
            os.makedirs(keep, exist_ok=True)
            with open(os.path.join(keep, f"{n}.gif"), "wb") as f:
                f.write(mutant(files, n)[0])

    if "--report" in sys.argv:
        print(f"{len(results)} mutants of {len(files)} files")
        print("block / change: mutants")
        for (kind, way), k in sorted(made.items()):
            print(f"  {kind} / {way}: {k}")
        print("decoders / checker: mutants")
        for (seen, checker), k in sorted(patterns.items(), key=lambda kv: -kv[1]):
            print(f"  {seen} / {checker}: {k}")
        for name, k in why.items():
            print(f"explained, {name}: {k}")
    for (errors, seen), cases in sorted(failures.items(), key=lambda kv: -len(kv[1])):
        print(f"FAIL: {len(cases)} mutants: checker {errors}; {seen}")
        for n, description, names in cases[:3]:
            print(f"  mutant {n} ({description}): {sorted(names)}")
    unexplained = sum(len(c) for c in failures.values())
    print(f"{len(results)} mutants, {sum(why.values())} differences explained, "
          f"{unexplained} unexplained")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
