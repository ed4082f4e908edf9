"""On a terminal quessa shows the control characters of text from the file, and of file names,
escaped as \\xHH; through a pipe the listing keeps the bytes as they are."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests"))
import test_kit  # noqa: E402

COMMENT = b"\x1b]0;pwned\x07\x1b[2Jgone\r"
IDENTIFIER = b"ESC\x1b[8m!"
GIF = (b"GIF89a" + bytes([1, 0, 1, 0, 0, 0, 0])
       + b"\x21\xfe" + bytes([len(COMMENT)]) + COMMENT + b"\x00"
       + b"\x21\xff\x0b" + IDENTIFIER + b"1.0" + b"\x00"
       + b"\x3b")
OUTPUT = "out\x1b[5m.gif"


def escaped(data):
    return b"".join(b"\\x%02X" % b if (b < 0x20 and b not in b"\t\n") or b == 0x7F else bytes([b])
                    for b in data)


def main(quessa):
    quessa = os.path.abspath(quessa)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "in.gif"), "wb") as f:
            f.write(GIF)
        piped = subprocess.run([quessa, "in.gif", OUTPUT], cwd=work, capture_output=True)
        # F: the copy of the run before is replaced.
        code, chunks = test_kit.run_on_terminal([quessa, "-f", "in.gif", OUTPUT], cwd=work)
        shown = b"".join(d for _, d in chunks).replace(b"\r\n", b"\n")
        with open(os.path.join(work, OUTPUT), "rb") as f:
            copy = f.read()
    if piped.returncode != 0 or code != 0:
        sys.exit("FAIL: quessa ended with %d through a pipe, %d on a terminal"
                 % (piped.returncode, code))
    if copy != GIF:
        failures.append("the copy is not the input")
    want_raw = [COMMENT + b"\n", b'"' + IDENTIFIER + b'"', b"(" + OUTPUT.encode() + b")"]
    for want in want_raw:
        if want not in piped.stdout + piped.stderr:
            failures.append("through a pipe, %r is missing" % want)
    if escaped(piped.stdout) not in shown:
        failures.append("on the terminal, the listing is not the piped one escaped")
    for want in [b"\\x1B]0;pwned\\x07\\x1B[2Jgone\\x0D\n", b'"ESC\\x1B[8m!"',
                 b"Writing a new GIF file (out\\x1B[5m.gif)"]:
        if want not in shown:
            failures.append("on the terminal, %r is missing" % want)
    # The banner's own erase sequence is the one control that reaches the terminal.
    if shown.count(b"\x1b") != 1 or not shown.startswith(b"\x1b[J"):
        failures.append("on the terminal, a raw ESC from the file got through")
    if failures:
        sys.exit("FAIL: " + "; ".join(failures))
    print("escaped on a terminal, raw through a pipe")


if __name__ == "__main__":
    main(sys.argv[1])
