#!/usr/bin/env bash
# gif2vornik as scripts run it: the build it targets by default, names that cannot be opened,
# inputs that are no GIF, pipes at either end, and runs that fail or are interrupted, which
# leave no script under any name.
# Usage: gif2vornik_cli.sh gif2vornik vornik vornik16 examples-dir
set -u
g2v=$(realpath "$1") vornik=$(realpath "$2") vornik16=$(realpath "$3") examples=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
status=0
fail() { echo "FAIL: $*"; status=1; }
# waits_in PID CALL [FILE]: waits, a minute at most, until PID sleeps in the system call CALL
# (openat, read), on a descriptor of FILE when one is named, once it catches SIGINT (its loader
# may sleep in those calls before). A signal sent then interrupts that very wait, where one sent
# after a fixed pause may come before a sanitized build on a loaded machine has caught signals.
waits_in() {
  local number= call= arg= caught= _
  case "$(uname -m):$2" in
    x86_64:openat) number=257 ;;
    x86_64:read) number=0 ;;
    aarch64:openat) number=56 ;;
    aarch64:read) number=63 ;;
  esac
  for _ in $(seq 6000); do
    call=  # "running", or the number of the call and its arguments
    read -r call arg _ 2> /dev/null < "/proc/$1/syscall"
    caught=$(sed -n 's/^SigCgt:\t*//p' "/proc/$1/status" 2> /dev/null)
    [ "$call" = "$number" ] && [ -n "$caught" ] && (((0x$caught >> 1) & 1)) &&
      { [ -z "${3-}" ] || [ "/proc/$1/fd/$((arg))" -ef "$3" ]; } && return 0
    sleep 0.01
  done
  return 1
}

"$vornik" "$examples/animation.script" a32.gif > /dev/null 2>&1 || fail "vornik animation"
"$vornik16" "$examples/animation.script" a16.gif > /dev/null 2>&1 || fail "vornik16 animation"

# The default build: the 32-bit one only for a regular file that ends as it writes files.
"$g2v" a32.gif a32.script || fail "gif2vornik a32.gif"
sed -n 2p a32.script | grep -q 'build: vornik a32.script out.gif$' || fail "a32: $(sed -n 2p a32.script)"
"$vornik" a32.script back.gif > /dev/null 2>&1 && cmp -s back.gif a32.gif || fail "a32 does not rebuild"
for input in a16.gif pipe; do
  if [ $input = pipe ]; then
    cat a32.gif | "$g2v" /dev/stdin p.script || fail "gif2vornik from a pipe"
    want=a32.gif
  else
    "$g2v" a16.gif p.script || fail "gif2vornik a16.gif"
    want=a16.gif
  fi
  sed -n 2p p.script | grep -q 'build: vornik16 ' || fail "$input: $(sed -n 2p p.script)"
  "$vornik16" p.script back.gif > /dev/null 2>&1 && cmp -s back.gif $want || fail "$input: not rebuilt"
done
# Either build forced; -k changes nothing.
"$g2v" -32 a16.gif f.script && "$vornik" f.script back.gif > /dev/null 2>&1 && cmp -s back.gif a16.gif ||
  fail "-32 a16.gif"
"$g2v" -16 -k a32.gif f.script && "$vornik16" f.script back.gif > /dev/null 2>&1 &&
  cmp -s back.gif a32.gif || fail "-16 -k a32.gif"
head -c 1 a32.gif | "$g2v" /dev/stdin > /dev/null 2>&1; [ $? -eq 3 ] || fail "a 1-byte input"

# The command the second line names rebuilds the input, as it stands: the builder on the
# script file, or the pipeline that writes the script again (repeating a forced build).
rebuilt_by_named_command() {  # input, gif2vornik's options...
  local input=$1
  shift
  rm -f out.gif
  "$g2v" "$@" > piped.script || return 1
  "$g2v" "$@" named.script || return 1
  for s in piped.script named.script; do
    command=$(sed -n '2s/^# It rebuilds the same bytes with the ..-bit build: //p' $s)
    [ -n "$command" ] || return 1
    rm -f out.gif
    (PATH=$(dirname "$g2v"):$(dirname "$vornik"):$PATH && eval "$command") > /dev/null 2>&1 &&
      cmp -s out.gif "$input" || return 1
  done
}
rebuilt_by_named_command a32.gif a32.gif || fail "a32.gif: the named command"
rebuilt_by_named_command a16.gif -32 a16.gif || fail "-32 a16.gif: the named command"
grep -q '^# It rebuilds .*: gif2vornik -32 a16.gif | vornik - out.gif$' piped.script ||
  fail "-32 pipeline: $(sed -n 2p piped.script)"

