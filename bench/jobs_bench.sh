#!/usr/bin/env bash
# Times `quessa --check --jobs 4` of the real files copied 30 times (9,180 files, in a temporary
# folder) against `--jobs 1` (goal: at least 3 times faster, on a machine of 4 cores or more;
# the core count is printed with the figure, and with fewer the goal is not judged), and
# `--jobs 1` against one `gifsicle --info` process per file (goal: at most 0.02 of its time),
# as bench/pairs.sh times them: interleaved, the median of PAIRS pairs (default 5). Exit 1
# when a judged goal is missed, or when a run fails or gives other findings than the first.
# usage: bench/jobs_bench.sh [QUESSA [SHARED]]   (defaults: build/inspector/quessa, ../shared)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
quessa=$(realpath "${1:-build/inspector/quessa}")
[[ -f $quessa && -x $quessa ]] || { echo "not a program: $quessa (build first, or name quessa)" >&2; exit 1; }
shared=${2:-$here/../shared}
[[ -d $shared/corpus/real ]] || { echo "no $shared/corpus/real" >&2; exit 1; }
command -v gifsicle > /dev/null || { echo "gifsicle (Debian's gifsicle) is needed" >&2; exit 1; }
# shellcheck source=bench/pairs.sh
source "$(dirname "$0")/pairs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for i in $(seq -w 30); do
  mkdir "c$i"
  cp "$shared"/corpus/real/*.gif "c$i/"
done
find c* -name '*.gif' -print0 | sort -z > list
files=$(tr -cd '\0' < list | wc -c)
((files == 30 * $(ls "$shared"/corpus/real/*.gif | wc -l))) || bench_fail "$files files copied"
cores=$(nproc)

# --check exits 1 when a file holds an error, as some of these do; 2 (unreadable) is a failure.
check() { echo "$T $quessa --check --jobs $1 --files-from list -0 > findings$1.txt || [ \$? = 1 ]"; }
status=0
"$quessa" --check --files-from list -0 > findings.ref || status=$?
((status == 1)) || bench_fail "exit status $status: quessa --check of the copies"
grep -q ': error: ' findings.ref || bench_fail "quessa --check finds no error in the corpus"
xargs -0 -n 1 gifsicle --info < list > info.ref 2>&1 || true
[[ $(grep -c '^\* ' info.ref) -gt $((files / 2)) ]] || bench_fail "gifsicle --info lists few files"

printf 'medians of %s interleaved pairs, %s files, %s cores\n' "$pairs" "$files" "$cores"
result=0
pair "$(check 4)" "$(check 1)" "cmp -s findings4.txt findings.ref" "cmp -s findings1.txt findings.ref"
speedup=$(echo "$peer_s / ($ours_s + 0.000001)" | bc -l)
verdict=ok
if ((cores < 4)); then
  verdict="not judged: $cores cores"
elif (($(echo "$speedup < 3" | bc -l))); then
  verdict="under the goal"
  result=1
fi
printf '%-28s %9.3f s  --jobs 1 %9.3f s  %6.2f x faster  peak %d KiB   %s\n' "--check --jobs 4" \
  "$ours_s" "$peer_s" "$speedup" "$ours_kb" "$verdict"

pair "$(check 1)" "xargs -0 -n 1 gifsicle --info < list > info.txt 2>&1 || [ \$? = 123 ]" \
  "cmp -s findings1.txt findings.ref" "cmp -s info.txt info.ref"
ratio=$(echo "$ours_s / ($peer_s + 0.000001)" | bc -l)
verdict=ok
if (($(echo "$ratio > 0.02" | bc -l))); then
  verdict="over the goal"
  result=1
fi
printf '%-28s %9.3f s  gifsicle %9.3f s  %6.4f x          peak %d KiB   %s\n' "--check --jobs 1" \
  "$ours_s" "$peer_s" "$ratio" "$ours_kb" "$verdict"
exit $result
