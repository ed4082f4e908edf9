# shellcheck shell=bash
# What the benchmarks check of a run (sourced): a figure of a run that failed or did less than
# asked means nothing, so such a run ends the benchmark with 1 and a FAIL line.
#
# bench_fail WORDS...: says so and ends the benchmark.
# size_is FILE BYTES, count_is FILE NUMBER (the number FILE holds, as `wc -c > FILE` writes it):
#   checks, true when the output is whole.
# output_of COMMAND: runs it twice, untimed, for what a check compares: sets out_bytes (the
#   bytes it writes on standard output) and out_last (its last line); ends the benchmark when
#   it fails.
# big_files DIR FILE...: makes the large GIFs in DIR with ../shared/bench/make_big.sh unless
#   every FILE is there.

bench_fail() {
  echo "FAIL: $*" >&2
  exit 1
}
size_is() { [[ $(stat -L -c %s "$1" 2> /dev/null) == "$2" ]]; }
count_is() { [[ -f $1 && $(< "$1") -eq $2 ]]; }

output_of() {
  out_bytes=$(bash -o pipefail -c "$1 | wc -c" 2> /dev/null) || bench_fail "exit status $?: $1"
  out_last=$(bash -o pipefail -c "$1 | tail -n 1" 2> /dev/null) || bench_fail "exit status $?: $1"
}

big_files() {
  local dir=$1 f
  shift
  for f in "$@"; do
    if [[ ! -f $dir/$f ]]; then
      echo "making the large GIFs in $dir with ../shared/bench/make_big.sh" >&2
      sh "$(dirname "${BASH_SOURCE[0]}")/../../shared/bench/make_big.sh" "$dir" > /dev/null
      return
    fi
  done
}
