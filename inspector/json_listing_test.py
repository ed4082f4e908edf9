#!/usr/bin/env python3
"""Feeds GIFs to one `quessa --json` run, and to one `quessa --json --check` run.

Every line must parse as JSON and be valid against schema/quessa-json.schema.json, the schema
shipped for it; the objects of each file must tile it from 0 to its size and give text that
encodes back to the file's bytes; every key the schema names must be documented in the manual
page.

usage: json_listing_test.py QUESSA REPOSITORY fixtures [MORE_FOLDERS...]
       json_listing_test.py QUESSA REPOSITORY corpus SHARED_DIR [MORE_FOLDERS...]
fixtures: the repository's own GIFs and fuzz seeds, and every cut of two of them; folders
that do not exist are passed over, so a fuzz corpus is listed where it has been grown;
corpus: the real-world corpus and the samples of SHARED_DIR, and any folders named after it
(a fuzz corpus, say).
Exit 0 on success, 1 on a failure, 77 when SHARED_DIR is absent (skipped).
"""
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# What each object holds, key by key and kind by kind: the schema shipped with the program.
SCHEMA_PATH = os.path.join("schema", "quessa-json.schema.json")
VALIDATOR = None  # set by main() from the repository's schema


def schema_faults(o):
    """Where an object departs from the shipped schema, in words."""
    return [f"{'/'.join(map(str, e.absolute_path)) or 'object'}: {e.message[:200]}"
            for e in VALIDATOR.iter_errors(o)]


def schema_keys(schema):
    """Every key and block kind the schema names."""
    keys = set()
    for d in schema["$defs"].values():
        keys |= set(d.get("properties", {}))
    return keys | set(schema["$defs"]["block"]["properties"]["block"]["enum"])


# A text value that is not well-formed UTF-8 has a twin, its key and this, holding its bytes.
TWIN = "_hex"
# The longest streamed text whose bytes its twin holds; a longer one's twin is null.
MAX_TWIN_BYTES = 1 << 20
TWINS_SEEN = set()


def text_bytes(value):
    return value.encode("utf-8", "surrogateescape")


def twin_faults(o):
    """What is wrong with the _hex twins of an object: each text value that is not UTF-8 has
    one, holding its bytes; no other key has one. The twins' keys, set aside, are returned too."""
    faults, twins = [], set()
    for key, value in o.items():
        if key.endswith(TWIN) and isinstance(o.get(key[:-len(TWIN)]), str):
            twins.add(key)
            raw = text_bytes(o[key[:-len(TWIN)]])
            if value is None and len(raw) > MAX_TWIN_BYTES:
                continue
            if not isinstance(value, str) or not re.fullmatch("(?:[0-9A-F]{2})+", value) or \
                    bytes.fromhex(value) != raw:
                faults.append(f"{key} = {value!r} for the bytes {raw[:100]!r}")
            try:
                raw.decode("utf-8")
                faults.append(f"{key}: a twin of UTF-8 text")
            except UnicodeDecodeError:
                pass
        elif isinstance(value, str) and key + TWIN not in o:
            try:
                text_bytes(value).decode("utf-8")
            except UnicodeDecodeError:
                faults.append(f"{key} is not UTF-8 and has no twin")
    return faults, twins


def chain_data(data, pos):
    """The data bytes of the sub-block chain at `pos`, and whether it ended with its terminator."""
    out = bytearray()
    while pos < len(data):
        size = data[pos]
        if size == 0:
            return bytes(out), True
        out += data[pos + 1:pos + 1 + size]
        pos += size + 1
    return bytes(out), False


