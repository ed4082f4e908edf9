#!/usr/bin/env python3
"""quessa --html in real browsers.

usage: html_pages_test.py QUESSA SHARED_DIR [--shots DIR]

The page of every real file and sample, made by quessa --html, is loaded by one headless
Chromium: a harness page served on 127.0.0.1 opens each page in turn in a frame and posts what
it finds there. Each page must run its script to the end with no error on the console; hold one
bar of its map for each object of quessa --json, one frame for each frame the summary says the
browser profile shows, one finding for each line of quessa --check; and show a chosen block's
fields and bytes. Three pages are then screenshot by Chromium and by Firefox ESR, each of which
must load them without error; with --shots DIR the screenshots are kept there.
A browser that is missing is skipped with a line. Exit 0 on success, 1 on a failure, 77 when
Chromium is missing (skipped).
"""
import concurrent.futures
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import chromium_frames

SKIP = 77
# The pages screenshot, each with the block its script shows chosen.
SHOTS = [("truncated-mid-raster.gif", "#block-15"), ("plaintext-comment-appext.gif", "#block-3"),
         ("anim-loop.gif", "#block-4")]

HARNESS = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<iframe id="f" width="1200" height="800"></iframe><script>
(async function () {
  const names = await (await fetch('/names')).json();
  const frame = document.getElementById('f');
  for (const name of names) {
    const loaded = new Promise(resolve => { frame.onload = resolve; });
    const started = performance.now();
    frame.src = '/page/' + encodeURIComponent(name);
    await loaded;
    const ms = performance.now() - started;
    const doc = frame.contentDocument;
    const post = {name: name, ready: doc.documentElement.getAttribute('data-ready'),
      blocks: Array.from(doc.querySelectorAll('.map .block'))
          .reduce((n, bar) => n + Number(bar.getAttribute('data-blocks')), 0),
      frames: doc.querySelectorAll('.frames .frame').length,
      summary_frames: Number(doc.getElementById('frame-count').getAttribute('data-frames')),
      findings: doc.querySelectorAll('.findings .finding').length, fields: -1, hex: -1,
      ms: ms, wide: doc.documentElement.scrollWidth > doc.documentElement.clientWidth,
      broken: Array.from(doc.querySelectorAll('figure img'))
          .filter(img => !img.complete || img.naturalWidth === 0).length};
    const bar = doc.querySelector('.map .block');
    if (bar) {
      bar.click();
      await new Promise(resolve => setTimeout(resolve, 0));
      // The arrow keys go from the bar chosen to the next.
      bar.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}));
      const bars = doc.querySelectorAll('.map .block');
      post.arrow = bars.length < 2 || (bars[1].classList.contains('chosen') &&
                                       frame.contentWindow.location.hash === '#block-1');
      bar.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft', bubbles: true}));
      post.fields = doc.querySelectorAll('#detail tr[data-field]').length;
      post.hex = doc.querySelectorAll('#detail .hex span.b').length;
      const row = doc.querySelector('#detail tr[data-field]');
      if (row) row.dispatchEvent(new Event('mouseenter'));
      post.lit = doc.querySelectorAll('#detail .hex span.b.lit').length;
    }
    const play = doc.getElementById('play');
    post.playable = !play.disabled;
    if (!play.disabled) {
      play.click();
      post.playing = doc.getElementById('now').textContent;
      play.click();
    }
    await fetch('/result', {method: 'POST', body: JSON.stringify(post)});
  }
  await fetch('/done', {method: 'POST', body: '{}'});
})().catch(e => fetch('/done', {method: 'POST', body: JSON.stringify({error: String(e)})}));
</script></body></html>"""


def chromium_flags(profile):
    # The console's messages go to the log, where console_errors reads them.
    return chromium_frames.headless_flags(profile) + ["--enable-logging=stderr", "--v=0"]


def console_errors(log):
    """The console's errors and uncaught exceptions in a Chromium log."""
    return [line for line in log.splitlines()
            if "CONSOLE" in line and ("Uncaught" in line or "ERROR:CONSOLE" in line
                                      or "Error" in line)]


