# shellcheck shell=bash disable=SC2034  # sourced: the variables it sets are the callers'
# Timing shared by the benchmarks (sourced): our command and its peer's, run as users run them.
#
# pair OURS PEER [OURS_CHECK [PEER_CHECK]]: runs both shell commands PAIRS times (default 5,
# never fewer), interleaved: ours then the peer's in odd pairs, the peer's then ours in even
# ones, so that neither always runs on a machine the other has just warmed or loaded. Outputs
# are overwritten by the next run, never deleted first; one pair before the measured ones fills
# the page cache and creates them. Sets ours_s and peer_s (median wall seconds) and ours_kb and
# peer_kb (largest peak resident KiB, which a command records by running its program under $T).
# A figure of a run that failed or did less than asked means nothing: every run, the first pair
# too, must exit with 0 (each part of a pipeline), and then its CHECK, a shell command run
# untimed in this shell, must succeed; otherwise the benchmark ends at once with 1 and a FAIL
# line naming the command (bench/checks.sh, sourced here, has the checks).
# median_of LIST...: the median of the numbers.

# shellcheck source=bench/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

pairs=${PAIRS:-5}
((pairs >= 5)) || pairs=5
T='/usr/bin/time -f %M -o mem.txt'
command -v bc > /dev/null || { echo "bc is needed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (Debian's time)" >&2; exit 1; }

median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed COMMAND [CHECK]: runs it, then its check; sets run_s (wall seconds) and run_kb (peak
# KiB, or 0). Ends the benchmark when either fails.
timed() {
  local t0 t1 status=0
  : > mem.txt
  t0=$(date +%s.%N)
  bash -o pipefail -c "$1" > /dev/null 2>&1 || status=$?
  t1=$(date +%s.%N)
  ((status == 0)) || bench_fail "exit status $status, no figure: $1"
  if [[ -n ${2:-} ]] && ! eval "$2"; then
    bench_fail "less than asked ($2 does not hold), no figure: $1"
  fi
  run_s=$(echo "$t1 - $t0" | bc -l)
  run_kb=$(tail -n 1 mem.txt 2> /dev/null)
  [[ $run_kb =~ ^[0-9]+$ ]] || run_kb=0
}

ours_run() { timed "$1" "$2"; mine+=("$run_s"); ((run_kb <= ours_kb)) || ours_kb=$run_kb; }
peer_run() { timed "$1" "$2"; theirs+=("$run_s"); ((run_kb <= peer_kb)) || peer_kb=$run_kb; }

pair() {
  local ours=$1 peer=$2 ours_check=${3:-} peer_check=${4:-} i
  mine=() theirs=() ours_kb=0 peer_kb=0
  timed "$ours" "$ours_check"
  timed "$peer" "$peer_check"
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2)); then
      peer_run "$peer" "$peer_check"
      ours_run "$ours" "$ours_check"
    else
      ours_run "$ours" "$ours_check"
      peer_run "$peer" "$peer_check"
    fi
  done
  ours_s=$(median_of "${mine[@]}")
  peer_s=$(median_of "${theirs[@]}")
}

# streamed_figure LABEL OURS PEER-LABEL PEER GOAL OURS-CHECK PEER-CHECK: one pair (see pair) and
# its line: both times and peak memories, their ratio and the goal, "met" only when the ratio is
# within GOAL and quessa's peak within 1.5 MB of $small_kb, its peak on a small file, as a
# program that streams in constant memory keeps it. $peer_width: the peer labels' column.
streamed_figure() {
  local ratio verdict
  pair "$2" "$4" "$6" "${7:-}"
  ratio=$(echo "$ours_s / $peer_s" | bc -l)
  verdict=$(awk -v r="$ratio" -v g="$5" -v kb="$ours_kb" -v small="$small_kb" \
    'BEGIN { print (r <= g && kb < small + 1536) ? "met" : "NOT met" }')
  printf "%-34s %7.3f s %5.1f MB | %-${peer_width:-28}s %7.3f s %5.1f MB | %6.3f (goal <= %s) %s\n" \
    "$1" "$ours_s" "$(echo "$ours_kb / 1024" | bc -l)" "$3" "$peer_s" \
    "$(echo "$peer_kb / 1024" | bc -l)" "$ratio" "$5" "$verdict"
}
