#!/usr/bin/env bash
# Seeded tuned runs on noisy three-axis cases, judged against their truth:
# for every case seed, the case without noise and with each noise model, one
# voxelbreed -t run each, and truthscore's line for it.
#
#   scripts/noisy_runs.sh BUILD_DIR WORK_DIR [CASE_SEEDS...]
#
# Environment: MODELS (default "none gaussian:1 gaussian:3 poisson:1e4"),
# SIZE (50), BUDGET (400000 evaluations), RUN_SEED (1), THREADS (4).
# Prints one line per run: the case seed, the model, then truthscore's pairs.
set -euo pipefail
build=$1
work=$2
shift 2
seeds=("$@")
[ ${#seeds[@]} -eq 0 ] && seeds=(101 102)
models=(${MODELS:-none gaussian:1 gaussian:3 poisson:1e4})
size=${SIZE:-50}
budget=${BUDGET:-400000}
run_seed=${RUN_SEED:-1}
threads=${THREADS:-4}
mkdir -p "$work"
cd "$work"
for s in "${seeds[@]}"; do
  for m in "${models[@]}"; do
    name="case${s}_${m//[:.]/_}"
    noise=()
    [ "$m" != none ] && noise=(--noise "$m")
    "$build/gen3d/spherecast" -s "$s" -p "$size" -a 3 "${noise[@]}" \
      -o "$name.txt" -c "${name}_truth.txt"
    "$build/recon3d/voxelbreed" -i "$name.txt" -o "${name}_result.txt" -t -s "$run_seed" \
      -b "$budget" -j "$threads" >/dev/null 2>"${name}_run.log"
    echo "case=$s noise=$m $("$build/judge/truthscore" 3d "${name}_truth.txt" \
      "${name}_result.txt" "$name.txt")"
  done
done