# A name that cannot be opened: one line naming it with the reason; nothing created.
"$g2v" nosuch.gif out.script 2> err; rc=$?
[ $rc -eq 2 ] && [ "$(cat err)" = "gif2vornik: nosuch.gif: No such file or directory" ] &&
  [ ! -e out.script ] || fail "nosuch.gif: exit $rc, $(cat err)"
"$g2v" a32.gif nodir/out.script 2> err; rc=$?
[ $rc -eq 2 ] && [ "$(cat err)" = "gif2vornik: nodir/out.script: No such file or directory" ] ||
  fail "nodir/out.script: exit $rc, $(cat err)"

# Not a GIF: ends at once, even on an endless input, and leaves the output as it was.
echo keep > keep.script
timeout 60 "$g2v" /dev/zero keep.script 2> err; rc=$?
[ $rc -eq 3 ] && grep -q 'not a GIF' err && [ "$(cat keep.script)" = keep ] ||
  fail "/dev/zero: exit $rc, $(cat err)"

# A standard output that fails or closes early is a failed write.
"$g2v" a32.gif > /dev/full 2> err; rc=$?
[ $rc -eq 2 ] && grep -q 'could not be written whole' err || fail "/dev/full: exit $rc"
python3 - big.gif <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"GIF89a\x01\x00\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x08")
    f.write((b"\xff" + bytes(255)) * 20000)
    f.write(b"\x00\x3b")
PY
# A regular file is exact: cut inside a raster chain past the look-ahead, where its last byte
# happens to be a Trailer's, it still rebuilds to the byte.
{ head -c $((24 + 1000 * 256 + 100)) big.gif && printf '\073'; } > cut.gif
"$g2v" cut.gif cut.script 2> err; rc=$?
[ $rc -eq 0 ] && "$vornik16" cut.script back.gif > /dev/null 2>&1 && cmp -s back.gif cut.gif ||
  fail "a file cut inside a long chain, ending in 3B: exit $rc, $(cat err)"
"$g2v" big.gif 2> /dev/null | head -c 1 > /dev/null; rc=${PIPESTATUS[0]}
[ $rc -eq 2 ] || fail "a standard output closed early: exit $rc"

# A small file that announces 900 million pixels (interlaced, all of index 0): --pixels keeps it
# as sub-blocks with a hint that says why, unless --max-pixels lets it through; a bad N is usage.
python3 - bomb.gif <<'PY'
import sys
width = height = 30000
codes, left, size, next_code = [4], width * height, 3, 6
while left > 0:
    run = 1 if next_code == 6 else next_code - 6 + 1
    run = min(run, left)
    codes.append((0, size) if run == 1 else (next_code - 1 + (run - (next_code - 6 + 1)), size))
    left -= run
    next_code += 1
    if next_code > 1 << size and size < 12:
        size += 1
    if next_code == 4096 and left > 0:
        codes.append((4, 12))
        next_code, size = 6, 3
codes = [(4, 3)] + codes[1:] + [(5, size)]
acc = bits = 0
data = bytearray()
for code, width_bits in codes:
    acc |= code << bits
    bits += width_bits
    while bits >= 8:
        data.append(acc & 255)
        acc >>= 8
        bits -= 8
if bits:
    data.append(acc)
