#!/bin/sh
# Lints the manual pages: mandoc -Tlint must report nothing, no paragraph
# request may be glued to the end of a sentence (mandoc reads "fault..TP" as
# text, and the entry it should open is lost), and, where man and groff are
# installed, man --warnings must print no warning at 80 columns.
# Every page in MAN_DIR, vornik16.1 too, must read as it lies in the source
# tree, from any working directory.
# Usage: man_lint.sh MAN_DIR.  Exit 77 (skipped) when mandoc is not installed.
set -u
dir=${1:?usage: man_lint.sh MAN_DIR}
dir=$(cd "$dir" && pwd) || exit 1
pages=$(ls "$dir"/*.1 | sort)
[ -n "$pages" ] || { echo "FAIL: no manual page in $dir"; exit 1; }

if ! command -v mandoc >/dev/null 2>&1; then
  echo "SKIP: mandoc is not installed (Debian package: mandoc)"
  exit 77
fi

status=0
for page in $pages; do
  out=$(mandoc -Tlint -Wall "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "FAIL: mandoc -Tlint $page:"
    echo "$out"
    status=1
  fi
  glued=$(grep -nE '[^[:space:]]\.(TP|PP|LP|IP|SH|SS|EX|EE|RS|RE)([[:space:]]|$)' "$page")
  if [ -n "$glued" ]; then
    echo "FAIL: $page: a request glued to text, read as words:"
    echo "$glued"
    status=1
  fi
done

# vornik16's page is vornik's under a second name: a link beside it, which
# resolves in the source tree and in an installed man1 folder alike.
if [ "$(readlink "$dir/vornik16.1")" != "vornik.1" ]; then
  echo "FAIL: $dir/vornik16.1 should be a symbolic link to vornik.1"
  status=1
fi

if command -v man >/dev/null 2>&1 && command -v groff >/dev/null 2>&1; then
  cd / || exit 1
  for page in $pages; do
    out=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$out" ]; then
      echo "FAIL: man --warnings -l $page:"
      echo "$out"
      status=1
    fi
  done
  if ! MANWIDTH=80 man -l "$dir/vornik16.1" 2>&1 | grep -q 'setnetscapeloop'; then
    echo "FAIL: man -l $dir/vornik16.1 does not show the builder's page"
    status=1
  fi
else
  echo "note: man or groff not installed, groff warnings not checked"
fi

[ $status -eq 0 ] && echo "manual pages are clean"
exit $status
