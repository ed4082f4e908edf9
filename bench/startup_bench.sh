#!/usr/bin/env bash
# Start-up cost: each program run on a tiny GIF (or its script) against giftext on the same GIF,
# as `find | xargs` runs them, one process a file. The runs are interleaved (ours, giftext,
# ours, ...) so that both see the same machine; each figure is the median of RUNS pairs
# (default 500), and each line prints the ratio of our median to giftext's (goal: <= 1).
# Standard output goes into a regular file, truncated at each run, standard error to /dev/null.
# A run that fails, or writes other than the whole of its output (a listing, script or GIF of
# another size than a first run's whole one), ends it with 1 and no figure.
#
# usage: bench/startup_bench.sh [build-dir]     RUNS=2000 bench/startup_bench.sh build
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${RUNS:-500}
for p in "$build/builder/vornik" "$build/builder/vornik16" "$build/inspector/quessa" \
  "$build/decompiler/gif2vornik"; do
  [[ -x $p ]] || { echo "build first: $p not found" >&2; exit 1; }
done
command -v giftext > /dev/null || { echo "giftext is needed (Debian's giflib-tools)" >&2; exit 1; }
command -v python3 > /dev/null || { echo "python3 is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/startup_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > tiny.script << 'EOF'
setdocumentheader = GIF89a
setlogicalscreendescriptor = 1 1 0 0 0 1 0 0
setrgbcolortable = 2
000000 FFFFFF
endset
setgraphiccontrolblock = 1 0 2 50 1
setimagedescriptor = 0 0 1 1 0 0 0 0 2
02 44 01
endset
setcomment = hello
seteoi
EOF
"$build/builder/vornik16" tiny.script tiny.gif > /dev/null 2>&1 && [[ -s tiny.gif ]] ||
  { echo "FAIL: vornik16 cannot build the tiny GIF" >&2; exit 1; }

python3 - "$runs" "$build" << 'PY'
import os, shutil, statistics, sys, time

runs, build = int(sys.argv[1]), sys.argv[2]
peer = [shutil.which("giftext"), "tiny.gif"]
# Each command with the file it writes and what its whole first run shows.
listing = (lambda b: b.endswith(b"EOI/EOF encountered.\n"), "a listing to the end of the file")
script = (lambda b: b.endswith(b"seteoi\n"), "a whole script")
tiny = open("tiny.gif", "rb").read()
gif = (lambda b: b.startswith(b"GIF89a") and b.endswith(b"\x3b"), "a whole GIF")
ours = {
    "quessa tiny.gif": ([f"{build}/inspector/quessa", "tiny.gif"], "stdout.txt", listing),
    "quessa -1 tiny.gif": ([f"{build}/inspector/quessa", "-1", "tiny.gif"], "stdout.txt", listing),
    "vornik tiny.script out.gif": ([f"{build}/builder/vornik", "tiny.script", "out.gif"], "out.gif",
                                   gif),
    "vornik16 tiny.script out.gif": ([f"{build}/builder/vornik16", "tiny.script", "out.gif"],
                                     "out.gif", (lambda b: b == tiny, "the tiny GIF")),
    "gif2vornik tiny.gif out.script": ([f"{build}/decompiler/gif2vornik", "tiny.gif", "out.script"],
                                       "out.script", script),
    # The script on standard output, a file as giftext's listing is: no output of its own to
    # create, lock and truncate, which is what a named output adds on a journaling file system.
    "gif2vornik tiny.gif > file": ([f"{build}/decompiler/gif2vornik", "tiny.gif"], "stdout.txt",
                                   script),
}
peer_check = (lambda b: b"Image #1" in b, "giftext's listing of the image")
sizes = {}
actions = [(os.POSIX_SPAWN_OPEN, 1, "stdout.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
           (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]

def fail(what):
    print(f"FAIL: {what}", file=sys.stderr)
    sys.exit(1)

def once(argv, product, size=None):
    """Seconds of one run, which must exit with 0 and write `size` bytes into `product`."""
    t0 = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    t1 = time.perf_counter()
    if status != 0:
        fail(f"exit status {os.waitstatus_to_exitcode(status)}, no figure: {' '.join(argv)}")
    if size is not None and os.path.getsize(product) != size:
        fail(f"{os.path.getsize(product)} bytes, not {size}, in {product}: {' '.join(argv)}")
    return t1 - t0

# Each once, so that every file is in the cache, for the size of its whole output.
peer = (peer, "stdout.txt", peer_check)
for argv, product, (whole, what) in [peer] + list(ours.values()):
    once(argv, product)
    data = open(product, "rb").read()
    if not whole(data):
        fail(f"{product} is not {what}: {' '.join(argv)}")
    sizes[tuple(argv)] = len(data)

def timed(command):
    argv, product, _ = command
    return once(argv, product, sizes[tuple(argv)])

print(f"{runs} interleaved pairs each, medians; giftext on the same tiny GIF")
print(f"{'program':34} {'ours ms':>8} {'giftext ms':>11} {'ratio':>7}")
for label, command in ours.items():
    mine, theirs = [], []
    for i in range(runs):
        # Alternate which goes first, so that neither always runs right after the other.
        if i % 2:
            theirs.append(timed(peer))
            mine.append(timed(command))
        else:
            mine.append(timed(command))
            theirs.append(timed(peer))
    m, p = statistics.median(mine), statistics.median(theirs)
    verdict = "met" if m <= p else "NOT met"
    print(f"{label:34} {m * 1e3:8.3f} {p * 1e3:11.3f} {m / p:7.3f}  (goal <= 1) {verdict}")
PY
