#!/usr/bin/env bash
# Compares voxelbreed's genetic algorithm with its tuned search (-t) at the
# same number of fitness evaluations (-b), over a fixed set of cases and
# seeds, and prints a table of medians and spreads.
#   bench/compare_search.sh BIN_DIR [WORK]
# BIN_DIR holds spherecast and voxelbreed (and truthscore, when built: it
# then adds the voxel Dice and the sphere counts). Settings, as variables:
#   CASES   spherecast seeds of the cases       (default 1 ... 8)
#   SEEDS   voxelbreed seeds per case and method (default 101 102)
#   SIZE    picture size                        (default 50)
#   BUDGET  evaluations per run                 (default 1350000)
#   POP     population size                     (default 500)
#   THREADS -j of each run                      (default 2)
#   JOBS    runs at once                        (default 3)
#   GA      the genetic algorithm's options     (default -1 0.5 -2 0.2 -3 0.3 -4 0.3)
#   TUNED   the tuned search's options          (default -t)
#   CASE_OPTS  spherecast's options beside -s and -p (-a 3: three-axis data)
#   REUSE   when set, runs already made in WORK are scored again, not rerun
# Every run's figures go to WORK/runs.txt, one line each.
set -euo pipefail
bin=$(realpath "$1")
work=${2:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
CASES=${CASES:-"1 2 3 4 5 6 7 8"}
SEEDS=${SEEDS:-"101 102"}
SIZE=${SIZE:-50}
BUDGET=${BUDGET:-1350000}
POP=${POP:-500}
THREADS=${THREADS:-2}
JOBS=${JOBS:-3}
GA=${GA:-"-1 0.5 -2 0.2 -3 0.3 -4 0.3"}
TUNED=${TUNED:-"-t"}
CASE_OPTS=${CASE_OPTS:-}
judge=""
[[ -x $bin/truthscore ]] && judge=$bin/truthscore

# One case: its projections, its truth and their mass (the sum of all
# projection values, the fitness of an empty result).
for c in $CASES; do
  d=$work/case$c; mkdir -p "$d"
  (cd "$d" && "$bin/spherecast" -s "$c" -p "$SIZE" $CASE_OPTS >/dev/null)
  tr -s ' \n' '\n' <"$d/projections.txt" |
    awk 'NR == 1 { n = $1; next } NR - 1 <= 3 * n * n { s += $1 } END { print s }' >"$d/mass"
done

# One run: method, case, seed. Prints "method case seed fitness mass spheres
# seconds evaluations [dice_best truth_visible result_pruned]".
one_run() {
  local method=$1 c=$2 s=$3 d opts
  d=$work/case$c/$method-$s; mkdir -p "$d"
  opts=$([[ $method == ga ]] && echo "$GA" || echo "$TUNED")
  if [[ -z ${REUSE:-} || ! -s $d/seconds ]]; then
    local t0 t1
    t0=$(date +%s.%N)
    (cd "$d" && "$bin/voxelbreed" -i ../projections.txt -s "$s" -p "$POP" -m 100000000 \
       -b "$BUDGET" -j "$THREADS" $opts >out.txt 2>err.txt)
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc >"$d/seconds"
  fi
  local fit mass spheres evals extra=""
  fit=$(tail -1 "$d/out.txt" | awk '{ print $(NF - 1) }')
  mass=$(cat "$work/case$c/mass")
  spheres=$(head -1 "$d/result_conf.txt")
  # The evaluations made, from the run's summary line on standard error.
  evals=$(sed -n 's/.* iterations, \([0-9]*\) evaluations .*/\1/p' "$d/err.txt")
  if [[ -n $judge ]]; then
    "$judge" 3d "$work/case$c/Rudavi_conf.txt" "$d/result_conf.txt" \
      "$work/case$c/projections.txt" >"$d/score.txt" 2>/dev/null || true
    extra=$(tr ' ' '\n' <"$d/score.txt" | awk -F= '$1 == "dice_best" { d = $2 } $1 == "count_truth_visible" { t = $2 }
                     $1 == "count_result_pruned" { r = $2 }
                     END { print d, t, r }')
  fi
  echo "$method $c $s $fit $mass $spheres $(cat "$d/seconds") ${evals:-0} $extra"
}
export -f one_run
export bin work POP BUDGET THREADS GA TUNED judge REUSE

# The two methods' runs alternate, so that both meet the same load.
for c in $CASES; do for s in $SEEDS; do for m in ga tuned; do echo "$m $c $s"; done; done; done |
  xargs -P "$JOBS" -n 3 bash -c 'one_run "$0" "$1" "$2"' >"$work/runs.txt"
sort -k1,1 -k2n -k3n -o "$work/runs.txt" "$work/runs.txt"

echo "cases: $CASES; seeds: $SEEDS; N = $SIZE; $BUDGET evaluations per run; -p $POP -j $THREADS;" \
  "$JOBS runs at once; spherecast ${CASE_OPTS:-(z-only data)}"
[[ -n ${REUSE:-} && -s $work/load ]] || uptime | sed 's/.*load average: //' >"$work/load"
echo "load after the runs (1, 5, 15 min): $(cat "$work/load")"
# Per method: median, lowest and highest of the fitness in % of the mass,
# of the wall time, of the result's spheres, of the Dice; and the cases
# whose pruned sphere count is within 2 of the truth's visible ones.
awk -v judged="${judge:+1}" '
function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sortn(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
function stat(a, n, fmt) { sortn(a, n); return sprintf(fmt " (" fmt " to " fmt ")", med(a, n), a[1], a[n]) }
{ m = $1; k = ++n[m]; f[m, k] = 100 * $4 / $5; sp[m, k] = $6; t[m, k] = $7; ev[m, k] = $8
  if (judged) { di[m, k] = $9; if ($11 - $10 <= 2 && $10 - $11 <= 2) near[m]++ } }
END {
  printf "| method | fitness / mass, median (range) | evaluations | result spheres | wall s per run |%s\n", judged ? " Dice (mirror-aware) | pruned spheres within 2 of the visible truth |" : ""
  printf "|---|---|---|---|---|%s\n", judged ? "---|---|" : ""
  for (m in n) {
    for (k = 1; k <= n[m]; k++) { a[k] = f[m, k]; b[k] = sp[m, k]; c[k] = t[m, k]; d[k] = di[m, k]; e[k] = ev[m, k] }
    printf "| %s | %s | %s | %s | %s |", m == "ga" ? "genetic algorithm" : "tuned (-t)", stat(a, n[m], "%.3f %%"), stat(e, n[m], "%d"), stat(b, n[m], "%d"), stat(c, n[m], "%.1f")
    if (judged) printf " %s | %d of %d |", stat(d, n[m], "%.4f"), near[m], n[m]
    printf "\n"
  }
}' "$work/runs.txt"
# Per case: the median fitness of each method and their ratio.
echo
echo "| case | GA median fitness | tuned median fitness | ratio |"
echo "|---|---|---|---|"
awk '{ v[$1, $2] = v[$1, $2] " " $4; cases[$2] = 1 }
function median(s,   a, n, i, j, t) { n = split(s, a, " "); for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] + 0 > t + 0; j--) a[j + 1] = a[j]; a[j + 1] = t } return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
END { for (c in cases) { g = median(v["ga", c]); u = median(v["tuned", c]); printf "| %s | %g | %g | %s |\n", c, g, u, (u > 0 ? sprintf("%.1f", g / u) : "inf") } }' \
  "$work/runs.txt" | sort -t'|' -k2n
