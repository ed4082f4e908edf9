# shellcheck shell=bash disable=SC2034  # sourced: the variables it sets are the callers'
# Timing shared by the benchmarks (sourced): our command and its peer's, run as users run them.
#
# pair OURS PEER: runs both shell commands PAIRS times (default 5, never fewer), interleaved:
# ours then the peer's in odd pairs, the peer's then ours in even ones, so that neither always
# runs on a machine the other has just warmed or loaded. Outputs are overwritten by the next
# run, never deleted first; one pair before the measured ones fills the page cache and creates
# them. Sets ours_s and peer_s (median wall seconds) and ours_kb and peer_kb (largest peak
# resident KiB, which a command records by running its program under $T).
# median_of LIST...: the median of the numbers.

pairs=${PAIRS:-5}
((pairs >= 5)) || pairs=5
T='/usr/bin/time -f %M -o mem.txt'
command -v bc > /dev/null || { echo "bc is needed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (Debian's time)" >&2; exit 1; }

median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timed COMMAND: runs it; sets run_s (wall seconds) and run_kb (peak KiB, or 0).
timed() {
  local t0 t1
  : > mem.txt
  t0=$(date +%s.%N)
  bash -c "$1" > /dev/null 2>&1 || true
  t1=$(date +%s.%N)
  run_s=$(echo "$t1 - $t0" | bc -l)
  run_kb=$(tail -n 1 mem.txt 2> /dev/null)
  [[ $run_kb =~ ^[0-9]+$ ]] || run_kb=0
}

ours_run() { timed "$1"; mine+=("$run_s"); ((run_kb <= ours_kb)) || ours_kb=$run_kb; }
peer_run() { timed "$1"; theirs+=("$run_s"); ((run_kb <= peer_kb)) || peer_kb=$run_kb; }

pair() {
  local ours=$1 peer=$2 i
  mine=() theirs=() ours_kb=0 peer_kb=0
  timed "$ours"
  timed "$peer"
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2)); then
      peer_run "$peer"
      ours_run "$ours"
    else
      ours_run "$ours"
      peer_run "$peer"
    fi
  done
  ours_s=$(median_of "${mine[@]}")
  peer_s=$(median_of "${theirs[@]}")
}
