#!/usr/bin/env bash
# The benchmarks' harness (bench/pairs.sh, bench/checks.sh): a timed command that fails, or
# does less than asked, ends the benchmark with 1 and a FAIL line instead of giving a figure;
# whole runs give one. Small commands only; every bench script must parse.
# Usage: bench_harness.sh SOURCE_DIR.  Exit 77 (skipped) without bc or /usr/bin/time.
set -u
source_dir=$(realpath "${1:?usage: bench_harness.sh SOURCE_DIR}")
command -v bc > /dev/null && [[ -x /usr/bin/time ]] || { echo "SKIP: no bc or /usr/bin/time"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# case WANT-STATUS WANT-WORDS CODE: runs CODE after sourcing the harness, in a shell of its own.
case_of() {
  local want=$1 words=$2 code=$3 status=0
  PAIRS=5 bash -c "source '$source_dir/bench/pairs.sh'; $code" > out.txt 2> err.txt || status=$?
  if ((status != want)) || { [[ -n $words ]] && ! grep -qF -- "$words" err.txt out.txt; }; then
    echo "FAIL: $code: exit status $status (want $want), output: $(cat out.txt err.txt)"
    failures=$((failures + 1))
  fi
}

case_of 0 "" 'pair "true" "true"'
case_of 1 "FAIL: exit status 2, no figure: exit 2" 'pair "exit 2" "true"'
case_of 1 "FAIL: exit status 3, no figure: exit 3" 'pair "true" "exit 3"'
case_of 1 "FAIL: exit status 1" 'pair "false | cat" "true"'  # any part of a pipeline
case_of 1 "less than asked (size_is o 4 does not hold)" 'pair "printf abc > o" "true" "size_is o 4"'
case_of 0 "" 'pair "printf abcd > o" "printf ab > p" "size_is o 4" "size_is p 2"'
case_of 1 "less than asked (count_is n 4" 'pair "true" "printf abc | wc -c > n" "" "count_is n 4"'
case_of 0 "" 'pair "printf abc | wc -c > n" "true" "count_is n 3"'
# A run that writes too little after four whole ones: the command counts its runs in k.
echo 'echo $(($(< k) + 1)) > k; if (($(< k) > 4)); then : > o; else printf x > o; fi' > later.sh
case_of 1 "less than asked (size_is o 1 does not hold), no figure: bash later.sh" \
  'echo 0 > k; pair "bash later.sh" "true" "size_is o 1"'
case_of 0 "2 last" 'output_of "printf \"a\\\\nlast\\\\n\""; echo "$((out_bytes - 5)) $out_last"'
case_of 1 "FAIL: exit status 3: exit 3" 'output_of "exit 3"'

for script in "$source_dir"/bench/*.sh; do
  bash -n "$script" || { echo "FAIL: $script does not parse"; failures=$((failures + 1)); }
done
((failures == 0)) && echo "the benchmark harness fails failed runs"
((failures == 0))
