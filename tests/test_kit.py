"""What the Python tests share: a program run on a pseudo-terminal, and a wait for a child to
reach a blocking call."""
import os
import pty
import signal
import time

# The numbers of the calls a test waits in, for the machines the tests run on.
_CALLS = {"x86_64": {"openat": 257, "read": 0}, "aarch64": {"openat": 56, "read": 63}}


def _catches_interrupts(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) >> (signal.SIGINT - 1) & 1 == 1
    return False


def wait_until_waits(pid, call, path=None, limit=60.0):
    """Waits until the process sleeps in the system call named `call` ("openat", "read"), on a
    descriptor of the file `path` when one is given, and tells whether it came to that within
    `limit` seconds, once it also catches SIGINT (its loader may sleep in the same calls before):
    a signal sent then interrupts that very wait, where one sent after a fixed pause may come
    before a sanitized build on a loaded machine has even caught signals."""
    number = _CALLS[os.uname().machine][call]
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with open(f"/proc/{pid}/syscall") as f:
                words = f.read().split()  # "running", or the call's number and its arguments
            if words and words[0] == str(number) and _catches_interrupts(pid) and (
                    path is None or os.path.samefile(f"/proc/{pid}/fd/{int(words[1], 16)}", path)):
                return True
        except OSError:
            pass  # not there yet, or gone
        time.sleep(0.001)
    return False


def run_on_terminal(argv, cwd=None, quiet_stderr=False, count_writes=False):
    """Runs argv[0] with standard output (and, unless quiet_stderr, standard error) on a new
    pseudo-terminal; returns its exit status and the pieces read from the terminal, each with the
    time it was read, and with count_writes also the number of write calls the program made (to
    any file). How the terminal splits the bytes into reads depends on the reader's speed; the
    count of writes does not."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if cwd is not None:
                os.chdir(cwd)
            if quiet_stderr:
                os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    chunks = []
    while True:
        try:
            data = os.read(fd, 1 << 16)
        except OSError:  # the terminal is gone once the child has ended
            break
        if not data:
            break
        chunks.append((time.monotonic(), data))
    os.close(fd)
    writes = None
    if count_writes:
        # The ended program's counters stay readable until it is reaped.
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
        with open("/proc/%d/io" % pid) as io:
            writes = next(int(line.split()[1]) for line in io if line.startswith("syscw:"))
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    return (code, chunks, writes) if count_writes else (code, chunks)
