#!/usr/bin/env bash
# The two worked experiments of README, from making a case to the scores,
# the pictures and the convergence plots, in build/worked/:
#   3D: spherecast draws a sphere set; voxelbreed reconstructs it twice, with
#       two operator settings, each with a log; truthscore judges the better
#       one and draws it; one plot compares the two logs.
#   2D: a pipe of four inclusions (docs/pipe_case.t) and its noisy
#       projections from the generator (seeded, -s); the driver reconstructs it;
#       truthscore judges and draws the result; a plot of the driver's log.
#   scripts/worked_examples.sh          run them (Release build)
#   scripts/worked_examples.sh --docs   and copy the pictures into docs/
# Both experiments are seeded throughout and repeat exactly.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" \
  --target spherecast voxelbreed sinoforge truthscore
bin=$root/build/release
plot=$root/scripts/plot_convergence.sh
work=$root/build/worked
rm -rf "$work" && mkdir -p "$work/3d" "$work/2d/case" "$work/2d/run/out"

echo "== 3D"
cd "$work/3d"
"$bin/gen3d/spherecast" -s 12 -p 50
"$bin/recon3d/voxelbreed" -s 4 -p 300 -m 600 -1 0.2 -2 0.2 -3 0.4 -4 0.4 \
  -o result_a.txt -l run_a.csv >run_a.out
"$bin/recon3d/voxelbreed" -s 4 -p 300 -m 600 -1 0.5 -2 0.1 -3 0.5 -4 0.5 \
  -o result_b.txt -l run_b.csv >run_b.out
"$bin/judge/truthscore" 3d Rudavi_conf.txt result_a.txt projections.txt
"$bin/judge/truthscore" 3d Rudavi_conf.txt result_b.txt projections.txt --png judged
"$plot" -o convergence.png -x evaluations -l -s 640x400 run_a.csv run_b.csv

echo
echo "== 2D"
cd "$work/2d"
cp "$root/docs/pipe_case.t" case/circles_o.t
cp "$root/docs/pipe_init.t" case/init.t
cp "$root/docs/pipe_init.t" run/init.t
"$bin/recon2d/sinoforge" -w case -s 5
cp case/proj.txt run/toReconstruct_filter_o.t
printf '2  6 7  40 40\n' >run/conf.txt
printf '1500 0 0.25 0.02 0.05 0.05 0.0025 0.2 11\n' >run/parameters.t
(cd run && "$bin/recon2d/sinoforge" >run.out)
"$bin/judge/truthscore" 2d case/origin.txt run/out/result.txt run/init.t --png judged
"$plot" -o convergence.png -s 640x400 run/out/log.csv

if [[ ${1:-} == --docs ]]; then
  cp "$work/3d/judged_proj_z.png" "$root/docs/3d_proj_z.png"
  cp "$work/3d/judged_slices.png" "$root/docs/3d_slices.png"
  cp "$work/3d/judged_view.png" "$root/docs/3d_view.png"
  cp "$work/3d/convergence.png" "$root/docs/3d_convergence.png"
  cp "$work/2d/judged_overlay.png" "$root/docs/2d_overlay.png"
  cp "$work/2d/convergence.png" "$root/docs/2d_convergence.png"
  echo "pictures copied into docs/"
fi
