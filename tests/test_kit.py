"""What the Python tests share: a program run on a pseudo-terminal."""
import os
import pty
import time


def run_on_terminal(argv, cwd=None, quiet_stderr=False):
    """Runs argv[0] with standard output (and, unless quiet_stderr, standard error) on a new
    pseudo-terminal; returns its exit status and the pieces read from the terminal, each with the
    time it was read."""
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
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), chunks