def expected(quessa, folder, name):
    """What the page of `name` must hold, from quessa --json and --check."""
    path = os.path.join(folder, name)
    listing = subprocess.run([quessa, "--json", path], capture_output=True, text=True)
    objects = [json.loads(line) for line in listing.stdout.splitlines()]
    blocks = sum(1 for o in objects if "block" in o)
    summary = next(o for o in objects if o.get("summary"))
    check = subprocess.run([quessa, "--check", path], capture_output=True, text=True)
    findings = len(check.stdout.splitlines())
    return {"blocks": blocks, "frames": summary["shown"]["browser"]["frames"],
            "findings": findings}


def make_page(quessa, folder, name):
    with open(os.path.join(folder, name + ".html"), "wb") as out:
        run = subprocess.run([quessa, "--html", os.path.join(folder, name)], stdout=out,
                             stderr=subprocess.PIPE)
    return run.returncode, run.stderr.decode(errors="replace")


def serve(folder, names, results, done):
    class Handler(chromium_frames.QuietHandler):
        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if path == "/":
                self.reply(HARNESS.encode(), "text/html; charset=utf-8")
            elif path == "/names":
                self.reply(json.dumps(names).encode())
            elif path.startswith("/page/") and path[6:] in names:
                with open(os.path.join(folder, path[6:] + ".html"), "rb") as f:
                    self.reply(f.read(), "text/html; charset=utf-8")
            else:
                self.send_error(404)

        def do_POST(self):
            body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
            if self.path == "/result":
                results.append(body)
            else:
                done.append(body)
            self.reply(b"{}")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def load_all(chromium, folder, names, limit=240.0):
    """The harness's posts and Chromium's log, or None for the posts when it ran past `limit`."""
    results, done = [], []
    server = serve(folder, names, results, done)
    profile = tempfile.mkdtemp(prefix="html-pages-chromium-")
    log = tempfile.TemporaryFile()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    browser = subprocess.Popen([chromium] + chromium_flags(profile) + [url],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
    start = time.monotonic()
    try:
        while not done and time.monotonic() - start < limit and browser.poll() is None:
            time.sleep(0.1)
    finally:
        browser.terminate()
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    log.seek(0)
    return (results if done else None), (done[0] if done else {}), log.read().decode(errors="replace")


def screenshots(chromium, firefox, folder, shots):
    """Failures of the screenshots of SHOTS by each browser there is."""
    failures = []
    for name, chosen in SHOTS:
        page = "file://" + os.path.join(folder, name + ".html") + chosen
        if chromium:
            profile = tempfile.mkdtemp(prefix="html-shot-chromium-")
            png = os.path.join(shots, "chromium-" + name + ".png")
            run = subprocess.run([chromium] + chromium_flags(profile) +
                                 ["--window-size=1200,1400", "--screenshot=" + png, page],
                                 capture_output=True, text=True, timeout=120)
            shutil.rmtree(profile, ignore_errors=True)
            errors = console_errors(run.stderr)
            if run.returncode != 0 or not os.path.exists(png) or not os.path.getsize(png) \
                    or errors:
                failures.append("chromium screenshot of %s: %s" % (name, errors or run.returncode))
        if firefox:
            profile = tempfile.mkdtemp(prefix="html-shot-firefox-")
            # The page's console, its errors too, on standard output.
            with open(os.path.join(profile, "user.js"), "w") as prefs:
                prefs.write('user_pref("devtools.console.stdout.content", true);\n'
                            'user_pref("browser.dom.window.dump.enabled", true);\n'
                            'user_pref("javascript.options.showInConsole", true);\n')
            png = os.path.join(shots, "firefox-" + name + ".png")
            run = subprocess.run([firefox, "--headless", "--no-remote", "--profile", profile,
                                  "--window-size=1200,1400", "--screenshot", png, page],
                                 capture_output=True, text=True, timeout=180,
                                 env=dict(os.environ, MOZ_HEADLESS="1"))
            shutil.rmtree(profile, ignore_errors=True)
            errors = [l for l in (run.stdout + run.stderr).splitlines()
                      if l.startswith("JavaScript error: file://")]
            if run.returncode != 0 or not os.path.exists(png) or not os.path.getsize(png) \
                    or errors:
                failures.append("firefox screenshot of %s: %s" % (name, errors or run.returncode))
    return failures


def main(argv):
    args = list(argv[1:])
    shots = None
    if "--shots" in args:
        i = args.index("--shots")
        shots = args[i + 1]
        del args[i:i + 2]
    quessa, shared = args
    chromium = chromium_frames.executable()
    firefox = shutil.which(os.environ.get("FIREFOX", "firefox-esr"))
    if chromium is None:
        print("html_pages: skipped: no chromium on PATH (or $CHROMIUM)")
        return SKIP
    folder = tempfile.mkdtemp(prefix="html-pages-")
    try:
        sources = [os.path.join(shared, "corpus", "real", n)
                   for n in sorted(os.listdir(os.path.join(shared, "corpus", "real")))
                   if n.endswith(".gif")]
        sources += [os.path.join(shared, "samples", n)
                    for n in sorted(os.listdir(os.path.join(shared, "samples")))
                    if n.endswith(".gif")]
        names = []
        for s in sources:
            name = os.path.basename(s)
            if name in names:
                continue
            shutil.copyfile(s, os.path.join(folder, name))
            names.append(name)
        failures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            made = dict(zip(names, pool.map(lambda n: make_page(quessa, folder, n), names)))
            want = dict(zip(names, pool.map(lambda n: expected(quessa, folder, n), names)))
        for name, (code, err) in made.items():
            if code != 0:
                failures.append("%s: quessa --html ended with %d: %s" % (name, code, err.strip()))
        started = time.monotonic()
        results, done, log = load_all(chromium, folder, names)
        if results is None:
            print("html_pages: Chromium did not load every page in time (%d of %d)"
                  % (len(done) if isinstance(done, list) else 0, len(names)))
            return 1
        if done.get("error"):
            failures.append("the harness: " + done["error"])
        slowest = max(results, key=lambda r: r["ms"], default=None)
        print("html_pages: %d pages loaded by Chromium in %.1f s%s"
              % (len(results), time.monotonic() - started,
                 "; the slowest, %s, in %.0f ms" % (slowest["name"], slowest["ms"])
                 if slowest else ""))
        for r in results:
            w = want[r["name"]]
            for key in ("blocks", "frames", "findings"):
                if r[key] != w[key]:
                    failures.append("%s: %d %s on the page, %d wanted" % (r["name"], r[key], key,
                                                                          w[key]))
            if r["summary_frames"] != w["frames"]:
                failures.append("%s: the summary says %d frames" % (r["name"],
                                                                    r["summary_frames"]))
            if r.get("arrow") is False:
                failures.append("%s: the arrow key does not choose the next bar" % r["name"])
            if r["wide"]:
                failures.append("%s: wider than the window" % r["name"])
            if r["broken"]:
                failures.append("%s: %d pictures that do not decode" % (r["name"], r["broken"]))
            if r["ready"] != "yes":
                failures.append("%s: the page's script did not run to its end" % r["name"])
            if r["fields"] == 0 or r["hex"] == 0 or r.get("lit", 1) == 0:
                failures.append("%s: a chosen block shows no fields or no bytes, or lights "
                                "none of a field's" % r["name"])
            if r["playable"] and r.get("playing") != "Frame 1 of %d" % w["frames"]:
                failures.append("%s: playing shows %r" % (r["name"], r.get("playing")))
        if any(w["frames"] for w in want.values()) and not any(r["playable"] for r in results):
            failures.append("no page can play its frames")
        if len(results) != len(names):
            failures.append("%d pages posted of %d" % (len(results), len(names)))
        failures += ["console: " + line for line in console_errors(log)]
        if firefox is None:
            print("html_pages: Firefox screenshots skipped: no firefox-esr on PATH (or $FIREFOX)")
        keep = shots or tempfile.mkdtemp(prefix="html-shots-", dir=folder)
        os.makedirs(keep, exist_ok=True)
        failures += screenshots(chromium, firefox, folder, keep)
        for f in failures:
            print("FAIL " + f)
        print("html_pages: %d pages, %d failures" % (len(names), len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
