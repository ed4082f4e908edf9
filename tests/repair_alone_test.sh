#!/usr/bin/env bash
# quessa --repair where the system gives no thread to check the copy beside the repair (a user
# at its process limit): the copy is checked once written, and the run is the same byte for
# byte (both outputs through one pipe, the exit status, the copy and the patch) as where it has
# the thread; a copy that cannot be read back (a device) is refused, with the reason. A copy
# into a FIFO, which the check cannot read back, gives the run of a regular file.
# Usage: repair_alone_test.sh quessa shared-dir.  Exit 77 (skipped) when the shared folder is
# missing, or where no process limit can be set for another user (not root, or no setpriv or
# prlimit).
set -u
quessa=$(realpath "$1") shared=$(realpath "$2")
[[ -d $shared/samples && -d $shared/corpus/real ]] || { echo "SKIP: no $shared/samples"; exit 77; }
if [[ $(id -u) != 0 ]] || ! command -v setpriv > /dev/null || ! command -v prlimit > /dev/null; then
  echo "SKIP: not root, or no setpriv/prlimit: no run without a thread can be made"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1
mkdir files
cp "$shared"/samples/*.gif files/
# Every 20th real file, and two cut short: inside a raster, and inside a block's head.
mapfile -t real < <(find "$shared/corpus/real" -name '*.gif' | sort | awk 'NR % 20 == 1')
cp "${real[@]}" files/
largest=$(ls -S "${real[@]}" | head -1)
head -c $(($(stat -c %s "$largest") / 2)) "$largest" > files/cut-raster.gif
head -c 800 "${real[1]}" > files/cut-head.gif
printf 'GIF89a' > files/header-only.gif
chmod -R a+rwX "$work" && chmod a+rwx "$work"

# alone COMMAND...: as a user limited to one process (the leak checker of a sanitized build
# needs a thread of its own at the exit).
alone() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1 "$@"
}
left=0
for f in files/*.gif; do
  for way in beside alone; do
    mkdir -p "$way"
    chmod a+rwx "$way"
    run=()
    [[ $way == alone ]] && run=(alone)
    { "${run[@]}" "$quessa" --repair "$f" "$way/copy.gif" --patch "$way/copy.patch"; echo "exit $?"; } \
      2>&1 | sed "s|$way/|OUT/|g" > "$way.out"
  done
  grep -q '^exit 1$' beside.out && left=$((left + 1))
  cmp -s beside.out alone.out || fail "$f: not the run with a thread: $(diff beside.out alone.out | head -4)"
  for part in copy.gif copy.patch; do
    if [[ -e beside/$part || -e alone/$part ]] && ! cmp -s "beside/$part" "alone/$part"; then
      fail "$f: $part differs from the run with a thread"
    fi
  done
  rm -rf beside alone
done
((left > 0)) || fail "no copy with errors left: the count of errors is not tried"

# A copy into a FIFO goes to the check as it is written: the run of a regular file.
mkfifo pipe.gif
{ "$quessa" -f --repair files/cut-raster.gif pipe.gif; echo "exit $?"; } 2>&1 | sed 's|pipe|OUT|' > fifo.out &
cat pipe.gif > piped.gif
wait
{ "$quessa" --repair files/cut-raster.gif OUT.gif; echo "exit $?"; } > file.out 2>&1
cmp -s fifo.out file.out && cmp -s piped.gif OUT.gif ||
  fail "a copy into a FIFO: not the run into a file: $(diff fifo.out file.out | head -4)"

# A copy that cannot be read back is not taken for a checked one.
{ alone "$quessa" -f --repair files/cut-raster.gif /dev/null; echo "exit $?"; } > null.out 2>&1
grep -q '^Repaired GIF "/dev/null" cannot be checked: .*no file to read back\.$' null.out &&
  grep -q '^exit 241$' null.out || fail "a copy to /dev/null without a thread: $(cat null.out)"

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "repair without a thread: ${#real[@]} real files, the samples and 3 cut files as with one"