out = bytearray(b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little") +
                b"\x81\x00\x00" + bytes(12) + b"\x2c" + bytes(4) +
                width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\x40\x02")
for at in range(0, len(data), 255):
    block = data[at:at + 255]
    out += bytes([len(block)]) + block
out += b"\x00\x3b"
open(sys.argv[1], "wb").write(out)
PY
"$g2v" --pixels bomb.gif bomb.script 2> err; rc=$?
[ $rc -eq 0 ] && [ "$(stat -c %s bomb.script)" -lt 3000000 ] &&
  grep -q '^setimagedescriptor = .*# frame 1; as sub-blocks: 30000 x 30000 = 900000000 pixels, more than the limit of 89478485 (--max-pixels N)$' bomb.script &&
  "$vornik16" bomb.script back.gif > /dev/null 2>&1 && cmp -s back.gif bomb.gif ||
  fail "a GIF of 900 million pixels: exit $rc, $(cat err), $(grep '^setimage' bomb.script | head -1)"
"$g2v" --pixels --max-pixels 3 a32.gif limited.script && "$g2v" --pixels a32.gif rows.script &&
  grep -q 'more than the limit of 3 (--max-pixels N)$' limited.script &&
  ! grep -q 'more than the limit' rows.script || fail "--max-pixels 3"
for bad in "" 0 -1 3x; do
  "$g2v" --pixels a32.gif --max-pixels $bad 2> err > /dev/null; rc=$?
  [ $rc -eq 1 ] && grep -q -- '--max-pixels takes a count of pixels' err || fail "--max-pixels '$bad': $rc"
done

# A standard output that is the input itself is refused: the input is not changed.
cp a32.gif self.gif
"$g2v" self.gif >> self.gif 2> err; rc=$?
[ $rc -eq 2 ] && cmp -s self.gif a32.gif && grep -q 'is the input file' err ||
  fail "standard output appended to the input: exit $rc, $(cat err)"

# A script into a FIFO: opened for writing only, so the run waits for its reader; the FIFO
# stays whether the run succeeds, loses its reader, or is interrupted while it waits.
rm -f out.fifo && mkfifo out.fifo
"$g2v" a32.gif out.fifo 2> err &
pid=$!
cat out.fifo > fifo.script
wait $pid; rc=$?
[ $rc -eq 0 ] && [ -p out.fifo ] && "$vornik" fifo.script back.gif > /dev/null 2>&1 &&
  cmp -s back.gif a32.gif || fail "FIFO output: exit $rc, $(cat err)"
"$g2v" big.gif out.fifo 2> err &
pid=$!
head -c 1 out.fifo > /dev/null
wait $pid; rc=$?
[ $rc -eq 2 ] && [ -p out.fifo ] || fail "FIFO output whose reader left: exit $rc, $(cat err)"
"$g2v" a32.gif out.fifo 2> err &
pid=$!
waits_in $pid openat || fail "FIFO output: never waited for its reader"
kill -TERM $pid
wait $pid; rc=$?
[ $rc -eq 6 ] && [ -p out.fifo ] || fail "FIFO output interrupted while it waits: exit $rc"
# Likewise while a FIFO input waits for its writer: 6, and nothing is created.
rm -f in.fifo never.script && mkfifo in.fifo
"$g2v" in.fifo never.script 2> err &
pid=$!
waits_in $pid openat || fail "FIFO input: never waited for its writer"
kill -INT $pid
wait $pid; rc=$?
[ $rc -eq 6 ] && [ ! -e never.script ] || fail "FIFO input interrupted while it waits: exit $rc"

# While one run writes a script, a second run writing the same name is refused at once, and
# the file is left as the first run has it; the first run then ends well.
rm -f fifo s.script && mkfifo fifo
"$g2v" fifo s.script 2> err &
pid=$!
exec 3> fifo
# 500 whole sub-blocks: past the look-ahead, so that the first run has written part of it.
head -c $((24 + 500 * 256)) big.gif | tee fed.gif >&3
for _ in $(seq 600); do [ -s s.script ] && break; sleep 0.1; done
[ -s s.script ] || fail "the first run wrote nothing of its script"
cp s.script before.script  # the first run may still be adding to it, never changing it
timeout 60 "$g2v" a32.gif s.script 2> err2; rc=$?
[ $rc -eq 2 ] && [ "$(cat err2)" = "gif2vornik: s.script: another run is writing it; nothing written" ] &&
  cmp -s -n "$(stat -c %s before.script)" before.script s.script ||
  fail "a second run on a locked script: exit $rc, $(cat err2)"
exec 3>&-
wait $pid; rc=$?
[ $rc -eq 0 ] && "$vornik16" s.script back.gif > /dev/null 2>&1 && cmp -s back.gif fed.gif ||
  fail "the first run beside a refused second: exit $rc, $(cat err)"

# Interrupted while it waits for input: the script is removed, and the file behind a second
# hard link is emptied, for each of the three signals.
for sig in INT TERM HUP; do
  rm -f fifo s.script s.link
  mkfifo fifo
  : > s.script && ln s.script s.link
  "$g2v" fifo s.script 2> err &
  pid=$!
  exec 3> fifo
  head -c 300 big.gif >&3
  waits_in $pid read fifo || fail "SIG$sig: never waited for more input"
  kill -$sig $pid
  wait $pid; rc=$?
  exec 3>&-
  [ $rc -eq 6 ] && [ ! -e s.script ] && [ -f s.link ] && [ ! -s s.link ] &&
    grep -q interrupted err || fail "SIG$sig: exit $rc, $(cat err), $(ls -l s.* 2>&1)"
done
exit $status
