#!/usr/bin/env python3
"""examples/dask_check.py on a cluster of this machine: a scheduler and three workers, each a
process of its own on 127.0.0.1 with ports of the system's choosing, give the bytes and the
exit status of one local `quessa --json --check --files-from - -0` over the same names.

usage: dask_check_test.py quessa source-dir shared-dir
Exit 77 (skipped) without Debian's python3-distributed or the shared folder."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import distributed  # noqa: F401
except ImportError:
    print("SKIP: no python3-distributed (Debian's package) for this python3")
    sys.exit(77)

quessa, source, shared = (os.path.abspath(a) for a in sys.argv[1:4])
real = os.path.join(shared, "corpus", "real")
if not os.path.isdir(real):
    print(f"SKIP: no {real}")
    sys.exit(77)
sys.path.insert(0, os.path.join(source, "examples"))
import dask_check  # noqa: E402

LIMIT = 60  # seconds for any one step


def wait_for(path, procs):
    end = time.monotonic() + LIMIT
    while not os.path.exists(path):
        if time.monotonic() > end or any(p.poll() is not None for p in procs):
            raise SystemExit(f"FAIL: the scheduler wrote no {path}")
        time.sleep(0.1)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "files")
        os.makedirs(os.path.join(folder, "more"))
        for f in sorted(os.listdir(real)):
            shutil.copy(os.path.join(real, f), folder)
        for f in sorted(os.listdir(os.path.join(shared, "samples"))):
            shutil.copy(os.path.join(shared, "samples", f), os.path.join(folder, "more"))
        shutil.copy(os.path.join(folder, "more", sorted(os.listdir(folder + "/more"))[0]),
                    os.path.join(folder, "two\nlines.gif"))
        names = dask_check.gif_names(folder)

        local = subprocess.run([quessa, "--json", "--check", "--files-from", "-", "-0"],
                               input=b"".join(os.fsencode(n) + b"\0" for n in names),
                               capture_output=True, timeout=LIMIT)

        scheduler_file = os.path.join(tmp, "scheduler.json")
        common = ["--no-dashboard"]
        env = dict(os.environ, DASK_DISTRIBUTED__WORKER__DAEMON="False")
        procs = []
        try:
            procs.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                 "--port", "0", "--scheduler-file", scheduler_file] + common,
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "scheduler.log"), "w"),
                env=env))
            wait_for(scheduler_file, procs)
            for i in range(3):
                procs.append(subprocess.Popen(
                    [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                     scheduler_file, "--host", "127.0.0.1", "--nthreads", "1", "--nworkers", "1",
                     "--death-timeout", str(LIMIT)] + common,
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(tmp, f"worker{i}.log"), "w"), env=env))
            ran = subprocess.run(
                [sys.executable, os.path.join(source, "examples", "dask_check.py"),
                 "--scheduler-file", scheduler_file, "--workers", "3", "--partitions", "7",
                 "--timeout", str(LIMIT), "--quessa", quessa, folder],
                capture_output=True, timeout=3 * LIMIT)
        finally:
            for p in reversed(procs):
                p.terminate()
            for p in reversed(procs):
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

        if ran.stdout != local.stdout:
            failures.append(f"the cluster's JSON Lines ({len(ran.stdout)} bytes) are not the "
                            f"local run's ({len(local.stdout)} bytes): {ran.stderr[-800:]!r}")
        if ran.returncode != local.returncode:
            failures.append(f"exit status {ran.returncode}, locally {local.returncode}")
        summaries = local.stdout.count(b'"summary":true')
        if summaries != len(names):
            failures.append(f"{summaries} summaries for {len(names)} names")
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    print(f"dask: {len(names)} files on three workers in seven partitions, as one local run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
