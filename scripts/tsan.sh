#!/usr/bin/env bash
# Builds with clang and ThreadSanitizer into build/tsan and runs the tests
# that start threads: the scoring pool, the generation step, the tuned
# search, whole reconstructions in one process, the evaluation counts and
# budgets, and the end-to-end tests that run voxelbreed with several
# scoring threads (its default is every processor). Any ThreadSanitizer
# report fails the run, also one from a program a test starts and whose
# status it does not look at: every report goes to a file of its own
# (log_path), and the run fails when any is there. Then a few whole seeded
# runs of voxelbreed on eight threads.
#   scripts/tsan.sh             the tests below and the runs
#   scripts/tsan.sh REGEX       only the tests whose names match REGEX (ctest -R)
# Environment:
#   TSAN_BUILD_DIR  build directory (build/tsan)
#   JOBS            build and test jobs (the processors)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TSAN_BUILD_DIR:-build/tsan}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
tests=${1:-'^(ScoringPool|Simplify|GenerationTest|TunedIslands|TunedOperators|TwoReconstructions|EvaluationBudget|EvaluationCount|Voxelbreed|VoxelbreedInterrupt|VoxelbreedReliability|SpherecastSeeding|TruthscoreEndToEnd)\.'}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRECONBENCH_TSAN=ON -DRECONBENCH_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

reports=$(mktemp -d "${TMPDIR:-/tmp}/tsan.XXXXXX")
# second_deadlock_stack: both stacks of a lock-order report.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$reports/report"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1800 -R "$tests" || status=$?
ran=$(ctest --test-dir "$build" -N -R "$tests" | sed -n 's/^Total Tests: //p')

# Whole seeded runs on eight threads, the genetic search and the tuned one,
# in both kinds of projections and at two words per column: more
# generations and larger populations than the tests afford.
runs=0
if [[ -z ${1:-} ]]; then
  cases=$(mktemp -d "${TMPDIR:-/tmp}/tsan_runs.XXXXXX")
  bin=$(pwd)/$build
  while IFS='|' read -r data search; do
    runs=$((runs + 1))
    dir=$cases/$runs; mkdir -p "$dir"
    # shellcheck disable=SC2086
    (cd "$dir" && "$bin/gen3d/spherecast" $data >/dev/null &&
       "$bin/recon3d/voxelbreed" -j 8 -l log.csv $search >/dev/null 2>&1) ||
      { echo "tsan: voxelbreed $search on spherecast $data failed"; status=1; }
  done <<'RUNS'
-s 1 -p 50|-s 5 -p 300 -m 100 -1 0.5 -2 0.2 -3 0.3 -4 0.3
-a 3 -s 2 -p 65|-s 6 -p 200 -m 100 -1 1 -2 1 -3 1 -4 1
-s 3 -p 128|-s 7 -p 100 -m 40 -1 0.5 -2 0.2 -3 0.3 -4 0.3 -b 12000
-a 3 -s 4 -p 50|-s 8 -t -p 200 -m 100
RUNS
  rm -rf "$cases"
fi

shopt -s nullglob
found=("$reports"/report*)
if ((${#found[@]} > 0)); then
  for f in "${found[@]}"; do
    echo "---- $f"
    cat "$f"
  done
  echo "tsan: ${#found[@]} ThreadSanitizer reports in $ran tests and $runs runs (kept in $reports)"
  exit 1
fi
rmdir "$reports"
if ((status != 0)); then
  echo "tsan: no ThreadSanitizer report, but tests or runs failed ($ran tests, $runs runs)"
  exit "$status"
fi
echo "tsan: $ran tests and $runs runs of voxelbreed, no ThreadSanitizer report"
