#!/bin/sh
# Builds the distribution archive with CPack, unpacks it into a temporary
# prefix and runs the installed programs and manual pages from there.
# Usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR [CONFIG]
set -u
cpack=${1:?usage: package_test.sh CPACK BUILD_DIR SOURCE_DIR [CONFIG]}
build=${2:?build directory}
source=${3:?source directory}
config=${4:-}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

run_cpack() {  # run_cpack GENERATOR OUTPUT_DIR
  set -- -G "$1" -B "$2"
  [ -n "$config" ] && set -- "$@" -C "$config"
  (cd "$build" && "$cpack" "$@") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; return 1; }
}

# 1. The .tar.gz archive, unpacked into a prefix of its own.
run_cpack TGZ "$tmp/tgz" || die "cpack -G TGZ"
set -- "$tmp"/tgz/*.tar.gz
[ $# -eq 1 ] && [ -f "$1" ] || die "expected one .tar.gz, found: $*"
mkdir "$tmp/root" && tar -xzf "$1" -C "$tmp/root" || die "cannot unpack $1"
set -- "$tmp"/root/*
[ $# -eq 1 ] && [ -d "$1" ] || die "the archive should hold one top directory"
prefix=$1
echo "unpacked $(basename "$prefix") into a temporary prefix"

set -- "$prefix"/share/doc/*
[ $# -eq 1 ] && [ -d "$1" ] || die "expected one directory under share/doc"
docdir=$1
man1=$prefix/share/man/man1
for f in bin/vornik bin/vornik16 bin/quessa bin/gif2vornik; do
  [ -x "$prefix/$f" ] || fail "$f is missing or not executable"
done
for f in vornik.1 vornik16.1 quessa.1 gif2vornik.1; do
  [ -f "$man1/$f" ] || fail "share/man/man1/$f is missing"
done
for f in README.md LICENSE; do
  if [ -f "$source/$f" ]; then
    cmp -s "$source/$f" "$docdir/$f" || fail "$f is missing or differs in the docdir"
  fi
done
if [ -d "$source/examples" ]; then
  diff -r "$source/examples" "$docdir/examples" >/dev/null ||
    fail "examples/ is missing or differs in the docdir"
fi
[ $failures -eq 0 ] || die "the archive is incomplete"

# 2. The installed programs, run from a scratch directory.
work=$tmp/work
mkdir "$work" && cd "$work" || exit 1

# run NAME EXPECTED_STATUS PROGRAM ARGS...: stdout to NAME.out, stderr to NAME.err
run() {
  _run_log=$1 _run_expected=$2
  shift 2
  "$@" >"$_run_log.out" 2>"$_run_log.err"
  _run_status=$?
  if [ $_run_status -ne "$_run_expected" ]; then
    fail "$* exited with $_run_status, expected $_run_expected"
    sed 's/^/  | /' "$_run_log.err" | tail -n 5
    return 1
  fi
}
last_byte() { od -An -tx1 -j $(($(wc -c <"$1") - 1)) "$1" | tr -d ' \n'; }

cat >tiny.script <<'EOF'
setdocumentheader = GIF89a
setlogicalscreendescriptor = 1 1 0 0 0 1 0 0
setrgbcolortable = 2
000000 FFFFFF
endset
setnetscapeloop = 0
setgraphiccontrolblock = 1 0 2 50 1
setimagedescriptor = 0 0 1 1 0 0 0 0 2
02 44 01
endset
setcomment = hello
seteoi
EOF
# The bytes that script compiles to, without the 32-bit build's signature comment.
printf 'GIF89a\001\000\001\000\200\000\000\000\000\000\377\377\377' >expected16.gif
printf '\041\377\013NETSCAPE2.0\003\001\000\000\000' >>expected16.gif
printf '\041\371\004\011\062\000\001\000' >>expected16.gif
printf '\054\000\000\000\000\001\000\001\000\000\002\002\104\001\000' >>expected16.gif
printf '\041\376\005hello\000\073' >>expected16.gif

if run v16 0 "$prefix/bin/vornik16" tiny.script tiny16.gif; then
  cmp -s tiny16.gif expected16.gif || fail "vornik16 tiny.script: unexpected bytes"
  tail -n 1 v16.err | grep -qx 'Vornik return code = 0' ||
    fail "vornik16: no final line with the code"
fi
if run v32 0 "$prefix/bin/vornik" tiny.script tiny.gif; then
  tail -n 1 v32.err | grep -qx 'Vornik return code = 0' ||
    fail "vornik: no final line with the code"
  grep -q 'GIF constructed by Vornik' tiny.gif || fail "vornik: no signature comment"
fi

if [ -f tiny.gif ] && run q1 0 "$prefix/bin/quessa" -1 tiny.gif; then
  for line in 'Logical Screen Descriptor: 1 1 0 0 0 1 0 0' 'Graphic Control Extension found: 1 0 2 50 1' \
    'Image Descriptor: 0 0 1 1 0 0 0 0' '02 44 01 ' 'EOI/EOF encountered.'; do
    grep -qxF "$line" q1.out || fail "quessa -1 tiny.gif: no line '$line'"
  done
  tail -n 1 q1.err | grep -qx 'QUESSA return code = 0' || fail "quessa: no final line with the code"
fi
if [ -f tiny.gif ] && run qa 0 "$prefix/bin/quessa" -a tiny.gif stripped.gif; then
  run qs 0 "$prefix/bin/quessa" -1 stripped.gif &&
    if grep -q -e 'Comment found' -e 'Graphic Control Extension' qs.out; then
      fail "quessa -a left a comment or a graphic control block in the copy"
    fi
  [ "$(last_byte stripped.gif)" = 3b ] || fail "the stripped copy does not end with a Trailer"
fi

# gif2vornik gives each file back as a script that rebuilds it byte for byte: a file of the
# 32-bit builder for that build, any file with -16 for the 16-bit one.
if [ -f tiny.gif ] && run g32 0 "$prefix/bin/gif2vornik" tiny.gif tiny.back.script &&
  run g32v 0 "$prefix/bin/vornik" tiny.back.script tiny.back.gif; then
  cmp -s tiny.back.gif tiny.gif || fail "gif2vornik tiny.gif | vornik: not the same bytes"
fi
if [ -f tiny16.gif ] && run g16 0 "$prefix/bin/gif2vornik" -16 tiny16.gif tiny16.back.script &&
  run g16v 0 "$prefix/bin/vornik16" tiny16.back.script tiny16.back.gif; then
  cmp -s tiny16.back.gif tiny16.gif || fail "gif2vornik -16 tiny16.gif | vornik16: not the same bytes"
fi
# The stripped copy lacks the 32-bit builder's comment: its script is for vornik16 by default,
# and -32 forces one for vornik; both rebuild it byte for byte.
if [ -f stripped.gif ]; then
  run g16s 0 "$prefix/bin/gif2vornik" stripped.gif stripped.script &&
    { sed -n 2p stripped.script | grep -q 'vornik16 stripped.script' ||
      fail "gif2vornik: the script does not name vornik16"; } &&
    run g16sv 0 "$prefix/bin/vornik16" stripped.script stripped.back.gif &&
    { cmp -s stripped.back.gif stripped.gif || fail "gif2vornik stripped.gif: not the same bytes"; }
  run g32s 0 "$prefix/bin/gif2vornik" -32 stripped.gif stripped32.script &&
    run g32sv 0 "$prefix/bin/vornik" stripped32.script stripped32.back.gif &&
    { cmp -s stripped32.back.gif stripped.gif || fail "gif2vornik -32 stripped.gif: not the same bytes"; }
fi

# Every installed example script compiles in both builds, and lists and copies cleanly.
for script in "$docdir"/examples/*.script; do
  [ -f "$script" ] || continue
  name=$(basename "$script" .script)
  run "$name.v32" 0 "$prefix/bin/vornik" "$script" "$name.gif" || continue
  run "$name.v16" 0 "$prefix/bin/vornik16" "$script" "$name.16.gif"
  run "$name.q1" 0 "$prefix/bin/quessa" -1 "$name.gif" &&
    { grep -qx 'EOI/EOF encountered.' "$name.q1.out" || fail "quessa -1 $name.gif did not reach the end"; }
  if run "$name.copy" 0 "$prefix/bin/quessa" "$name.gif" "$name.copy.gif"; then
    size=$(wc -c <"$name.copy.gif")
    [ "$size" -gt 6 ] && cmp -s -n "$size" "$name.copy.gif" "$name.gif" ||
      fail "the copy of $name.gif is not a prefix of it"
  fi
  run "$name.qa" 0 "$prefix/bin/quessa" -a "$name.gif" "$name.a.gif" &&
    run "$name.qa1" 0 "$prefix/bin/quessa" -1 "$name.a.gif"
  if run "$name.g16" 0 "$prefix/bin/gif2vornik" -16 "$name.gif" "$name.back.script" &&
    run "$name.g16v" 0 "$prefix/bin/vornik16" "$name.back.script" "$name.back.gif"; then
    cmp -s "$name.back.gif" "$name.gif" || fail "$name.gif does not come back byte for byte"
  fi
  echo "example $name: compiled, listed, copied and given back"
done

# 3. The installed manual pages.
if command -v man >/dev/null 2>&1 && command -v groff >/dev/null 2>&1; then
  MANWIDTH=80 man -l "$man1/vornik.1" >vornik.txt 2>&1 &&
    grep -q 'setnetscapeloop' vornik.txt && grep -q 'EXIT STATUS' vornik.txt ||
    fail "man -l vornik.1"
  MANWIDTH=80 man -l "$man1/quessa.1" >quessa.txt 2>&1 &&
    grep -q 'Single line output' quessa.txt && grep -q 'EXIT STATUS' quessa.txt ||
    fail "man -l quessa.1"
  MANWIDTH=80 man -l "$man1/gif2vornik.1" >gif2vornik.txt 2>&1 &&
    grep -q 'setnetscapeloop' gif2vornik.txt && grep -q 'EXIT STATUS' gif2vornik.txt ||
    fail "man -l gif2vornik.1"
  MANWIDTH=80 man -l "$man1/vornik16.1" >vornik16.txt 2>&1 &&
    cmp -s vornik.txt vornik16.txt || fail "man -l vornik16.1 does not show the vornik page"
else
  echo "note: man or groff not installed, the installed pages were not rendered"
fi

# 4. The .deb, when dpkg-deb is at hand: its fields and its contents.
if command -v dpkg-deb >/dev/null 2>&1; then
  if run_cpack DEB "$tmp/deb"; then
    set -- "$tmp"/deb/*.deb
    if [ $# -eq 1 ] && [ -f "$1" ]; then
      [ -n "$(dpkg-deb -f "$1" Maintainer)" ] || fail ".deb without a maintainer"
      [ -n "$(dpkg-deb -f "$1" Description)" ] || fail ".deb without a description"
      # The programs carry their C++ runtime, so that they start without loading it; a
      # sanitized build keeps the shared one its sanitizers need.
      case $(dpkg-deb -f "$1" Depends) in
        *libasan* | *libubsan*) ;;
        *libstdc++* | *libgcc*) fail ".deb depends on the C++ runtime: $(dpkg-deb -f "$1" Depends)" ;;
      esac
      dpkg-deb -c "$1" >deb.list || fail "dpkg-deb -c"
      for f in usr/bin/vornik usr/bin/vornik16 usr/bin/quessa usr/share/man/man1/vornik.1 \
        usr/share/man/man1/vornik16.1 usr/share/man/man1/quessa.1 usr/bin/gif2vornik \
        usr/share/man/man1/gif2vornik.1; do
        grep -Eq " \./$f( -> [^/]*)?\$" deb.list || fail ".deb lacks /$f"
      done
    else
      fail "expected one .deb, found: $*"
    fi
  else
    fail "cpack -G DEB"
  fi
else
  echo "note: dpkg-deb not installed, the .deb was not built"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the archive installs and runs"
