#!/usr/bin/env python3
"""The result codes that the manual pages and the README list are those of the programs' tables.

Usage: result_codes_test.py RESULT_CODES_PROGRAM REPOSITORY

Per program and code number (the builder gives one number several meanings, told apart by the
statement): every code of the table is in its manual page and the page lists no other; the README
lists no code the table lacks, and for quessa and gif2vornik it lists them all (for the builder it
lists the most common). Each meaning shares a word with the page's text for its code, which
catches two codes whose texts were swapped.
"""
import re
import subprocess
import sys

PAGES = {"vornik": "man/vornik.1", "quessa": "man/quessa.1", "gif2vornik": "man/gif2vornik.1"}
README_COMPLETE = {"quessa", "gif2vornik"}
README_NAMES = {"`vornik`, `vornik16`": "vornik", "`quessa`": "quessa", "`gif2vornik`": "gif2vornik"}
# Words too common in these texts to tell two codes apart.
COMMON = {"could", "written", "before", "other", "their", "which", "there", "where", "after",
          "cannot", "fewer", "empty", "value", "separator", "statement", "section", "table"}


def load_tables(program):
    out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    tables = {}
    for line in out.splitlines():
        name, code, constant, meaning = line.split("\t")
        tables.setdefault(name, []).append((int(code), constant, meaning))
    return tables


def plain(roff):
    """Text of a roff line, its font changes and escapes taken out."""
    text = re.sub(r"\\f[BIRP]|\\%|\\0|\\&", "", roff)
    text = text.replace(r"\(en", "-").replace(r"\-", "-")
    return text


def codes_in(words):
    """The numbers of a code cell: "246", "246\\(en244", "225 to 219", "240, 242 to 247"."""
    found = set()
    for part in re.split(r",\s*", words.strip()):
        m = re.fullmatch(r"(\d+)(?:\s*(?:-|to)\s*(\d+))?", part.strip())
        if not m:
            return None
        a = int(m.group(1))
        b = int(m.group(2) or a)
        found.update(range(min(a, b), max(a, b) + 1))
    return found


def page_codes(path):
    """Code number -> the text the page gives for it, from its EXIT STATUS section."""
    lines = open(path, encoding="utf-8").read().splitlines()
    start = lines.index(".SH EXIT STATUS")
    section = []
    for line in lines[start + 1:]:
        if line.startswith(".SH"):
            break
        section.append(line)
    texts = {}
    current = None  # the codes whose text is being read
    heading = ""  # in a table, the statement that its following rows are about
    in_table = False
    i = 0
    while i < len(section):
        line = section[i]
        if line == ".B" or line.startswith(".B ") and i > 0 and section[i - 1].startswith(".TP"):
            current = codes_in(line[3:])
            for c in current or ():
                texts.setdefault(c, "")
        elif "@T{" in line:  # a row of a table: codes@T{ text T}
            current = codes_in(plain(line.split("@", 1)[0]))
            for c in current or ():
                texts[c] = texts.get(c, "") + " " + heading
        elif line.startswith((".TP", ".PP", ".SS", ".TS", ".TE", ".T&")) or line == "T}":
            if not line.startswith(".TP"):
                current = None
            if line.startswith((".TS", ".TE")):
                in_table = line == ".TS"
        elif in_table and current is None:
            heading = plain(line)  # a heading row, or the table's format lines before it
        elif current:
            for c in current:
                texts[c] += " " + plain(line)
        i += 1
    return texts


def readme_codes(path):
    """Program -> code numbers listed in the README's table of result codes."""
    text = open(path, encoding="utf-8").read()
    section = text.split("## Result codes", 1)[1].split("\n## ", 1)[0]
    listed = {}
    program = None
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[1] in ("code", "---"):
            continue
        if cells[0]:
            program = README_NAMES.get(cells[0])
            if program is None:
                raise SystemExit(f"README: a row for an unknown program {cells[0]}")
        codes = codes_in(cells[1])
        if codes is None:
            raise SystemExit(f"README: cannot read the codes {cells[1]!r}")
        listed.setdefault(program, set()).update(codes)
    return listed


def words(text):
    return {w for w in re.findall(r"[a-z0-9]+", text.lower()) if len(w) >= 5} - COMMON


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tables = load_tables(sys.argv[1])
    repo = sys.argv[2]
    failures = []
    readme = readme_codes(f"{repo}/README.md")
    for program, page in PAGES.items():
        rows = tables.get(program, [])
        table = {code for code, _, _ in rows}
        texts = page_codes(f"{repo}/{page}")
        for code in sorted(table - texts.keys()):
            failures.append(f"{page}: no entry for {program}'s code {code}")
        for code in sorted(texts.keys() - table):
            failures.append(f"{page}: code {code} is in no table of {program}")
        for code, constant, meaning in rows:
            if code in texts and not words(meaning) & words(texts[code]):
                failures.append(f"{page}: the text for {code} says nothing of {constant}: "
                                f"{meaning!r} against {texts[code].strip()!r}")
        listed = readme.get(program, set())
        for code in sorted(listed - table):
            failures.append(f"README.md: code {code} is in no table of {program}")
        if program in README_COMPLETE:
            for code in sorted(table - listed):
                failures.append(f"README.md: {program}'s code {code} is missing")
    for f in failures:
        print("FAIL", f)
    print(f"{sum(len(r) for r in tables.values())} table rows, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
