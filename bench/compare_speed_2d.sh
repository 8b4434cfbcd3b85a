#!/usr/bin/env bash
# Times sinoforge runs of several builds side by side: every round runs each
# case with each build in turn, so the builds share the machine's load.
# Prints per case the median CPU time (perf stat's task-clock) of every build
# and its speed-up over the first, then per build the median cost of one
# evaluation of the default run and, with the Python twin
# (bench/python_twin_2d.py), the twin's cost and the ratio.
#   bench/compare_speed_2d.sh SINOFORGE... 
# Settings, as variables: ROUNDS (default 9), WORK (default a new folder).
# The cases: `sinoforge -r -c 6 -s 1` made with the run's views (0, 90; 0,
# 45, 90, 135; 0, 30, ..., 150), parameters.t `1000 0 0.25 0.01 0.01 0.01
# 0.0025 0.2 7`: e2, e4, e6 with PROJECTOR = EXACT, f4 with the default
# scorer, t4 the tuned search (`1000 0 0.25 0.05 0.05 0.05 0.0025 0.2 7 1`)
# with PROJECTOR = EXACT.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "compare_speed_2d.sh: usage: SINOFORGE..." >&2; exit 2; }
bins=(); for b in "$@"; do bins+=("$(realpath "$b")"); done
ROUNDS=${ROUNDS:-9}
work=${WORK:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
here=$(dirname "$(realpath "$0")")

make_case() {  # NAME VIEWS PROJECTOR PARAMETERS
  local d=$work/$1 v=$2 k
  mkdir -p "$d/gen" "$d/run"
  { printf 'PROJ_NUM = %d\n' "$v"
    for ((k = 0; k < v; k++)); do echo "PROJ_ANGLE = $((180 * k / v))"; done; } >"$d/gen/init.t"
  (cd "$d/gen" && "${bins[0]}" -r -c 6 -s 1 >/dev/null 2>&1)
  cp "$d/gen/init.t" "$d/run/init.t"
  [[ -n $3 ]] && echo "PROJECTOR = $3" >>"$d/run/init.t"
  cp "$d/gen/proj.txt" "$d/run/toReconstruct_filter_o.t"
  echo "$4" >"$d/run/parameters.t"
}
plain="1000 0 0.25 0.01 0.01 0.01 0.0025 0.2 7"
make_case e2 2 EXACT "$plain"
make_case e4 4 EXACT "$plain"
make_case e6 6 EXACT "$plain"
make_case f4 4 "" "$plain"
make_case t4 4 EXACT "1000 0 0.25 0.05 0.05 0.05 0.0025 0.2 7 1"

# One run: prints "case build milliseconds evaluations".
one_run() {
  local c=$1 i=$2 w
  w=$(mktemp -d "$work/run.XXXX"); cp "$work/$c/run/"* "$w/"; mkdir -p "$w/out"
  (cd "$w" && perf stat -x, -e task-clock -o "$w/clock" "${bins[$i]}" >/dev/null 2>"$w/err")
  echo "$c $i $(grep task-clock "$w/clock" | cut -d, -f1)" \
    "$(sed -n 's/.* generations, \([0-9]*\) evaluations .*/\1/p' "$w/err")"
  [[ $c == f4 && ! -e $work/f4/result.txt ]] && cp "$w/out/result.txt" "$work/f4/result.txt"
  rm -rf "$w"
}
: >"$work/times.txt"
for ((r = 0; r < ROUNDS; r++)); do
  for c in e2 e4 e6 f4 t4; do
    for ((i = 0; i < ${#bins[@]}; i++)); do one_run "$c" "$i" >>"$work/times.txt"; done
  done
  (cd "$work/f4/run" && python3 "$here/python_twin_2d.py" init.t toReconstruct_filter_o.t \
    "$work/f4/result.txt" --repeat 300 | sed 's/.*per_evaluation_us=/twin /') >>"$work/times.txt"
done
awk -v n=${#bins[@]} '
  function median(list,   k, m, v, a, i, j, t) {
    m = split(list, v, " "); for (i = 1; i <= m; i++) a[i] = v[i] + 0
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
  $1 == "twin" { twin = twin " " $2; next }
  { ms[$1, $2] = ms[$1, $2] " " $3; if ($1 == "f4") us[$2] = us[$2] " " ($3 * 1000 / $4); cases[$1] = 1 }
  END {
    for (c in cases) {
      line = c; base = median(ms[c, 0])
      for (i = 0; i < n; i++) { m = median(ms[c, i]); line = line sprintf(" %d:%.1fms(%.2fx)", i, m, base / m) }
      print line
    }
    t = median(twin)
    for (i = 0; i < n; i++) { u = median(us[i]); printf "f4 per evaluation %d: %.3f us, twin %.1f us, twin/%d %.1fx\n", i, u, t, i, t / u }
  }' "$work/times.txt" | sort
