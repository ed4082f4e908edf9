"""On a terminal the builder's progress moves while a long script compiles, in a few writes
rather than one per line, and ends with the last line's message."""
import os
import sys
import tempfile

import test_kit


def main(vornik):
    lines = 2_000_000
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "long.script")
        with open(script, "w") as f:
            f.write("setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n")
            f.write("setgraphiccontrolblock = 0 0 0 0 0\n" * (lines - 2))
        # The banner and the last line go to standard error: not what is measured.
        status, chunks, writes = test_kit.run_on_terminal(
            [vornik, script, os.path.join(work, "out.gif")], quiet_stderr=True, count_writes=True)
    text = b"".join(d for _, d in chunks)
    if status != 0:
        sys.exit("FAIL: vornik ended with %d" % status)
    want_end = b"\rProcessing line #%d...\r\n" % lines  # the terminal turns LF into CR LF
    if not text.endswith(want_end):
        sys.exit("FAIL: the output does not end with the last line's message: %r" % text[-60:])
    elapsed = chunks[-1][0] - chunks[0][0]
    print("%d lines, %.2f s, %d reads from the terminal, %d writes in all"
          % (lines, elapsed, len(chunks), writes))
    if elapsed > 0.5 and len(chunks) < 3:
        sys.exit("FAIL: the progress did not move while the script compiled")
    # The writes include the GIF's own (16 MB in buffers): a write per line would be millions.
    if writes > lines // 100:
        sys.exit("FAIL: about one write per line")


if __name__ == "__main__":
    main(sys.argv[1])
