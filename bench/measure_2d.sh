#!/usr/bin/env bash
# Measures sinoforge's two searches (the plain driver and the tuned search,
# a tenth value 1 in parameters.t) with the default conf.txt (no conf.txt:
# the driver's plan) on pipes made for the measurement, and scikit-image's
# algebraic reconstruction with a threshold (bench/peer_baseline_2d.py) on
# the same projections. Prints one table row per pipe (inclusions), noise,
# views and method: how often the inclusion count is right, median Dice,
# median inclusions found.
#   bench/measure_2d.sh BIN_DIR [WORK]
# BIN_DIR is a build tree (recon2d/sinoforge, judge/truthscore). Settings,
# as variables:
#   PIPES   inclusions per pipe            (default 0 2 7)
#   NOISES  NOISE_PERC of the cases        (default 0 5 15; 0: noise-free)
#   VIEWS   view counts, spread over 180 degrees (default 4)
#   CASES   generator seeds                (default 2001 ... 2008)
#   SEEDS   run seeds (ninth value)        (default 101 102)
#   GENERATIONS  max_iter                  (default 1000)
#   METHODS driver tuned sart              (default all three; sart runs once per case)
#   JOBS    runs at once                   (default 4)
# The runs score with PROJECTOR = EXACT, so that the truth of a noise-free
# case scores 0. Runs go to WORK/runs.txt: pipe noise views method case
# seed dice found truth.
set -euo pipefail
bin=$(realpath "$1")
work=${2:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
PIPES=${PIPES:-"0 2 7"}
NOISES=${NOISES:-"0 5 15"}
VIEWS=${VIEWS:-4}
CASES=${CASES:-"2001 2002 2003 2004 2005 2006 2007 2008"}
SEEDS=${SEEDS:-"101 102"}
GENERATIONS=${GENERATIONS:-1000}
METHODS=${METHODS:-"driver tuned sart"}
JOBS=${JOBS:-4}
here=$(dirname "$(realpath "$0")")

# init.t for V views over 180 degrees, noise N (0: none), a projector.
settings() {
  local v=$1 noise=$2 projector=${3:-} k
  printf 'PROJ_NUM = %d\n' "$v"
  for ((k = 0; k < v; k++)); do printf 'PROJ_ANGLE = %s\n' "$(echo "scale=4; 180 * $k / $v" | bc)"; done
  [[ $noise != 0 ]] && printf 'NOISE_PERC = %s\n' "$noise"
  [[ -n $projector ]] && printf 'PROJECTOR = %s\n' "$projector"
  return 0
}
angles() { local v=$1 k; for ((k = 0; k < v; k++)); do echo "scale=4; 180 * $k / $v" | bc; done; }

for p in $PIPES; do for noise in $NOISES; do for v in $VIEWS; do for c in $CASES; do
  d=$work/p$p-n$noise-v$v/case$c; rm -rf "$d"; mkdir -p "$d/gen"
  settings "$v" "$noise" >"$d/gen/init.t"
  "$bin/recon2d/sinoforge" -r -c $((p + 2)) -s "$c" -w "$d/gen" >/dev/null 2>"$d/gen/err.txt" ||
    { echo "measure_2d.sh: case $d could not be made: $(cat "$d/gen/err.txt")" >&2; exit 1; }
done; done; done; done

one_run() {
  local p=$1 noise=$2 v=$3 method=$4 c=$5 s=$6 base d
  base=$work/p$p-n$noise-v$v/case$c; d=$base/$method-$s; rm -rf "$d"; mkdir -p "$d/out"
  if [[ $method == sart ]]; then
    read -r dice found truth < <(/usr/bin/python3 "$here/peer_baseline_2d.py" "$base/gen/origin.txt" \
      "$base/gen/proj.txt" $(angles "$v") | sed 's/[a-z_]*=//g')
  else
    settings "$v" 0 EXACT >"$d/init.t"
    cp "$base/gen/proj.txt" "$d/toReconstruct_filter_o.t"
    echo "$GENERATIONS 0 0.25 0.05 0.05 0.05 0.0025 0.2 $s $([[ $method == tuned ]] && echo 1 || echo 0)" \
      >"$d/parameters.t"
    (cd "$d" && "$bin/recon2d/sinoforge" >out.txt 2>err.txt) || true
    "$bin/judge/truthscore" 2d "$base/gen/origin.txt" "$d/out/result.txt" "$d/init.t" >"$d/score.txt" || true
    read -r dice found truth < <(tr ' ' '\n' <"$d/score.txt" | awk -F= '{ v[$1] = $2 }
      END { print v["dice"], v["count_result"], v["count_truth"] }')
  fi
  echo "$p $noise $v $method $c $s $dice $found $truth"
}
export -f one_run settings angles
export bin work GENERATIONS here

for p in $PIPES; do for noise in $NOISES; do for v in $VIEWS; do for c in $CASES; do
  for m in $METHODS; do
    if [[ $m == sart ]]; then echo "$p $noise $v $m $c 0"; else for s in $SEEDS; do echo "$p $noise $v $m $c $s"; done; fi
  done
done; done; done; done | xargs -P "$JOBS" -n 6 bash -c 'one_run "$0" "$1" "$2" "$3" "$4" "$5"' >"$work/runs.txt"
sort -k1n -k2n -k3n -k4,4 -k5n -k6n -o "$work/runs.txt" "$work/runs.txt"

echo "pipes: $PIPES inclusions; noise: $NOISES %; views: $VIEWS; cases: $CASES; seeds: $SEEDS;" \
  "$GENERATIONS generations; load after the runs: $(uptime | sed 's/.*load average: //')"
echo
echo "| inclusions | noise % | views | method | runs | count right | Dice, median (lowest) | inclusions found, median (range) |"
echo "|---|---|---|---|---|---|---|---|"
awk '
function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sortn(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
{ g = $1 " " $2 " " $3 " " $4; if (!(g in n)) order[++groups] = g; k = ++n[g]
  di[g, k] = $7; fo[g, k] = $8; if ($8 == $9) right[g]++ }
END {
  for (q = 1; q <= groups; q++) { g = order[q]; split(g, f, " ")
    for (k = 1; k <= n[g]; k++) { a[k] = di[g, k]; b[k] = fo[g, k] }
    dm = med(a, n[g]); dl = a[1]; fm = med(b, n[g])
    printf "| %s | %s | %s | %s | %d | %d of %d | %.4f (%.4f) | %s (%s to %s) |\n", f[1], f[2], f[3], f[4], n[g], right[g] + 0, n[g], dm, dl, fm, b[1], b[n[g]] }
}' "$work/runs.txt"
