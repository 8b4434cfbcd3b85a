#!/usr/bin/env bash
# Fuzzes every reader of outside input: configures a clang build with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, builds the
# targets and runs each one for a bounded time on a fresh copy of its seed
# corpus (fuzz/corpus/<target>/). Any crash, sanitizer report, leak, slow
# input or broken check fails the run; the inputs that caused it are kept.
#   scripts/fuzz.sh            30 s per target
#   scripts/fuzz.sh 10         10 s per target
# Environment:
#   FUZZ_SECONDS    seconds per target when no argument is given (30)
#   FUZZ_BUDGET     when set, the seconds all targets share (at least 5
#                   each): per target, BUDGET * PARALLEL / targets; it
#                   replaces FUZZ_SECONDS, so new targets cost no more time
#   FUZZ_PARALLEL   targets run at the same time (2): 11 targets of 30 s
#                   then take about three minutes
#   FUZZ_BUILD_DIR  build directory (build/fuzz)
#   FUZZ_MAX_LEN    largest input in bytes (4096: the readers' files are
#                   small text files, and long ones only slow the search)
#   FUZZ_ARTIFACTS  where failing inputs go (a fresh temporary directory)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-30}}
parallel=${FUZZ_PARALLEL:-2}
build=${FUZZ_BUILD_DIR:-build/fuzz}
max_len=${FUZZ_MAX_LEN:-4096}
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRECONBENCH_FUZZ=ON -DRECONBENCH_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
artifacts=${FUZZ_ARTIFACTS:-$work/artifacts}

# One target: fresh corpus, bounded run, exit status in $work/<name>.status.
run_target() {
  local name=$1 exe=$build/fuzz/fuzz_$1 corpus=$work/corpus/$1
  mkdir -p "$corpus" "$artifacts/$name"
  cp fuzz/corpus/"$name"/* "$corpus"/
  local status=0
  # -timeout 2: no input of a few kilobytes may take seconds; -rss_limit_mb:
  # the readers must refuse absurd sizes before allocating for them.
  "$exe" "$corpus" -max_total_time="$seconds" -max_len="$max_len" -timeout=2 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name/" \
    >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

names=()
for dir in fuzz/corpus/*/; do
  names+=("$(basename "$dir")")
done
missing=()
for name in "${names[@]}"; do
  [[ -x $build/fuzz/fuzz_$name ]] || missing+=("$name")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "fuzz: corpus folders without a target: ${missing[*]}" >&2
  exit 1
fi

if [[ -z ${1:-} && -n ${FUZZ_BUDGET:-} ]]; then
  seconds=$((FUZZ_BUDGET * parallel / ${#names[@]}))
  ((seconds >= 5)) || seconds=5
fi
echo "fuzz: ${#names[@]} targets, $seconds s each, $parallel at a time"
for name in "${names[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do wait -n || true; done
  run_target "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
  status=$(cat "$work/$name.status" 2>/dev/null || echo missing)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
  echo "fuzz_$name: status $status, ${runs:-?} executions"
  if [[ $status != 0 ]]; then
    failed+=("$name")
    tail -n 60 "$work/$name.log" >&2
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in ${failed[*]}; inputs under $artifacts, logs under $work" >&2
  exit 1
fi
echo "fuzz: no findings"
rm -rf "$work"
