#!/usr/bin/env python3
"""The command line that all three programs share, run as users run it.

Usage: front_end_test.py VORNIK QUESSA GIF2VORNIK VERSION

Checks --help and --version, an unknown --word, -q, "-" as standard input, the refusal of a
file of the other kind (and -f), an interrupt while a FIFO is being opened, and the escaping of
control bytes on a terminal. Prints one FAIL line for each fault and exits 1 if there was one.
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_kit  # noqa: E402

SCRIPT = (b"setdocumentheader = GIF89a\n"
          b"setlogicalscreendescriptor = 2 2 0 0 0 1 0 0\n"
          b"setrgbcolortable = 2\n000000 FFFFFF\nendset\n"
          b"setimagedescriptor = 0 0 2 2 0 0 0 0 2\n03 44 02 05\nendset\n"
          b"seteoi\n")
# ESC, BEL, a C1 CSI and its UTF-8 form: each would steer a terminal.
STEERING = b"\x1b[2J\x07\x9b1m\xc2\x9b5m"
SHOWN = b"\\x1B[2J\\x07\\x9B1m\\xC2\\x9B5m"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def contents(path):
    return open(path, "rb").read() if os.path.exists(path) else None


def run(argv, cwd, stdin=None):
    return subprocess.run(argv, cwd=cwd, input=stdin, capture_output=True)


def banner_notice(banner):
    """The paragraph after the quoted rights notice: three lines indented by two blanks."""
    paragraphs = banner.split(b"\n\n")
    at = next(i for i, p in enumerate(paragraphs) if p.startswith(b'    "'))
    return paragraphs[at + 1].split(b"\n")


def version_line(name, version, program, cwd):
    """What --version must print: the suite's version and, for a program with a banner, the
    name and version its title line gives. Checks the banner's words on the way."""
    if name == "gif2vornik":
        return f"{name} {version}\n".encode()
    banner = run([program], cwd).stderr
    title = banner.split(b"\n")[1]
    notice = banner_notice(banner)
    check(len(notice) == 3 and all(line.startswith(b"  ") and line[2:3] != b" "
                                   for line in notice), f"{name}: notice shape {notice!r}")
    words = b" ".join(line.strip() for line in notice)
    # The builder codes pixel rows and the checker decodes rasters: the coder is their own.
    check(b"project's own" in words and b"No part of" not in words,
          f"{name}: the banner's notice is not true: {words!r}")
    return f"{name} {version} (banner: ".encode() + title.split(b",")[0] + b")\n"


