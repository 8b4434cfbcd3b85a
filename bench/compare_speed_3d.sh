#!/usr/bin/env bash
# Times the README's large 3D run (spherecast -s 1 data, voxelbreed -s 2
# -p 1000 with all four operators on) for a number of iterations, with two
# builds side by side: OLD on one core, NEW on one core and NEW on all
# cores, each RUNS times in turn (OLD, NEW, NEW all cores, OLD, ...), and
# prints the median wall times and their ratios. Every run's standard
# output and result file must equal OLD's first run, else it stops with
# status 1. Peak memory (resident, from /usr/bin/time) is printed too.
#
#   bench/compare_speed_3d.sh OLD_VOXELBREED NEW_VOXELBREED [ITERATIONS] [RUNS]
#
# Defaults: 300 iterations, 3 runs. Environment: SPHERECAST (the program
# that makes the data; default: spherecast beside OLD, or in ../gen3d/),
# SIDE (the cube's side, default 50), AXES (1 or 3, default 1), THREADS
# (all cores: nproc), CORE (the core of the one-core runs, default 0),
# DATASEED (spherecast's -s, default 1),
# POP (the population, default 1000) and TUNED (when 1, the tuned search -t
# with its own operator probabilities instead of the four given ones).
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 OLD_VOXELBREED NEW_VOXELBREED [ITERATIONS] [RUNS]" >&2
  exit 2
fi
old=$(readlink -f "$1")
new=$(readlink -f "$2")
iterations=${3:-300}
runs=${4:-3}
side=${SIDE:-50}
axes=${AXES:-1}
threads=${THREADS:-$(nproc)}
core=${CORE:-0}
oldDir=$(dirname "$old")
spherecast=${SPHERECAST:-}
if [[ -z $spherecast ]]; then
  for candidate in "$oldDir/spherecast" "$oldDir/../gen3d/spherecast"; do
    if [[ -x $candidate ]]; then spherecast=$candidate; break; fi
  done
fi
if [[ -z $spherecast || ! -x $spherecast ]]; then
  echo "$0: no spherecast found beside $old; set SPHERECAST" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$spherecast" -s "${DATASEED:-1}" -p "$side" -a "$axes" > /dev/null

pop=${POP:-1000}
if [[ ${TUNED:-0} == 1 ]]; then
  args=(-t -s 2 -p "$pop" -m "$iterations")
else
  args=(-s 2 -p "$pop" -m "$iterations" -1 0.5 -2 0.2 -3 0.3 -4 0.3)
fi

# run NAME PROGRAM THREADS PIN: one timed run; appends "seconds kilobytes"
# to NAME.times and checks the outputs against the first run's.
run() {
  local name=$1 program=$2 j=$3 pin=$4
  local out="$work/$name.out"
  local prefix=()
  [[ -n $pin ]] && prefix=(taskset -c "$pin")
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "${prefix[@]}" "$program" "${args[@]}" -j "$j" \
    -o "$work/$name.conf" > "$out" 2> /dev/null
  cat "$work/time.txt" >> "$work/$name.times"
  if [[ ! -f $work/reference.out ]]; then
    cp "$out" "$work/reference.out"
    cp "$work/$name.conf" "$work/reference.conf"
  elif ! cmp -s "$out" "$work/reference.out" || ! cmp -s "$work/$name.conf" "$work/reference.conf"; then
    echo "$0: $name's output differs from the first run's" >&2
    exit 1
  fi
}

for ((r = 0; r < runs; ++r)); do
  run old "$old" 1 "$core"
  run new "$new" 1 "$core"
  run all "$new" "$threads" ""
done

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
oldS=$(cut -d' ' -f1 old.times | median)
newS=$(cut -d' ' -f1 new.times | median)
allS=$(cut -d' ' -f1 all.times | median)
echo "side $side, axes $axes, ${args[*]}, $runs runs each, outputs identical"
printf '| run | median wall s | peak resident MiB | OLD one core / this |\n|---|---|---|---|\n'
for row in "old:OLD, one core" "new:NEW, one core" "all:NEW, $threads threads"; do
  key=${row%%:*}
  label=${row#*:}
  s=$(cut -d' ' -f1 "$key.times" | median)
  kb=$(cut -d' ' -f2 "$key.times" | sort -n | tail -1)
  awk -v l="$label" -v s="$s" -v kb="$kb" -v o="$oldS" \
    'BEGIN {printf "| %s | %.2f | %.0f | %.2f |\n", l, s, kb / 1024, o / s}'
done
: "$newS" "$allS"
