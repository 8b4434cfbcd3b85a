#!/usr/bin/env bash
# Measures the tuned 3D search (voxelbreed -t, default settings) on cases
# made for the measurement, never the cases it was tuned with, and prints
# one table row per set and method: median fitness in % of the projection
# mass, median Dice (truthscore's dice_best, mirror-aware), how many runs
# end with fitness 0, how many have a pruned sphere count within 1 of the
# truth's visible spheres, median wall seconds.
#   bench/measure_3d.sh BUILD_DIR [WORK]
# BUILD_DIR is a build tree (voxelbreed, spherecast, truthscore and
# bench/sphere_case_maker). Settings, as variables:
#   SETS     which sets (default: many20 many40 spherecast noise1 noise3 n128)
#     many20     20 spheres, radii 3 ... 8, three-axis, N = 50
#     many40     40 spheres, radii 3 ... 8, three-axis, N = 50 (also the GA)
#     spherecast spherecast -s C -a 3 cases, N = 50 (also OTHER's tuned search)
#     noise1/3   spherecast -s C truths, three-axis, Gaussian noise of
#                deviation 1 / 3 on every projection value
#     n128       10 + C % 11 spheres, radii 3 ... 8, three-axis, N = 128
#     zonly      spherecast -s C cases, z-only, N = 50, ZONLY_BUDGET
#                evaluations (also OTHER's tuned search)
#   CASES    case seeds (default 1001 ... 1008: seeds the searches never saw)
#   SEEDS    voxelbreed seeds (default 101 102)
#   BUDGET   evaluations per run (default 1350000), N128_BUDGET for n128,
#            ZONLY_BUDGET for zonly (default 300000)
#   POP THREADS JOBS  -p, -j of each run, runs at once (500, 2, 4)
#   GA       the genetic algorithm's options (default -1 0.5 -2 0.2 -3 0.3 -4 0.3)
#   METHODS  the methods of every set, instead of the ones above (tuned,
#            and ga for many40, other for spherecast and zonly)
#   OTHER    a second build tree whose tuned search runs the spherecast set
#            beside this one's (the time and exactness before a change)
# Runs go to WORK/runs.txt, one line each: set method case seed fitness
# mass spheres seconds evaluations dice visible_truth pruned_result.
set -euo pipefail
build=$(realpath "$1")
work=${2:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
SETS=${SETS:-"many20 many40 spherecast noise1 noise3 n128"}
CASES=${CASES:-"1001 1002 1003 1004 1005 1006 1007 1008"}
SEEDS=${SEEDS:-"101 102"}
BUDGET=${BUDGET:-1350000}
N128_BUDGET=${N128_BUDGET:-$BUDGET}
ZONLY_BUDGET=${ZONLY_BUDGET:-300000}
POP=${POP:-500}
THREADS=${THREADS:-2}
JOBS=${JOBS:-4}
GA=${GA:-"-1 0.5 -2 0.2 -3 0.3 -4 0.3"}
OTHER=${OTHER:-}
[[ -n $OTHER ]] && OTHER=$(realpath "$OTHER")
maker=$build/bench/sphere_case_maker

# One case of a set in WORK/SET/caseC: its truth, projections and mass.
make_case() {
  local set=$1 c=$2 d=$work/$1/case$2
  mkdir -p "$d"
  case $set in
    many20) (cd "$d" && "$maker" 50 20 3 8 "$c" 3 0) ;;
    many40) (cd "$d" && "$maker" 50 40 3 8 "$c" 3 0) ;;
    spherecast) (cd "$d" && "$build/gen3d/spherecast" -s "$c" -p 50 -a 3 >/dev/null) ;;
    noise1 | noise3)
      (cd "$d" && "$build/gen3d/spherecast" -s "$c" -p 50 -a 3 >/dev/null &&
        mv Rudavi_conf.txt truth.txt && "$maker" 50 0 0 0 "$c" 3 "${set#noise}" truth.txt) ;;
    n128) (cd "$d" && "$maker" 128 $((10 + c % 11)) 3 8 "$c" 3 0) ;;
    zonly) (cd "$d" && "$build/gen3d/spherecast" -s "$c" -p 50 >/dev/null) ;;
  esac
  tr -s ' \n' '\n' <"$d/projections.txt" |
    awk 'NR == 1 { n = $1; next } NR - 1 <= 3 * n * n { s += $1 } END { print s }' >"$d/mass"
}

