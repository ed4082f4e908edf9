"""Every frame of some GIFs as headless Chromium decodes them (WebCodecs ImageDecoder).

A small HTTP server on 127.0.0.1 (a secure context, where ImageDecoder and crypto.subtle exist)
serves chromium_page.html and the GIFs of one folder; one Chromium process opens the page, which
decodes each GIF and posts every frame back: size, duration in microseconds, and the SHA-256
digest of its RGBA with pixels of alpha 0 as (0, 0, 0, 0). The caller's `wants_pixels` decides,
frame by frame, whether the page sends the pixels too. Nothing waits on a fixed pause: the run
ends when the page posts that it is done, and is bounded by a limit on the whole run and one on
the time between two posts.
"""
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "chromium_page.html")


class Unavailable(Exception):
    """Chromium is not here, does not start, or has no ImageDecoder: the comparison is skipped."""


class Stalled(Exception):
    """Chromium started but stopped posting, or ran past the limit: a failure."""


def executable():
    """The Chromium to run: $CHROMIUM, else chromium on PATH; None when neither is there."""
    return shutil.which(os.environ.get("CHROMIUM", "chromium"))


def headless_flags(profile):
    """The flags of a headless Chromium with a profile folder of its own, which reaches out to
    nothing but the pages it is given."""
    flags = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--disable-quic",
             "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-extensions",
             "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium does not start as root with its sandbox
    return flags


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """A handler of the test's server that logs nothing and replies with bodies never cached."""

    def log_message(self, *args):
        pass

    def reply(self, body, type="application/json", code=200):
        self.send_response(code)
        self.send_header("Content-Type", type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def version(binary):
    """As `chromium --version` prints it (its launcher may also print a complaint on stderr)."""
    run = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=60)
    return run.stdout.strip()


class _Run:
    """What the page posted, guarded by one lock."""

    def __init__(self, folder, names, wants_pixels, parallel):
        self.folder, self.names, self.wants_pixels, self.parallel = folder, names, wants_pixels, parallel
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.files = {n: {"frames": [], "pixels": {}, "error": None, "count": None}
                      for n in names}
        self.started = False
        self.done = None
        self.last = time.monotonic()

    def heard(self):
        self.last = time.monotonic()
        self.changed.notify_all()


def _handler(run):
    class Handler(QuietHandler):
        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            with run.lock:
                run.started = True
                run.heard()
            if path == "/":
                with open(PAGE, "rb") as f:
                    self.reply(f.read(), "text/html; charset=utf-8")
            elif path == "/files":
                self.reply(json.dumps({"files": run.names, "parallel": run.parallel}).encode())
            elif path.startswith("/gif/") and path[5:] in run.files:
                with open(os.path.join(run.folder, path[5:]), "rb") as f:
                    self.reply(f.read(), "image/gif")
            else:
                self.reply(b"{}", code=404)

        def do_POST(self):
            with run.lock:
                run.heard()
            split = urllib.parse.urlsplit(self.path)
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            answer = {}
            if split.path == "/pixels":
                query = urllib.parse.parse_qs(split.query)
                name, frame = query["file"][0], int(query["frame"][0])
                with run.lock:
                    run.files[name]["pixels"][frame] = body
                    run.heard()
            else:
                post = json.loads(body)
                if split.path == "/frame":
                    # Asked outside the lock: the caller may run a decoder of its own here.
                    answer["pixels"] = bool(run.wants_pixels(post["file"], post))
                with run.lock:
                    if split.path == "/frame":
                        run.files[post["file"]]["frames"].append(post)
                    elif split.path == "/end":
                        run.files[post["file"]]["count"] = post["count"]
                    elif split.path == "/error":
                        run.files[post["file"]]["error"] = (post["frame"], post["message"])
                    elif split.path == "/done":
                        run.done = post
                    run.heard()
            self.reply(json.dumps(answer).encode())

    return Handler


def decode_all(folder, names, wants_pixels, limit=300.0, quiet_limit=120.0, parallel=2):
    """{name: {"frames": [posts], "pixels": {frame: bytes}, "error": (frame, message) or None,
    "count": frames decoded or None}} and the browser's user agent, for the GIFs `names` of
    `folder`. Raises Unavailable when Chromium does not start or cannot decode; Stalled when it
    stops posting for `quiet_limit` seconds or the run takes more than `limit`."""
    binary = executable()
    if binary is None:
        raise Unavailable("no chromium on PATH (or $CHROMIUM)")
    run = _Run(folder, list(names), wants_pixels, parallel)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _handler(run))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="chromium-profile-")
    flags = headless_flags(profile) + [
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows"]
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    log = tempfile.TemporaryFile()
    browser = subprocess.Popen([binary] + flags + [url], stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log, start_new_session=True)
    start = time.monotonic()
    try:
        with run.lock:
            while run.done is None:
                now = time.monotonic()
                if browser.poll() is not None:
                    break
                if not run.started and now - start > quiet_limit:
                    break
                if run.started and now - run.last > quiet_limit:
                    raise Stalled("Chromium posted nothing for %d seconds" % quiet_limit)
                if now - start > limit:
                    raise Stalled("Chromium took more than %d seconds" % limit)
                run.changed.wait(1.0)
        if run.done is None and run.started:
            raise Stalled("Chromium exited with %s before the page was done" % browser.returncode)
        if run.done is None:
            log.seek(0)
            tail = log.read().decode(errors="replace").strip().splitlines()[-3:]
            why = "exited with %s" % browser.returncode if browser.poll() is not None else \
                "did not open the page in %d seconds" % quiet_limit
            raise Unavailable("Chromium %s%s" % (why, ": " + " / ".join(tail) if tail else ""))
        if "error" in run.done:
            raise Unavailable("the page cannot decode: %s" % run.done["error"])
        return run.files, run.done["userAgent"]
    finally:
        try:
            os.killpg(browser.pid, 15)
        except ProcessLookupError:
            pass
        try:
            browser.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(browser.pid, 9)
            browser.wait()
        server.shutdown()
        server.server_close()
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