def check_file(path, objects, failures):
    data = open(path, "rb").read()
    end = 0

    def fail(what):
        failures.append(f"{path}: {what}")

    if not objects:
        fail("no object")
        return
    for o in objects:
        faults, twins = twin_faults(o)
        for f in faults + schema_faults(o):
            fail(f"{o.get('block', 'summary')} at {o.get('offset')}: {f}")
        TWINS_SEEN.update(twins)
    objects = [{k: v for k, v in o.items() if k not in twin_faults(o)[1]} for o in objects]
    *blocks, last = objects
    cut_seen = None
    for o in blocks:
        # The input ends inside a cut block: only the parts of a cut image may follow it.
        if cut_seen and (cut_seen != "image" or o.get("block") not in ("color_table",
                                                                         "image_data")):
            fail(f"{o.get('block')} at {o.get('offset')} follows a cut {cut_seen}")
        if o.get("cut"):
            cut_seen = o.get("block")
        kind = o.get("block")
        if o.get("offset") != end:
            fail(f"{kind} at {o.get('offset')}: the object before ended at {end}")
        if not isinstance(o.get("length"), int) or o["length"] < 1:
            fail(f"{kind} at {o.get('offset')}: length {o.get('length')!r}")
            return
        end = o["offset"] + o["length"]
        # Text gives the file's bytes back, and says whether they were UTF-8.
        if kind in ("comment", "plain_text") and "text" in o:
            start = o["offset"] + 2
            if kind == "plain_text":
                start += 1 + data[o["offset"] + 2]
            text, terminated = chain_data(data[:end], start)
            if o["text"].encode("utf-8", "surrogateescape") != text and terminated:
                fail(f"{kind} at {o['offset']}: the text does not encode back to its bytes")
            try:
                text.decode("utf-8")
                utf8 = True
            except UnicodeDecodeError:
                utf8 = False
            if terminated and o["utf8"] != utf8:
                fail(f"{kind} at {o['offset']}: utf8 is {o['utf8']}")
        if kind == "application" and "identifier" in o:
            raw = data[o["offset"] + 3:o["offset"] + 14]
            got = (o["identifier"] + o["auth_code"]).encode("utf-8", "surrogateescape")
            if got != raw:
                fail(f"application at {o['offset']}: identifier and code {got!r} for {raw!r}")
    if "error" in last:
        return
    # Results that mean the input ended inside a block (the last code: only a Header before).
    if last.get("result") in (235, 240, 242, 243, 244, 246, 247, 250) and blocks and not (
            cut_seen or blocks[-1].get("block") == "header"):
        fail(f"result {last.get('result')}, but no block is cut")
    if "summary" not in last or "errors" in last:
        fail("the last object is no summary of a run without --check")
    if end != len(data) or last.get("size") != len(data):
        fail(f"the objects end at {end}, the summary says {last.get('size')}, "
             f"the file has {len(data)} bytes")
    frames = sum(1 for o in blocks if o.get("block") == "image" and "frame" in o)
    if last.get("frames") != frames:
        fail(f"summary: {last.get('frames')} frames, {frames} images listed")
    # Each profile's frames shown and their time are those of its images: a frame it drops
    # ends its frames.
    shown = last.get("shown", {})
    for profile, figures in shown.items():
        times = [o["shown_for"].get(profile, "absent") for o in blocks
                 if o.get("block") == "image" and "shown_for" in o]
        kept = [t for t in times if t is not None]
        if "absent" in times or times[:len(kept)] != kept:
            fail(f"{profile}: frames shown {times}")
        elif figures != {"frames": len(kept), "time": sum(kept)}:
            fail(f"summary: {profile} shows {figures}, its images {times}")
    if not shown or any(set(o["shown_for"]) != set(shown) for o in blocks if "shown_for" in o):
        fail(f"summary: shown {shown!r}, not of the profiles of its images")


CHECK_LINE = re.compile(rb"^(.*):(\d+): (error|warning|note): (.*) \[([a-z0-9-]+)\]$")


def check_findings(quessa, files, failures):
    """quessa --json --check gives the findings of quessa --check in their order, each after
    its block; both give them in the order of their offsets."""
    names = "".join(f + "\n" for f in files).encode()
    text = subprocess.run([quessa, "--check"] + files, capture_output=True).stdout
    want = {}
    for line in text.split(b"\n")[:-1]:
        m = CHECK_LINE.match(line)
        if not m:
            failures.append(f"--check line {line[:200]!r}")
            continue
        key = (int(m.group(2)), m.group(3).decode(), m.group(5).decode(), m.group(4).decode())
        want.setdefault(m.group(1).decode(), []).append(key)
    p = subprocess.run([quessa, "--json", "--check", "--files-from", "-"], input=names,
                       capture_output=True)
    got = {}
    blocks = {}
    for line in p.stdout.split(b"\n")[:-1]:
        o = json.loads(line)
        name = o["file"]
        for f in schema_faults(o):
            failures.append(f"{name}, --json --check: {f}")
        if "finding" in o:
            got.setdefault(name, []).append((o["offset"], o["severity"], o["finding"],
                                             o["message"]))
            # After the object of the block the offset lies in, if one does.
            written = sum(b["length"] for b in blocks.get(name, []))
            if written <= o["offset"] < os.path.getsize(name):
                failures.append(f"{name}: finding at {o['offset']} before its block")
        elif "block" in o:
            blocks.setdefault(name, []).append(o)
        elif "summary" in o:
            counts = [sum(1 for f in got.get(name, []) if f[1] == s)
                      for s in ("error", "warning", "note")]
            if [o.get("errors"), o.get("warnings"), o.get("notes")] != counts:
                failures.append(f"{name}: summary counts {o.get('errors')}, {o.get('warnings')},"
                                f" {o.get('notes')} for {counts}")
    for name in set(want) | set(got):
        offsets = [w[0] for w in want.get(name, [])]
        if offsets != sorted(offsets):
            failures.append(f"{name}: --check gives its findings out of order: {offsets}")
        if want.get(name, []) != got.get(name, []):
            failures.append(f"{name}: --json --check finds {got.get(name)}, --check "
                            f"{want.get(name)}")
    if p.returncode != subprocess.run([quessa, "--check"] + files,
                                      capture_output=True).returncode:
        failures.append(f"--json --check exit status {p.returncode}, not that of --check")


