#!/usr/bin/env bash
# Builds the programs (Release) and runs one real reconstruction of each kind
# in build/example/:
#   3D: spherecast makes a random sphere set and its projections; voxelbreed
#       reconstructs it from the projections alone.
#   2D: sinoforge makes a random pipe with four inclusions and its (noisy)
#       projections; sinoforge reconstructs it and draws the result.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs" --target spherecast voxelbreed sinoforge
bin=$root/build/release

rm -rf build/example && mkdir -p build/example/3d build/example/2d/case build/example/2d/run/out
cd build/example/3d
echo "== 3D: spherecast -s 1, then voxelbreed -s 2 -p 100 -m 1500 -1 0.2 -2 0.2 -3 0.4 -4 0.4"
"$bin/gen3d/spherecast" -s 1
voxelbreed_log=voxelbreed.log
"$bin/recon3d/voxelbreed" -s 2 -p 100 -m 1500 -1 0.2 -2 0.2 -3 0.4 -4 0.4 >"$voxelbreed_log"
head -n 1 "$voxelbreed_log"
tail -n 1 "$voxelbreed_log"
echo "-- drawn: $(head -n 1 Rudavi_conf.txt) spheres (build/example/3d/Rudavi_conf.txt);" \
  "reconstructed: $(head -n 1 result_conf.txt) spheres (build/example/3d/result_conf.txt)"

cd ../2d
echo
echo "== 2D: sinoforge -r -c 6 -w case, then sinoforge in run/ on case/proj.txt"
# A random placement can fail (status 255); the generator is simply asked again.
for try in $(seq 20); do
  "$bin/recon2d/sinoforge" -r -c 6 -w case >/dev/null && break
done
cp case/proj.txt run/toReconstruct_filter_o.t
printf '1000 0 0.25 0.01 0.01 0.01 0.0025 0.2 7\n' >run/parameters.t
(cd run && "$bin/recon2d/sinoforge" >sinoforge.log)
grep '^best_value' run/sinoforge.log | head -n 1
grep '^best_value' run/sinoforge.log | tail -n 1
echo "-- drawn (case/origin.txt):"; cat case/origin.txt
echo "-- reconstructed (build/example/2d/run/out/result.txt, as printed last):"; cat run/out/result.txt
echo "-- picture of the reconstruction: build/example/2d/run/out/result.pgm"
