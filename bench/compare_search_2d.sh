#!/usr/bin/env bash
# Compares sinoforge's plain reconstruction with its tuned search (a tenth
# value 1 in parameters.t) at the same number of generations, on fixed
# noise-free cases and seeds, judges every result with `truthscore 2d` and
# prints a markdown table.
#   bench/compare_search_2d.sh BIN_DIR [WORK]
# BIN_DIR holds sinoforge and truthscore (or is a build tree, with them in
# recon2d/ and judge/). Settings, as variables:
#   CASES      generator seeds of the cases (sinoforge -r -c 6 -s C)  (default 1 2 3 4 5)
#   SEED       the runs' seed (ninth value), the same for both searches (default 101:
#              a seed equal to a case's would start the run from that case's pipe)
#   GENERATIONS  max_iter of every run                                (default 3000)
#   PROBS      p_cross p_count p_move p_size                          (default 0.25 0.05 0.05 0.05)
#   PROJECTOR  the runs' scorer: EXACT (the truth scores 0) or FAST   (default EXACT)
#   JOBS       runs at once                                           (default 4)
# The case's projections are always the exact ones the generator makes
# (four views at 0, 45, 90 and 135 degrees, no noise, picture of 100).
# Every run has its own folder WORK/caseC/{driver,tuned}; WORK/runs.txt
# holds one line per run.
set -euo pipefail
bin=$(realpath "$1")
work=${2:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
CASES=${CASES:-"1 2 3 4 5"}
SEED=${SEED:-101}
GENERATIONS=${GENERATIONS:-3000}
PROBS=${PROBS:-"0.25 0.05 0.05 0.05"}
PROJECTOR=${PROJECTOR:-EXACT}
JOBS=${JOBS:-4}
find_program() {
  local name=$1 sub=$2
  if [[ -x $bin/$name ]]; then echo "$bin/$name"; else echo "$bin/$sub/$name"; fi
}
sinoforge=$(find_program sinoforge recon2d)
truthscore=$(find_program truthscore judge)
for p in "$sinoforge" "$truthscore"; do
  [[ -x $p ]] || { echo "compare_search_2d.sh: no program '$p'" >&2; exit 1; }
done

settings() {
  printf 'PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\n'
  [[ -n ${1:-} ]] && printf 'PROJECTOR = %s\n' "$1"
  return 0
}

# One case: the generator's configuration (origin.txt) and projections.
for c in $CASES; do
  d=$work/case$c; rm -rf "$d"; mkdir -p "$d/gen"
  settings >"$d/gen/init.t"
  if ! "$sinoforge" -r -c 6 -s "$c" -w "$d/gen" >/dev/null 2>"$d/gen/err.txt"; then
    echo "compare_search_2d.sh: case $c could not be made: $(cat "$d/gen/err.txt")" >&2
    exit 1
  fi
done

# One run: search (driver or tuned), case. Prints "search case best
# truth dice wall_radius_error bore_radius_error inclusions seconds
# evaluations".
one_run() {
  local search=$1 c=$2 d
  d=$work/case$c/$search; rm -rf "$d"; mkdir -p "$d/out"
  settings "$PROJECTOR" >"$d/init.t"
  cp "$work/case$c/gen/proj.txt" "$d/toReconstruct_filter_o.t"
  echo "$GENERATIONS 0 $PROBS 0.0025 0.2 $SEED $([[ $search == tuned ]] && echo 1 || echo 0)" \
    >"$d/parameters.t"
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$d" && "$sinoforge" >out.txt 2>err.txt)
  t1=$(date +%s.%N)
  local best evals
  best=$(sed -n 's/^best value: //p' "$d/out.txt")
  # The evaluations made, from the run's summary line on standard error.
  evals=$(sed -n 's/.* generations, \([0-9]*\) evaluations .*/\1/p' "$d/err.txt")
  "$truthscore" 2d "$work/case$c/gen/origin.txt" "$d/out/result.txt" "$d/init.t" >"$d/score.txt"
  tr ' ' '\n' <"$d/score.txt" | awk -F= -v s="$search" -v c="$c" -v b="$best" \
    -v t="$(echo "$t1 - $t0" | bc)" -v e="$evals" '
    { v[$1] = $2 }
    END { print s, c, b, v["fitness_truth"], v["dice"], v["wall_radius_error"],
                v["bore_radius_error"], v["count_result"] "/" v["count_truth"], t, e }'
}
export -f one_run settings
export work sinoforge truthscore SEED GENERATIONS PROBS PROJECTOR

# The two searches alternate, so that both meet the same load.
for c in $CASES; do for s in driver tuned; do echo "$s $c"; done; done |
  xargs -P "$JOBS" -n 2 bash -c 'one_run "$0" "$1"' >"$work/runs.txt"
sort -k2n -k1,1 -o "$work/runs.txt" "$work/runs.txt"

echo "cases: sinoforge -r -c 6 -s {${CASES// /,}}; seed $SEED; $GENERATIONS generations;" \
  "p_cross p_count p_move p_size = $PROBS; PROJECTOR = $PROJECTOR; $JOBS runs at once"
echo "load after the runs (1, 5, 15 min): $(uptime | sed 's/.*load average: //')"
echo
# "Within 1 %": best <= 1.01 x the truth's score (the truth scores 0 with
# EXACT, so there it means exactly 0), compared on the printed values.
awk '
{ s = $1; c = $2; best[s, c] = $3; truth[c] = $4; dice[s, c] = $5; wall[s, c] = $6
  bore[s, c] = $7; count[s, c] = $8; secs[s, c] = $9; evals[s, c] = $10; cases[c] = 1
  if ($3 + 0 <= 1.01 * $4 + 1e-9) reach[s]++
  if ($6 + 0 < 0.3 && $7 + 0 < 0.3) pipe[s]++
  n[s]++ }
END {
  print "| case | search | best value | truth'"'"'s value | Dice | wall radius error | bore radius error | inclusions / truth | evaluations | seconds |"
  print "|---|---|---|---|---|---|---|---|---|---|"
  for (c = 1; c <= 1000; c++) {
    if (!(c in cases)) continue
    for (k = 1; k <= 2; k++) {
      s = k == 1 ? "driver" : "tuned"
      if (!((s, c) in best)) continue
      printf "| %d | %s | %g | %g | %.3f | %.3f | %.3f | %s | %d | %.1f |\n", c, s, best[s, c],
             truth[c], dice[s, c], wall[s, c], bore[s, c], count[s, c], evals[s, c], secs[s, c]
    }
  }
  print ""
  printf "wall and bore radius errors below 0.3 px: driver %d of %d, tuned %d of %d\n",
         pipe["driver"], n["driver"], pipe["tuned"], n["tuned"]
  printf "driver reaches truth'"'"'s score within 1 %%: %d of %d\n", reach["driver"], n["driver"]
  printf "reaches truth'"'"'s score within 1 %%: %d of %d\n", reach["tuned"], n["tuned"]
}' "$work/runs.txt"
