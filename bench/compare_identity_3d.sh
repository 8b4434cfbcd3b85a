#!/usr/bin/env bash
# Checks that two builds of voxelbreed give byte for byte the same seeded
# runs, over many seeds, both kinds of projections and one thread or many.
#   bench/compare_identity_3d.sh OLD_VOXELBREED NEW_VOXELBREED [SEEDS]
# SEEDS (default 40) is how many seeds, 1 ... SEEDS. Each seed makes three
# or four cases; the projections of a case are made once, by OLD's
# spherecast, and every run of the case reads a copy of them:
#   zd  spherecast with its defaults (N = 50, z only), the clock fixed
#   zs  spherecast -s K -p N, z only, N from a few sizes around word ends
#   3a  spherecast -a 3 -s K -p N, three-axis
#   big (every tenth seed) N = 128, z only or three-axis, fewer iterations
# Each case runs voxelbreed with an operator mix (all four operators on,
# in one of four mixes), a population of 50 ... 1000 (1 or 2 for a few
# seeds) and about UNITS / population iterations; some runs also write the
# convergence log (-l), some stop at an evaluation budget (-b), some run the
# tuned search (-t), some seed from the fixed clock instead of -s.
# Every case runs four times: OLD and NEW, each with -j 1 and -j THREADS.
# Compared, byte for byte: standard output, exit status, result_conf.txt and
# every other file left in the run's folder, and standard error without the
# end-of-run summary line (it holds the elapsed time); the log's seconds
# column is set aside too. Pairs: NEW -j 1 with OLD -j 1, NEW -j THREADS
# with OLD -j THREADS, and NEW -j THREADS with NEW -j 1.
# Settings, as variables:
#   SPHERECAST  the spherecast that makes the data (default: beside
#               OLD_VOXELBREED, else in its ../gen3d/)
#   JOBS        runs at once (default: the processors)
#   THREADS     -j of the threaded runs (default 15)
#   UNITS       population times iterations of a case (default 60000)
#   WORK        the folder of the runs (default: a new temporary one,
#               removed when all runs are identical); WORK/times holds
#               the seconds each run took
#   TUNED       "all": every case runs the tuned search (-t); otherwise
#               only the few named above
#   IGNORE_EVALUATIONS  when set, the log's evaluations column is set aside
#               too and no run stops at a budget (for a NEW build that counts
#               evaluations differently on purpose)
# Prints one line per pair that differs and a last line "N runs, all
# identical" or "K of N differ", N counting the runs of NEW. Status 0 only
# when all are identical; 1 when some differ; 2 when a case cannot be made or
# an OLD run does not end with status 0 and a result file (nothing to
# compare then).
set -euo pipefail
if [[ $# -lt 2 ]]; then
  echo "usage: $0 OLD_VOXELBREED NEW_VOXELBREED [SEEDS]" >&2
  exit 2
fi
old=$(realpath "$1"); new=$(realpath "$2")
seeds=${3:-40}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/set_aside_additions.sh"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
threads=${THREADS:-15}
units=${UNITS:-60000}
spherecast=${SPHERECAST:-}
if [[ -z $spherecast ]]; then
  for candidate in "$(dirname "$old")/spherecast" "$(dirname "$old")/../gen3d/spherecast"; do
    if [[ -x $candidate ]]; then spherecast=$candidate; break; fi
  done
fi
if [[ -z $spherecast || ! -x $spherecast ]]; then
  echo "compare_identity_3d: no spherecast beside $old; set SPHERECAST" >&2
  exit 2
fi
spherecast=$(realpath "$spherecast")
for program in "$old" "$new"; do
  [[ -x $program ]] || { echo "compare_identity_3d: $program is no program" >&2; exit 2; }
done
made_work=false
if [[ -z ${WORK:-} ]]; then WORK=$(mktemp -d); made_work=true; fi
mkdir -p "$WORK"; work=$(realpath "$WORK")
cc -O2 -shared -fPIC -o "$work/fixed_clock.so" "$here/fixed_clock.c"

# ---------------------------------------------------------------------------
# The cases, one line each in WORK/cases: NAME|SPHERECAST OPTIONS|CLOCK|
# VOXELBREED OPTIONS. CLOCK is what time() returns to both programs.
mixes=("-1 0.5 -2 0.2 -3 0.3 -4 0.3"
       "-1 0.9 -2 0.5 -3 0.1 -4 0.1"
       "-1 0.1 -2 0.6 -3 0.6 -4 0.6"
       "-1 1 -2 1 -3 1 -4 1")
pops=(50 100 200 300 500 1000)
sizes=(50 63 64 65 40 33)

# voxelbreed's options for case c of seed s; $1 = s, $2 = c.
settings() {
  local s=$1 c=$2 pop iters opts
  pop=${pops[$(((s + 2 * c) % ${#pops[@]}))]}
  if ((s % 7 == 0 && c == 0)); then pop=$((s % 14 == 0 ? 1 : 2)); fi
  iters=$((units / pop))
  ((iters > 3000)) && iters=3000
  ((iters < 10)) && iters=10
  opts="-p $pop -m $iters ${mixes[$(((s + c) % ${#mixes[@]}))]}"
  # The seed: -s, or the fixed clock for every fourth default case.
  if ((c == 0 && s % 4 == 0)); then :; else opts="-s $((1000 + 17 * s + c)) $opts"; fi
  if (((s + c) % 2 == 0)); then opts="$opts -l log.csv"; fi
  if (((s % 5 == 0 && c == 1) || (s % 5 == 2 && c == 2))) && [[ -z ${IGNORE_EVALUATIONS:-} ]]; then
    opts="$opts -b $((pop * iters))"
  fi
  if [[ ${TUNED:-} == all ]] || (((s % 8 == 3 && c == 2) || (s % 8 == 7 && c == 1))); then
    opts="$opts -t"
  fi
  echo "$opts"
}

: >"$work/cases"
for ((s = 1; s <= seeds; s++)); do
  clock=$((1700000000 + s))
  n=${sizes[$((s % ${#sizes[@]}))]}
  echo "zd_s$s||$clock|$(settings "$s" 0)" >>"$work/cases"
  echo "zs_s$s|-s $s -p $n|$clock|$(settings "$s" 1)" >>"$work/cases"
  n=${sizes[$(((s + 3) % ${#sizes[@]}))]}
  echo "3a_s$s|-a 3 -s $s -p $n|$clock|$(settings "$s" 2)" >>"$work/cases"
  if ((s % 10 == 0)); then
    axes=$(((s / 10) % 2 == 0 ? 3 : 1))
    big="-s $((2000 + s)) -p 200 -m 20 ${mixes[0]}"
    [[ ${TUNED:-} == all ]] && big="$big -t"
    echo "big_s$s|-a $axes -s $s -p 128|$clock|$big" >>"$work/cases"
  fi
done
cases=$(wc -l <"$work/cases")

# ---------------------------------------------------------------------------
# The data: WORK/data/NAME/projections.txt, made by OLD's spherecast.
make_data() {
  local name=$1 opts=$2 clock=$3 dir=$work/data/$1
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  if ! (cd "$dir" && FIXED_CLOCK=$clock LD_PRELOAD=$work/fixed_clock.so \
          "$spherecast" $opts >spherecast.out 2>&1) || [[ ! -s $dir/projections.txt ]]; then
    echo "compare_identity_3d: spherecast $opts made no projections for $name" >&2
    return 1
  fi
}

# One run: WORK/runs/NAME/SIDE-jTHREADS holds what voxelbreed left, with
# .stdout, .stderr (summary line set aside) and .status beside it.
run_one() {
  local name=$1 side=$2 j=$3 line opts clock program dir
  line=$(grep -m1 "^$name|" "$work/cases")
  clock=$(cut -d'|' -f3 <<<"$line")
  opts=$(cut -d'|' -f4 <<<"$line")
  program=$([[ $side == old ]] && echo "$old" || echo "$new")
  dir=$work/runs/$name/$side-j$j
  rm -rf "$dir"; mkdir -p "$dir"
  cp "$work/data/$name/projections.txt" "$dir/"
  local started status
  started=$(date +%s.%N)
  set +e
  # shellcheck disable=SC2086
  (cd "$dir" && FIXED_CLOCK=$clock LD_PRELOAD=$work/fixed_clock.so \
     timeout 900 "$program" $opts -j "$j" >.stdout 2>.stderr)
  status=$?
  set -e
  echo "$status" >"$dir/.status"
  echo "$name $side -j $j $(echo "$(date +%s.%N) - $started" | bc) s" >>"$work/times"
  grep -Ev "$summary_line_pattern" "$dir/.stderr" >"$dir/.stderr.kept" || true
  mv "$dir/.stderr.kept" "$dir/.stderr"
  if [[ -f $dir/log.csv ]]; then
    sed -i 's/,[^,]*$//' "$dir/log.csv"
    [[ -n ${IGNORE_EVALUATIONS:-} ]] && sed -i 's/^\([^,]*\),[^,]*/\1/' "$dir/log.csv"
  fi
  return 0
}
export work old new spherecast summary_line_pattern IGNORE_EVALUATIONS
export -f make_data run_one

cut -d'|' -f1-3 "$work/cases" | tr '|' '\n' | tr '\n' '\0' |
  xargs -0 -n 3 -P "$jobs" bash -c 'make_data "$@"' _ || {
  echo "compare_identity_3d: the data could not be made ($work)" >&2
  exit 2
}

started=$(date +%s)
for name in $(cut -d'|' -f1 "$work/cases"); do
  for side in old new; do
    for j in 1 "$threads"; do echo "$name $side $j"; done
  done
done | xargs -n 3 -P "$jobs" bash -c 'run_one "$@"' _
seconds=$(($(date +%s) - started))

# ---------------------------------------------------------------------------
# The comparison. An OLD run that failed leaves nothing worth comparing.
broken=0
while IFS='|' read -r name _ _ opts; do
  for j in 1 "$threads"; do
    dir=$work/runs/$name/old-j$j
    if [[ $(cat "$dir/.status") != 0 || ! -s $dir/result_conf.txt ]]; then
      echo "compare_identity_3d: OLD $name -j $j ended with status $(cat "$dir/.status")" \
        "$([[ -s $dir/result_conf.txt ]] || echo "and no result_conf.txt ")($opts)" >&2
      broken=$((broken + 1))
    fi
  done
done <"$work/cases"
if ((broken > 0)); then
  echo "compare_identity_3d: $broken OLD runs did not complete; nothing compared ($work)"
  exit 2
fi

# differing A B LABEL_A LABEL_B: the files of two run folders that differ
# or are missing on one side, on one line.
differing() {
  (cd "$1" && find . -type f | sort) >"$work/.a"
  (cd "$2" && find . -type f | sort) >"$work/.b"
  local f out=""
  while IFS= read -r f; do
    if [[ ! -f $1/$f ]]; then out="$out ${f#./}(only $4)"
    elif [[ ! -f $2/$f ]]; then out="$out ${f#./}(only $3)"
    elif ! cmp -s "$1/$f" "$2/$f"; then out="$out ${f#./}"
    fi
  done < <(sort -u "$work/.a" "$work/.b")
  echo "${out# }"
}

runs=0 differ=0
while IFS='|' read -r name data _ opts; do
  r=$work/runs/$name
  for j in 1 "$threads"; do
    runs=$((runs + 1))
    bad=""
    d=$(differing "$r/old-j$j" "$r/new-j$j" OLD NEW)
    [[ -n $d ]] && bad="$bad; NEW -j $j vs OLD -j $j: $d"
    if [[ $j != 1 ]]; then
      d=$(differing "$r/new-j1" "$r/new-j$j" "-j 1" "-j $j")
      [[ -n $d ]] && bad="$bad; NEW -j $j vs NEW -j 1: $d"
    fi
    if [[ -n $bad ]]; then
      differ=$((differ + 1))
      echo "differ: $name -j $j (spherecast ${data:-defaults}; voxelbreed $opts)${bad#;}"
    fi
  done
done <"$work/cases"

echo "compare_identity_3d: $cases cases, $((4 * cases)) runs in ${seconds} s with $jobs at once"
if ((differ == 0)); then
  echo "compare_identity_3d: $runs runs, all identical"
  if $made_work; then rm -rf "$work"; fi
else
  echo "compare_identity_3d: $differ of $runs differ (runs in $work)"
  exit 1
fi