def main(vornik, quessa, gif2vornik, version):
    programs = {"vornik": os.path.abspath(vornik), "quessa": os.path.abspath(quessa),
                "gif2vornik": os.path.abspath(gif2vornik)}
    usage_code = {"vornik": 255, "quessa": 234, "gif2vornik": 1}
    interrupt_code = {"vornik": 205, "quessa": 237, "gif2vornik": 6}
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "s.script"), "wb") as f:
            f.write(SCRIPT)
        r = run([programs["vornik"], "s.script", "in.gif"], d)
        check(r.returncode == 0, "vornik cannot build the fixture")
        gif = open(os.path.join(d, "in.gif"), "rb").read()

        vornik16 = os.path.join(os.path.dirname(programs["vornik"]), "vornik16")
        for name, program in list(programs.items()) + [("vornik16", vornik16)]:
            r = run([program, "--help"], d)
            check(r.returncode == 0 and r.stdout.startswith(b"usage: ") and r.stderr == b"",
                  f"{name} --help: usage on standard output, exit 0")
            r = run([program, "--version"], d)
            check(r.returncode == 0 and r.stdout == version_line(name, version, program, d),
                  f"{name} --version: {r.stdout!r}")
            # A mistyped long option names itself and touches no file.
            r = run([program, "--keep-all", "in.gif", "new.out"], d)
            check(r.returncode == usage_code.get(name, 255), f"{name} --keep-all: {r.returncode}")
            check(b"unknown option --keep-all\n" in r.stderr, f"{name} --keep-all: not named")
            check(not os.path.exists(os.path.join(d, "new.out")), f"{name} --keep-all wrote")
        # The usage that quessa prints names every mode; --check without a file is usage too.
        r = run([programs["quessa"], "--keep-all", "in.gif"], d)
        check(b"QUESSA --check [--files-from" in r.stderr and b"QUESSA --json" in r.stderr,
              "quessa --keep-all: the usage leaves out --check and --json")
        r = run([programs["quessa"], "--check"], d)
        check(r.returncode == 234 and b"--check needs the names" in r.stderr,
              f"quessa --check with no file: {r.returncode}")

        # "-" is standard input.
        r = run([programs["quessa"], "-"], d, gif)
        check(r.returncode == 0 and b"verified for -!" in r.stdout, "quessa - reads stdin")
        r = run([programs["gif2vornik"], "-"], d, gif)
        check(r.returncode == 0 and r.stdout.startswith(b"#"), "gif2vornik - reads stdin")
        r = run([programs["vornik"], "-", "stdin.gif"], d, SCRIPT)
        check(r.returncode == 0, "vornik - reads stdin")
        # --check reads a file twice where the decoders may show other pixels (a first frame
        # that leaves part of the screen to the canvas before it): standard input too, from
        # where it stands, when it is a file; from a pipe, it tells of no pixel.
        partial = (b"GIF89a\x02\x00\x01\x00\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff" +
                   b"\x2c\x01\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00\x3b")
        with open(os.path.join(d, "partial.gif"), "wb") as f:
            f.write(partial)
        with open(os.path.join(d, "after.bin"), "wb") as f:
            f.write(b"skip!" + partial)
        want = run([programs["quessa"], "--check", "partial.gif"], d).stdout.replace(
            b"partial.gif:", b"-:")
        with open(os.path.join(d, "after.bin"), "rb") as stdin:
            os.lseek(stdin.fileno(), 5, os.SEEK_SET)
            got = subprocess.run([programs["quessa"], "--check", "-"], cwd=d, stdin=stdin,
                                 capture_output=True).stdout
        check(got == want, f"quessa --check - of a file read on from byte 5: {got!r}, not {want!r}")
        r = run([programs["quessa"], "--check", "-"], d, partial)
        check(b" pixel (" not in r.stdout and b"canvas" not in r.stdout,
              f"quessa --check - from a pipe compares pixels: {r.stdout!r}")

        # -q: no banner and no progress; the final line stays.
        r = run([programs["vornik"], "-q", "s.script", "q.gif"], d)
        check(r.returncode == 0 and r.stdout == b""
              and r.stderr == b"\n\nVornik return code = 0\n", f"vornik -q: {r.stderr!r}")
        r = run([programs["quessa"], "-q", "in.gif", "q2.gif"], d)
        check(r.returncode == 0 and r.stderr == b"\n\nQUESSA return code = 0\n",
              f"quessa -q: {r.stderr!r}")

        # Swapped names: a file of the other kind is refused, untouched; -f overrides.
        refusals = [
            ("vornik", ["s.script", "t.script"], "t.script", 210),
            ("quessa", ["in.gif", "s.script"], "s.script", 233),
            ("gif2vornik", ["in.gif", "other.gif"], "other.gif", 7),
        ]
        for name, args, kept, code in refusals:
            before = SCRIPT if kept.endswith(".script") else gif
            with open(os.path.join(d, kept), "wb") as f:
                f.write(before)
            r = run([programs[name]] + args, d)
            check(r.returncode == code, f"{name} {' '.join(args)}: {r.returncode}, not {code}")
            check(contents(os.path.join(d, kept)) == before, f"{name}: {kept} changed")
            check(b"-f overwrites it" in r.stderr, f"{name}: no reason given for the refusal")
            r = run([programs[name], "-f"] + args, d)
            check(r.returncode != code, f"{name} -f {' '.join(args)}: still refused")

        # A wildcard that expands to two GIFs destroys neither: quessa keeps an existing
        # non-empty copy (F replaces it), a builder takes no GIF for its script. Each refusal
        # comes before the input is opened: a FIFO input is never waited for.
        other = gif + b"after the Trailer"
        with open(os.path.join(d, "cut.gif"), "wb") as f:
            f.write(gif[:20])
        os.mkfifo(os.path.join(d, "gif.fifo"))
        wildcard_runs = [
            ("quessa", ["in.gif", "b.gif"], 233, b'Output GIF "b.gif" cannot be overwritten: '
             b"it is a GIF file; -f overwrites it.\n"),
            ("quessa", ["cut.gif", "b.gif"], 233, b"it is a GIF file"),
            ("quessa", ["gif.fifo", "b.gif"], 233, b"it is a GIF file"),
            ("vornik", ["in.gif", "b.gif"], 210,
             b'Script "in.gif" cannot be compiled: it is a GIF file; nothing was written.\n'),
            ("vornik16", ["in.gif", "b.gif"], 210, b'Script "in.gif" cannot be compiled'),
            ("vornik16", ["-f", "-", "b.gif"], 210, b'Script "-" cannot be compiled'),
        ]
        for name, args, code, line in wildcard_runs:
            with open(os.path.join(d, "b.gif"), "wb") as f:
                f.write(other)
            try:
                r = subprocess.run([programs.get(name, vornik16)] + args, cwd=d, input=gif,
                                   capture_output=True, timeout=60)
            except subprocess.TimeoutExpired:
                check(False, f"{name} {' '.join(args)}: waited for its input")
                continue
            check(r.returncode == code, f"{name} {' '.join(args)}: {r.returncode}, not {code}")
            check(line in r.stderr, f"{name} {' '.join(args)}: {r.stderr[-300:]!r}")
            check(contents(os.path.join(d, "b.gif")) == other, f"{name} {args}: b.gif changed")
        r = run([programs["quessa"], "-qF", "in.gif", "b.gif"], d)
        check(r.returncode == 0 and contents(os.path.join(d, "b.gif")) == gif,
              "quessa F: the copy does not replace the GIF")

        # Standard output that is an input is refused in every mode: nothing is appended to it.
        with open(os.path.join(d, "list"), "wb") as f:
            f.write(b"in.gif\n")
        appended_runs = [
            ("quessa", ["in.gif"], "in.gif", 239),
            ("quessa", ["-"], "in.gif", 239),
            ("quessa", ["in.gif", "c.gif"], "in.gif", 239),
            ("quessa", ["--json", "b.gif", "in.gif"], "in.gif", 239),
            ("quessa", ["--json", "--files-from", "list"], "in.gif", 239),
            ("quessa", ["--json", "--files-from", "list"], "list", 239),
            ("quessa", ["--check", "b.gif", "in.gif"], "in.gif", 2),
            ("quessa", ["--json", "--check", "in.gif"], "in.gif", 2),
            ("vornik", ["s.script", "c.gif"], "s.script", 254),
            ("vornik", ["-", "c.gif"], "s.script", 254),
            ("gif2vornik", ["in.gif"], "in.gif", 2),
            ("gif2vornik", ["in.gif", "c.script"], "in.gif", 2),
        ]
        for name, args, appended, code in appended_runs:
            path = os.path.join(d, appended)
            before = contents(path)
            with open(path, "ab") as out, open(path, "rb") as stdin:
                r = subprocess.run([programs[name]] + args, cwd=d, stdin=stdin, stdout=out,
                                   stderr=subprocess.PIPE, timeout=60)
            what = f"{name} {' '.join(args)} >> {appended}"
            check(r.returncode == code, f"{what}: {r.returncode}, not {code}")
            check(contents(path) == before, f"{what}: the input changed")
            check(b"Standard output is the" in r.stderr or b"standard output: is the input" in r.stderr,
                  f"{what}: {r.stderr[-200:]!r}")
            check(not os.path.exists(os.path.join(d, "c.gif"))
                  and not os.path.exists(os.path.join(d, "c.script")), f"{what}: wrote a file")

        # "-" as an output name is standard output, in every program.
        script = run([programs["gif2vornik"], "in.gif"], d).stdout
        with open(os.path.join(d, "dash.script"), "wb") as f:
            f.write(SCRIPT)
        dash_runs = [
            ("quessa", ["-q", "in.gif", "-"], gif),
            ("vornik", ["-q", "dash.script", "-"], gif),
            ("vornik16", ["-q", "dash.script", "-"], None),
            ("gif2vornik", ["in.gif", "-"], None),
        ]
        for name, args, want in dash_runs:
            r = run([programs.get(name, vornik16)] + args, d)
            check(r.returncode == 0, f"{name} {' '.join(args)}: {r.returncode}")
            check(not os.path.exists(os.path.join(d, "-")), f"{name} {' '.join(args)}: made -")
            if name == "gif2vornik":
                check(r.stdout == script, "gif2vornik in.gif -: not the script of gif2vornik in.gif")
            elif want is not None:
                check(r.stdout == want, f"{name} {' '.join(args)}: not the GIF alone")
            else:
                check(r.stdout.startswith(b"GIF89a"), f"{name} {' '.join(args)}: no GIF")

        # An interrupt while a FIFO waits for its other end is an interrupt.
        fifo_runs = {"vornik": ["fifo", "f.gif"], "quessa": ["fifo"], "gif2vornik": ["fifo"]}
        for name, args in fifo_runs.items():
            os.mkfifo(os.path.join(d, "fifo"))
            p = subprocess.Popen([programs[name]] + args, cwd=d, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            check(test_kit.wait_until_waits(p.pid, "openat"),
                  f"{name}: never waited at the FIFO's open")
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=60)
            check(p.returncode == interrupt_code[name],
                  f"{name}: interrupted at a FIFO's open: {p.returncode}")
            check(b"Interrupted system call" not in err and b"USAGE" not in err,
                  f"{name}: interrupted at a FIFO's open: {err[-200:]!r}")
            os.remove(os.path.join(d, "fifo"))

        # On a terminal, control bytes from a file or a command line are escaped.
        with open(os.path.join(d, "bad.script"), "wb") as f:
            f.write(SCRIPT.replace(b"seteoi\n", b"say " + STEERING + b"\n"))
        with open(os.path.join(d, "comment.script"), "wb") as f:
            f.write(SCRIPT.replace(b"seteoi\n", b"setcomment = " + STEERING + b"\nseteoi\n"))
        run([programs["vornik"], "comment.script", "comment.gif"], d)
        terminal_runs = [
            ("vornik", [programs["vornik"], "bad.script", "x.gif"]),
            ("vornik", [programs["vornik"], "odd" + STEERING.decode("latin-1"), "x.gif"]),
            ("quessa", [programs["quessa"], "comment.gif"]),
            ("gif2vornik", [programs["gif2vornik"], "comment.gif"]),
        ]
        for name, argv in terminal_runs:
            _, chunks = test_kit.run_on_terminal(
                [a.encode("latin-1") if isinstance(a, str) else a for a in argv], cwd=d)
            shown = b"".join(data for _, data in chunks)
            check(SHOWN in shown, f"{name} on a terminal: {argv[1:]} not shown escaped")
            check(b"\x07" not in shown and b"\x9b" not in shown,
                  f"{name} on a terminal: a control byte reached it")
        # Through a pipe the script keeps the bytes as they are.
        r = run([programs["gif2vornik"], "comment.gif"], d)
        check(STEERING in r.stdout, "gif2vornik into a pipe: the comment is not exact")

    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
