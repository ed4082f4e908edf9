#!/usr/bin/env python3
"""quessa --json --check over every GIF under a folder, on a Dask cluster.

The names, sorted, are cut into partitions; each partition is one
`quessa --json --check --files-from - -0` process on a worker, its names fed on standard input,
and the JSON Lines of every partition are written to standard output in the order of the
names: the bytes of one such run over all the names. Each partition's standard error follows
on standard error, in the same order. The exit status is the worst of the partitions' (0 no
error, 1 an error found, 2 a file unreadable, any other: that one).

Every worker must see the files under the same names (the same machine, or a shared file
system) and run quessa by the name given with --quessa (on its PATH, or the same path).

usage: dask_check.py --scheduler tcp://HOST:8786 | --scheduler-file FILE
                     [--partitions N] [--workers N] [--quessa PATH] FOLDER > all.jsonl
"""

import argparse
import os
import subprocess
import sys


def gif_names(folder):
    """Every *.gif under the folder, sorted: the order of the output."""
    names = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        names += [os.path.join(root, f) for f in files if f.lower().endswith(".gif")]
    return sorted(names)


def partitions(names, count):
    """The names cut into at most `count` runs of consecutive names, in order."""
    count = max(1, min(count, len(names)))
    size, extra = divmod(len(names), count)
    parts, start = [], 0
    for i in range(count):
        end = start + size + (1 if i < extra else 0)
        parts.append(names[start:end])
        start = end
    return [p for p in parts if p]


def check_partition(quessa, names):
    """Runs on a worker: one quessa process for the partition."""
    listed = b"".join(os.fsencode(n) + b"\0" for n in names)
    p = subprocess.run([quessa, "--json", "--check", "--files-from", "-", "-0"], input=listed,
                       capture_output=True, check=False)
    return p.returncode, p.stdout, p.stderr


def worst(codes):
    """One run's status of the partitions' statuses."""
    others = [c for c in codes if c not in (0, 1, 2)]
    if others:
        return others[0]
    return max(codes, default=0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="the scheduler's address, tcp://HOST:PORT")
    where.add_argument("--scheduler-file", help="the file the scheduler wrote its address to")
    parser.add_argument("--partitions", type=int, default=0,
                        help="how many quessa processes (default: 4 per worker)")
    parser.add_argument("--workers", type=int, default=1,
                        help="wait for this many workers first (default 1)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for them")
    parser.add_argument("--quessa", default="quessa", help="quessa as the workers run it")
    args = parser.parse_args()

    from distributed import Client  # Debian's python3-distributed

    names = gif_names(args.folder)
    with Client(address=args.scheduler, scheduler_file=args.scheduler_file,
                timeout=args.timeout) as client:
        client.wait_for_workers(args.workers, timeout=args.timeout)
        workers = len(client.scheduler_info()["workers"])
        parts = partitions(names, args.partitions or 4 * workers)
        # pure=False: each partition runs once, whatever its names.
        futures = [client.submit(check_partition, args.quessa, part, pure=False)
                   for part in parts]
        codes = []
        for future in futures:  # in the order of the names
            code, out, err = future.result()
            sys.stdout.buffer.write(out)
            sys.stdout.buffer.flush()
            sys.stderr.buffer.write(err)
            sys.stderr.buffer.flush()
            codes.append(code)
    return worst(codes)


if __name__ == "__main__":
    sys.exit(main())