def pillow_disagreements(by_file, files, failures):
    """Frames, duration and loop count of each summary, against Pillow's decoding of the file.

    Only files that walk to the end with result 0 are compared; Pillow's guard against huge
    images stays on, and a file it refuses or cannot decode is passed over.
    """
    import warnings

    from PIL import Image

    compared = 0
    for path in files:
        objects = by_file.get(path, [])
        if not objects or objects[-1].get("result") != 0:
            continue
        summary = objects[-1]
        with warnings.catch_warnings():
            warnings.simplefilter("error", Image.DecompressionBombWarning)
            try:
                with Image.open(path) as im:
                    frames, durations = im.n_frames, []
                    for i in range(frames):
                        im.seek(i)
                        durations.append(im.info.get("duration"))
                    loop = im.info.get("loop")
            except Exception:
                continue
        compared += 1
        if summary["frames"] != frames:
            failures.append(f"{path}: {summary['frames']} frames listed, {frames} decoded")
            continue
        # The delay of each image's last graphic control, from the block objects.
        delays, delay = [], None
        for o in objects:
            if o.get("block") == "graphic_control" and "delay" in o:
                delay = o["delay"]
            elif o.get("block") == "image" and "frame" in o:
                delays.append(delay)
                delay = None
        want = [None if d is None else d // 10 for d in durations]
        if delays != want:
            failures.append(f"{path}: delays {delays} listed, {want} decoded")
        if sum(d for d in delays if d) != summary["duration"]:
            failures.append(f"{path}: duration {summary['duration']}, delays {delays}")
        if loop is not None and summary["loop_count"] != loop:
            failures.append(f"{path}: loop count {summary['loop_count']}, {loop} decoded")
    print(f"Pillow: {compared} summaries compared")


def cut_files(repository, tmp):
    """Every cut of a small GIF of every block, and of one with odd heads."""
    made = []
    for source in (os.path.join(repository, "inspector", "testdata", "every_block.gif"),
                   os.path.join(repository, "fuzz", "gif_seeds", "short-and-long-heads.gif")):
        data = open(source, "rb").read()
        for n in range(len(data)):
            path = os.path.join(tmp, f"{os.path.basename(source)}.cut{n:04}")
            with open(path, "wb") as f:
                f.write(data[:n])
            made.append(path)
    return made


def documented(man_page):
    text = open(man_page, encoding="utf-8").read()
    keys = re.findall(r"\\fB([a-z_0-9]+)\\fR", text)
    kinds = re.findall(r"^\.BR? ([a-z_0-9]+)", text, re.M)
    return set(keys) | set(kinds)


def main():
    quessa, repository, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    global VALIDATOR
    try:
        import jsonschema
    except ImportError:
        print("FAIL: python3-jsonschema is not installed (tests/packages lists it)")
        return 1
    schema = json.load(open(os.path.join(repository, SCHEMA_PATH), encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    VALIDATOR = jsonschema.Draft202012Validator(schema)
    if mode == "corpus":
        shared = sys.argv[4]
        if not os.path.isdir(shared):
            print(f"SKIP: {shared} not found")
            return SKIP
        folders = [os.path.join(shared, "corpus", "real"), os.path.join(shared, "samples")]
        folders += sys.argv[5:]
    else:
        folders = [os.path.join(repository, "inspector", "testdata"),
                   os.path.join(repository, "fuzz", "gif_seeds")] + sys.argv[4:]
    files = []
    for d in folders:
        if os.path.isdir(d):
            files += [os.path.join(d, n) for n in sorted(os.listdir(d))
                      if os.path.isfile(os.path.join(d, n))]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        if mode != "corpus":
            files += cut_files(repository, tmp)
        names = "".join(f + "\n" for f in files).encode()
        p = subprocess.run([quessa, "--json", "--files-from", "-"], input=names,
                           capture_output=True)
        if p.returncode != 0:
            failures.append(f"exit status {p.returncode}: {p.stderr[-500:]!r}")
        by_file = {}
        order = []
        for number, line in enumerate(p.stdout.split(b"\n")[:-1], 1):
            try:
                o = json.loads(line)
            except ValueError as e:
                failures.append(f"line {number} is no JSON ({e}): {line[:200]!r}")
                continue
            name = o.get("file")
            if not order or order[-1] != name:
                if name in by_file:
                    failures.append(f"line {number}: the objects of {name} are not together")
                order.append(name)
                by_file[name] = []
            by_file[name].append(o)
        if order != files:
            failures.append(f"{len(order)} files listed of {len(files)}, or out of order")
        for path in files:
            check_file(path, by_file.get(path, []), failures)

        if mode == "corpus":
            try:
                import PIL  # noqa: F401
                pillow_disagreements(by_file, files, failures)
            except ImportError:
                print("note: no Pillow here (Debian's python3-pil): summaries not compared")

        # With --check, the findings are those of quessa --check, each after its block.
        check_findings(quessa, files, failures)

        # Names fed one at a time through a pipe: each file's summary comes before the next
        # name is asked for.
        p = subprocess.Popen([quessa, "--json", "--files-from", "-"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, bufsize=0)
        for name in files[:3]:
            p.stdin.write(name.encode() + b"\n")
            got = b""
            while b'"summary":true' not in got:
                ready, _, _ = select.select([p.stdout], [], [], 10)
                chunk = os.read(p.stdout.fileno(), 1 << 16) if ready else b""
                if not chunk:
                    failures.append(f"{name}: no summary while the list waits for a name")
                    break
                got += chunk
            if b'"summary":true' not in got:
                break
        p.stdin.close()
        p.stdout.read()
        if p.wait() != 0:
            failures.append(f"names through a pipe: exit status {p.returncode}")

        # Standard input, a pipe, is listed as the file is.
        p = subprocess.run([quessa, "--json", "-"], input=open(files[0], "rb").read(),
                           capture_output=True)
        piped = [dict(json.loads(line), file=files[0]) for line in p.stdout.splitlines()]
        if p.returncode != 0 or piped != by_file.get(files[0]):
            failures.append(f"{files[0]} through a pipe: exit status {p.returncode}, other objects")

        # A file that cannot be opened or read is one error object; the run goes on.
        p = subprocess.run([quessa, "--json", os.path.join(tmp, "missing.gif"), tmp,
                            files[0]], capture_output=True)
        lines = [json.loads(line) for line in p.stdout.splitlines()]
        errors = [o for o in lines if "error" in o]
        if p.returncode != 254 or len(errors) != 2 or "summary" not in lines[-1]:
            failures.append(f"unreadable files: exit status {p.returncode}, objects {lines[:3]}")

        # A name and a comment that are not UTF-8: jq, which reads each \udcXX as U+FFFD,
        # gets their bytes back from the _hex twins.
        seed = os.path.join(repository, "fuzz", "gif_seeds", "comments-not-utf8.gif")
        named = os.path.join(os.fsencode(tmp), b"caf\xe9.gif")
        shutil.copyfile(seed, named)
        data = open(seed, "rb").read()
        comment = chain_data(data, data.index(b"\x21\xfe") + 2)[0]
        p = subprocess.run([quessa, "--json", named], capture_output=True)
        objects = [json.loads(line) for line in p.stdout.splitlines()]
        for o in objects:
            faults, twins = twin_faults(o)
            TWINS_SEEN.update(twins)
            if faults or o.get("file_hex") != named.hex().upper():
                failures.append(f"{named!r}: {o.get('file_hex')!r}, {faults}")
        if not any(o.get("text_hex") == comment.hex().upper() for o in objects):
            failures.append(f"{named!r}: no text_hex holds the comment {comment!r}")
        if shutil.which("jq"):
            jq = subprocess.run(["jq", "-j", 'select(.text_hex) | .file_hex, " ", .text_hex, "\\n"'],
                                input=p.stdout, capture_output=True)
            got = [tuple(bytes.fromhex(h.decode()) for h in line.split()) for line in jq.stdout.splitlines()]
            if jq.returncode != 0 or got[:1] != [(named, comment)]:
                failures.append(f"jq reads the twins as {got!r}, not {[(named, comment)]!r}")
        else:
            print("note: no jq here: the twins were not read with it")

    keys = schema_keys(schema) | TWINS_SEEN
    missing = keys - documented(os.path.join(repository, "man", "quessa.1"))
    if missing:
        failures.append(f"keys and kinds not in the manual page: {sorted(missing)}")

    for f in failures[:50]:
        print("FAIL", f)
    print(f"{len(files)} files, {sum(len(v) for v in by_file.values())} objects, "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
