#!/usr/bin/env bash
# quessa --jobs N against --jobs 1 on copies of the real files and samples: standard output and
# standard error through one pipe, and the exit status, byte for byte, for --check, --json,
# --json --check and a NUL-ended list; a full standard output; an interrupt while a worker
# waits for a FIFO's writer; the README's GNU parallel command on this host.
# Usage: jobs_test.sh quessa shared-dir.  Exit 77 (skipped) when the shared folder is missing.
set -u
quessa=$1 shared=$2
[[ -d $shared/corpus/real ]] || { echo "SKIP: no $shared/corpus/real"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1
mkdir files
cp "$shared"/corpus/real/*.gif "$shared"/samples/*.gif files/
cp files/"$(ls files | head -1)" files/"$(printf 'two\nlines.gif')"
mkdir files/folder.gif  # cannot be read: a line on standard error among the findings

# run NAME WORDS...: both outputs of one run, through one pipe, and its exit status.
run() {
  local name=$1
  shift
  { "$quessa" "$@"; echo "exit $?"; } > "$name" 2>&1
}
names=(files/*)
for jobs in 4 16; do
  for mode in "--check" "--json" "--json --check"; do
    # shellcheck disable=SC2086
    run one $mode --jobs 1 "${names[@]}" missing.gif
    # shellcheck disable=SC2086
    run many $mode --jobs $jobs "${names[@]}" missing.gif
    cmp -s one many || fail "$mode --jobs $jobs: not the output of --jobs 1"
    grep -q 'missing.gif' one || fail "$mode: no line for missing.gif"
  done
  find files -print0 | sort -z > list
  run one --check --files-from - -0 < list
  run many --check --files-from - -0 --jobs $jobs < list
  cmp -s one many || fail "--check --files-from - -0 --jobs $jobs: not the output of --jobs 1"
  grep -q 'two\\x0Alines.gif' one || echo "note: two\\nlines.gif has no finding"
  # A standard output that takes nothing: the same lines on standard error, the same status.
  { "$quessa" --json --jobs 1 "${names[@]}" > /dev/full; echo "exit $?"; } > one 2>&1
  { "$quessa" --json --jobs $jobs "${names[@]}" > /dev/full; echo "exit $?"; } > many 2>&1
  cmp -s one many || fail "--json --jobs $jobs into /dev/full: $(diff one many | head -5)"
done

# The README's GNU parallel command, on this host alone: the bytes of one run.
find "$work/files" -type f -name '*.gif' -print0 | sort -z > list
if command -v parallel > /dev/null; then
  "$quessa" --json --check --files-from - -0 < list > one
  parallel -0 --keep-order --pipe --recend '\0' -N 50 --sshlogin : \
    "$quessa" --json --check --files-from - -0 < list > many || true
  cmp -s one many || fail "parallel --pipe -N 50: not the bytes of one run"
else
  echo "note: no GNU parallel (Debian's parallel): its command is not run"
fi

# An interrupt while a worker waits for a FIFO's writer ends the run at once.
mkfifo wait.gif
"$quessa" --check --jobs 4 files/*.gif wait.gif files/*.gif > /dev/null 2>&1 &
pid=$!
sleep 1
kill -INT $pid
for _ in $(seq 50); do kill -0 $pid 2> /dev/null || break; sleep 0.1; done
if kill -0 $pid 2> /dev/null; then
  fail "--jobs 4: still running 5 s after an interrupt"
  kill -KILL $pid
fi
wait $pid
status=$?
[[ $status == 2 ]] || fail "--jobs 4 interrupted: exit $status, not 2"

# Where the system gives no thread (a user at its process limit), the files are checked all the
# same, one at a time: the bytes of --jobs 1.
if [[ $(id -u) == 0 ]] && command -v setpriv > /dev/null && command -v prlimit > /dev/null; then
  chmod -R a+rX "$work" && chmod a+rx "$work"
  run one --check --jobs 1 "${names[@]}"
  {
    # (the leak checker of a sanitized build needs a thread of its own at the exit)
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1 \
      "$quessa" --check --jobs 8 "${names[@]}"
    echo "exit $?"
  } > many 2>&1
  cmp -s one many || fail "--jobs 8 without threads: not the output of --jobs 1: $(diff one many | head -5)"
else
  echo "note: not root, or no setpriv/prlimit: --jobs without threads is not tried"
fi

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "jobs: --jobs 4 and 16 as --jobs 1, and an interrupt"
