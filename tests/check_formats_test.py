#!/usr/bin/env python3
"""quessa --check's output formats on copies of the real corpus and the samples.

usage: check_formats_test.py QUESSA SOURCE_DIR SHARED_DIR

Every finding that --json --check gives must come back, with the same file, offset, severity,
name and message, from: the default lines through the problem matcher that
tools/quessa-problem-matcher.json ships for them; the --format gcc lines through its gcc
matcher, at line 1 and column offset + 1; and the --format sarif log, which must also be valid
against the vendored SARIF 2.1.0 schema and hold one rule per check of the manual page, with
its severity as the default level. --severity must hide the milder findings in each format and
leave the exit status as it was. Exit 0 on success, 1 on a failure, 77 when python3-jsonschema
is missing (skipped).
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
ORDER = {"note": 0, "warning": 1, "error": 2}


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def run(quessa, cwd, args):
    return subprocess.run([quessa, *args], cwd=cwd, capture_output=True, text=True,
                          errors="surrogateescape")


def manual_checks(source):
    """{name: severity} of the checks the manual page lists: ".BR name " (severity)"" after .TP."""
    page = open(os.path.join(source, "man", "quessa.1"), encoding="utf-8").read().splitlines()
    entry = re.compile(r'^\.BR (\S+) " \((error|warning|note)\)"$')
    return {m.group(1).replace("\\-", "-"): m.group(2)
            for before, line in zip(page, page[1:]) if before == ".TP" and (m := entry.match(line))}


def matched(pattern, lines, gcc):
    """The findings the problem matcher `pattern` reads from `lines`."""
    regexp = re.compile(pattern["regexp"])
    found = []
    for line in lines:
        m = regexp.match(line)
        if not m:
            fail(f"the {'gcc' if gcc else 'default'} problem matcher misses {line!r}")
        offset = int(m.group(pattern["column"])) - 1 if gcc else int(line.split(":")[1])
        if gcc and m.group(pattern["line"]) != "1":
            fail(f"not on line 1: {line!r}")
        found.append((m.group(pattern["file"]), offset, m.group(pattern["severity"]),
                      m.group(pattern["code"]), m.group(pattern["message"])))
    return found


def from_sarif(log, validator, checks):
    errors = sorted(validator.iter_errors(log), key=lambda e: list(e.path))
    if errors:
        fail(f"the SARIF log is not valid: {errors[0].message} at {list(errors[0].path)}")
    (run_,) = log["runs"]
    rules = run_["tool"]["driver"]["rules"]
    got = {r["id"]: r["defaultConfiguration"]["level"] for r in rules}
    if got != checks:
        fail(f"the SARIF rules differ from the manual page's checks: {got} against {checks}")
    found = []
    for r in run_["results"]:
        (loc,) = r["locations"]
        where = loc["physicalLocation"]
        if rules[r["ruleIndex"]]["id"] != r["ruleId"] or where["region"]["byteLength"] != 1:
            fail(f"a result's rule or length is wrong: {r}")
        found.append((where["artifactLocation"]["uri"], where["region"]["byteOffset"], r["level"],
                      r["ruleId"], r["message"]["text"]))
    return found


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    quessa, source, shared = sys.argv[1:]
    try:
        import jsonschema
    except ImportError:
        print("SKIP: python3-jsonschema is not installed")
        return SKIP
    schema = json.load(open(os.path.join(source, "tests", "sarif", "sarif-schema-2.1.0.json")))
    validator = jsonschema.Draft4Validator(schema)
    matchers = json.load(open(os.path.join(source, "tools", "quessa-problem-matcher.json")))
    by_owner = {m["owner"]: m["pattern"][0] for m in matchers["problemMatcher"]}
    checks = manual_checks(source)
    with tempfile.TemporaryDirectory() as work:
        for path in sorted(glob.glob(os.path.join(shared, "corpus", "real", "*.gif")) +
                           glob.glob(os.path.join(shared, "samples", "*.gif"))):
            shutil.copy(path, work)
        # A name that a URI must percent-encode.
        shutil.copy(os.path.join(work, sorted(os.listdir(work))[0]), os.path.join(work, "a b#%.gif"))
        names = sorted(os.listdir(work))
        json_run = run(quessa, work, ["--json", "--check", *names])
        want = [(o["file"], o["offset"], o["severity"], o["finding"], o["message"])
                for o in map(json.loads, json_run.stdout.splitlines()) if "finding" in o]
        if not want or not any(f[0] == "a b#%.gif" for f in want):
            fail("the corpus gave no findings, or none in the file with a space")
        for least in ("note", "warning", "error"):
            shown = [f for f in want if ORDER[f[2]] >= ORDER[least]]
            sev = ["--severity", least]
            runs = {form: run(quessa, work, ["--check", *sev, *form, *names])
                    for form in ((), ("--format", "gcc"), ("--format", "sarif"))}
            for form, r in runs.items():
                if r.returncode != json_run.returncode:
                    fail(f"--severity {least} {form}: status {r.returncode}, "
                         f"not {json_run.returncode}")
                if not r.stderr.endswith(f"{len(names)} files: "
                                         f"{sum(f[2] == 'error' for f in want)} errors, "
                                         f"{sum(f[2] == 'warning' for f in want)} warnings, "
                                         f"{sum(f[2] == 'note' for f in want)} notes; "
                                         f"{len({f[0] for f in want if f[2] == 'error'})} "
                                         "files with errors\n"):
                    fail(f"--severity {least} {form}: the summary line is wrong: {r.stderr!r}")
            text = matched(by_owner["quessa"], runs[()].stdout.splitlines(), False)
            gcc = matched(by_owner["quessa-gcc"], runs[("--format", "gcc")].stdout.splitlines(),
                          True)
            sarif = from_sarif(json.loads(runs[("--format", "sarif")].stdout), validator, checks)
            encoded = [(f[0].replace("%", "%25").replace(" ", "%20").replace("#", "%23"),
                        *f[1:]) for f in shown]
            for label, got, expected in (("default", text, shown), ("gcc", gcc, shown),
                                         ("sarif", sarif, encoded)):
                if got != expected:
                    diff = next(((g, e) for g, e in zip(got, expected) if g != e),
                                (len(got), len(expected)))
                    fail(f"--severity {least}, {label}: the findings differ from --json's: {diff}")
    print(f"{len(names)} files, {len(want)} findings: the formats agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
