#!/usr/bin/env bash
# The tuned search's cost per evaluation (voxelbreed -t) with up to three
# builds side by side on spherecast cases: OLD and NEW on one core each, in
# turn, RUNS times per case, and NEW on THREADS threads. A REFERENCE build
# (the same search as NEW, say main's) runs too: NEW's standard output and
# result must equal its, byte for byte, else the script stops with status 1
# (OLD's search may differ: only its cost is compared).
#
#   bench/compare_tuned_speed_3d.sh OLD NEW [REFERENCE]
#
# The data are spherecast's with one value raised by one, so that no run
# stops early on a perfect fit. The cost is the processor time (user + system, from /usr/bin/time) per
# evaluation, so that a busy machine's waiting does not count; the threaded
# runs give evaluations per wall second. Prints one table row per case:
# medians in microseconds per evaluation and the ratio OLD / NEW.
# Environment: SPHERECAST (default: beside OLD), CASES (side:axes:seed, default
# "50:3:8 50:1:7 128:3:2 128:1:2"), BUDGET (evaluations, default 200000),
# POP (500), RUNS (3), CORE (the core of the one-core runs, 0), THREADS
# (nproc).
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 OLD NEW [REFERENCE]" >&2
  exit 2
fi
old=$(readlink -f "$1")
new=$(readlink -f "$2")
ref=${3:+$(readlink -f "$3")}
spherecast=${SPHERECAST:-$(dirname "$old")/../gen3d/spherecast}
[[ -x $spherecast ]] || spherecast=$(dirname "$old")/spherecast
[[ -x $spherecast ]] || { echo "$0: no spherecast; set SPHERECAST" >&2; exit 2; }
cases=${CASES:-"50:3:8 50:1:7 128:3:2 128:1:2"}
budget=${BUDGET:-200000}
pop=${POP:-500}
runs=${RUNS:-3}
core=${CORE:-0}
threads=${THREADS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME PROGRAM J PIN: appends "cpu_seconds wall_seconds evaluations" to
# NAME.times; the outputs stay in NAME.out and NAME.conf.
run() {
  local name=$1 program=$2 j=$3 pin=$4 prefix=()
  [[ -n $pin ]] && prefix=(taskset -c "$pin")
  /usr/bin/time -f "%U %S %e" -o "$work/time.txt" "${prefix[@]}" "$program" -t -s 2 -p "$pop" \
    -b "$budget" -j "$j" -o "$work/$name.conf" >"$work/$name.out" 2>"$work/$name.err"
  local evaluations
  evaluations=$(sed -n 's/.* iterations, \([0-9]*\) evaluations in .*/\1/p' "$work/$name.err")
  awk -v e="$evaluations" '{print $1 + $2, $3, e}' "$work/time.txt" >>"$work/$name.times"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "budget $budget, population $pop, $runs runs per build and case; NEW -j $threads"
printf '| case | OLD µs/eval | REFERENCE µs/eval | NEW µs/eval | OLD / NEW | REFERENCE / NEW | NEW -j %s evals/s | NEW -j 1 evals/s (cpu) | threads / one |\n' "$threads"
printf '|---|---|---|---|---|---|---|---|---|\n'
for c in $cases; do
  IFS=: read -r side axes seed <<<"$c"
  (cd "$work" && "$spherecast" -s "$seed" -p "$side" -a "$axes" >/dev/null)
  # The first value raised by one: no sphere set fits exactly, so every run
  # goes on to its budget.
  perl -pi -e 's/^(\d+)/$1 + 1/e if $. == 2' "$work/projections.txt"
  rm -f "$work"/*.times
  cd "$work"
  for ((r = 0; r < runs; ++r)); do
    run old "$old" 1 "$core"
    run new "$new" 1 "$core"
    if [[ -n $ref ]]; then
      run ref "$ref" 1 "$core"
      if ! cmp -s new.out ref.out || ! cmp -s new.conf ref.conf; then
        echo "$0: case $c: NEW's output differs from REFERENCE's" >&2
        exit 1
      fi
    fi
    run all "$new" "$threads" ""
    if ! cmp -s all.out new.out || ! cmp -s all.conf new.conf; then
      echo "$0: case $c: NEW -j $threads differs from NEW -j 1" >&2
      exit 1
    fi
  done
  perEval() { awk '$3 > 0 {print 1e6 * $1 / $3}' "$1.times" | median; }
  o=$(perEval old)
  n=$(perEval new)
  m=$( [[ -n $ref ]] && perEval ref || echo 0)
  allRate=$(awk '$2 > 0 {print $3 / $2}' all.times | median)
  oneRate=$(awk '$1 > 0 {print $3 / $1}' new.times | median)
  awk -v c="N=$side, axes $axes, seed $seed" -v o="$o" -v m="$m" -v n="$n" -v a="$allRate" \
    -v one="$oneRate" 'BEGIN {printf "| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.2f |\n",
      c, o, m, n, o / n, m / n, a, one, a / one}'
  cd - >/dev/null
done