# One run: set, method (tuned, ga, other), case, seed.
one_run() {
  local set=$1 method=$2 c=$3 s=$4 d bin=$build opts="-t" budget=$BUDGET
  d=$work/$set/case$c/$method-$s; mkdir -p "$d"
  [[ $method == ga ]] && opts=$GA
  [[ $method == other ]] && bin=$OTHER
  [[ $set == n128 ]] && budget=$N128_BUDGET
  [[ $set == zonly ]] && budget=$ZONLY_BUDGET
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$d" && "$bin/recon3d/voxelbreed" -i ../projections.txt -s "$s" -p "$POP" -m 100000000 \
     -b "$budget" -j "$THREADS" $opts >out.txt 2>err.txt) || true
  t1=$(date +%s.%N)
  local fit evals
  fit=$(tail -1 "$d/out.txt" | awk '{ print $(NF - 1) }')
  evals=$(sed -n 's/.* iterations, \([0-9]*\) evaluations .*/\1/p' "$d/err.txt")
  "$build/judge/truthscore" 3d "$work/$set/case$c/Rudavi_conf.txt" "$d/result_conf.txt" \
    "$work/$set/case$c/projections.txt" >"$d/score.txt" 2>/dev/null || true
  echo "$set $method $c $s $fit $(cat "$work/$set/case$c/mass") $(head -1 "$d/result_conf.txt")" \
    "$(echo "$t1 - $t0" | bc) ${evals:-0}" \
    "$(tr ' ' '\n' <"$d/score.txt" | awk -F= '$1 == "dice_best" { d = $2 }
        $1 == "count_truth_visible" { t = $2 } $1 == "count_result_pruned" { r = $2 }
        END { print d, t, r }')"
}
export -f one_run
export build work POP BUDGET N128_BUDGET ZONLY_BUDGET THREADS GA OTHER

for set in $SETS; do for c in $CASES; do make_case "$set" "$c"; done; done
for set in $SETS; do
  methods="tuned"
  [[ $set == many40 ]] && methods="tuned ga"
  [[ ($set == spherecast || $set == zonly) && -n $OTHER ]] && methods="tuned other"
  [[ -n ${METHODS:-} ]] && methods=$METHODS
  for c in $CASES; do for s in $SEEDS; do for m in $methods; do echo "$set $m $c $s"; done; done; done
done | xargs -P "$JOBS" -n 4 bash -c 'one_run "$0" "$1" "$2" "$3"' >"$work/runs.txt"
sort -k1,1 -k2,2 -k3n -k4n -o "$work/runs.txt" "$work/runs.txt"

echo "sets: $SETS; cases: $CASES; seeds: $SEEDS; $BUDGET evaluations per run" \
  "(n128: $N128_BUDGET, zonly: $ZONLY_BUDGET); -p $POP -j $THREADS; $JOBS runs at once"
echo "load after the runs (1, 5, 15 min): $(uptime | sed 's/.*load average: //')"
echo
echo "| set | method | runs | fitness / mass, median (range) | Dice, median (lowest) | fitness 0 | pruned count within 1 of the visible truth | result spheres, median | wall s, median |"
echo "|---|---|---|---|---|---|---|---|---|"
awk '
function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sortn(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
{ g = $1 " " $2; if (!(g in n)) order[++groups] = g; k = ++n[g]
  f[g, k] = 100 * $5 / $6; di[g, k] = $10; sp[g, k] = $7; t[g, k] = $8
  if ($5 == 0) exact[g]++
  if ($12 - $11 <= 1 && $11 - $12 <= 1) near[g]++ }
END {
  for (q = 1; q <= groups; q++) { g = order[q]; split(g, name, " ")
    for (k = 1; k <= n[g]; k++) { a[k] = f[g, k]; b[k] = di[g, k]; c[k] = sp[g, k]; e[k] = t[g, k] }
    fm = med(a, n[g]); lo = a[1]; hi = a[n[g]]; dm = med(b, n[g]); dl = b[1]
    printf "| %s | %s | %d | %.3f %% (%.3f to %.3f) | %.4f (%.4f) | %d | %d | %s | %.1f |\n",
      name[1], name[2], n[g], fm, lo, hi, dm, dl, exact[g] + 0, near[g] + 0, med(c, n[g]), med(e, n[g]) }
}' "$work/runs.txt"
