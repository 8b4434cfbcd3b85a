#!/usr/bin/env bash
# Shows that seeding through mix changed nothing but the seed: a run of the
# new build seeded with S gives byte for byte what a build from before the
# mixing (OLD_BIN) gives when it is handed mix(S) itself, for all three
# programs and both seed sources.
#   bench/compare_seed_mixing.sh OLD_BIN NEW_BIN [WORK]
# - explicit seeds: new "-s S" against old "-s mix(S)" (spherecast,
#   voxelbreed), new "sinoforge -r ... -s S" against the old generator under
#   a clock fixed at mix(S), new "parameters.t ... S" against old
#   "parameters.t ... mix(S)". The old builds read their seed as an int, so a
#   mix(S) of 2^31 or more is handed over as mix(S) - 2^32, which they take
#   modulo 2^32 back to mix(S).
# - clock seeds: new voxelbreed and the new driver at clock C against the old
#   ones at clock mix(C XOR key) (0x9e3779b9 and 0x7f4a7c15); spherecast and
#   the generator command keep the plain clock and are compared at C.
# The clock is fixed through a preloaded time(). The new driver writes no
# out/origin.txt or out/proj.txt; those two files of the old driver's runs
# are left out of the comparison. Prints the runs that differ; status 1 if any.
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2")
work=${3:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/set_aside_additions.sh"
cc -O2 -shared -fPIC -o "$work/fixed_clock.so" "$here/fixed_clock.c"
# mix written out again from README, independently of support/seed.cpp.
cat >"$work/mix.c" <<'C'
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  uint32_t h = (uint32_t)strtoll(argv[1], NULL, 10);
  if (argc > 2) h ^= (uint32_t)strtoull(argv[2], NULL, 0);
  h ^= h >> 16; h *= 0x85ebca6bu; h ^= h >> 13; h *= 0xc2b2ae35u; h ^= h >> 16;
  printf("%u %d\n", h, (int32_t)h);  /* unsigned, and as the old builds' int */
  return 0;
}
C
cc -O2 -o "$work/mix" "$work/mix.c"
mixed() { "$work/mix" "$@" | cut -d' ' -f1; }      # mix(S) or mix(S XOR KEY), unsigned
mixed_int() { "$work/mix" "$@" | cut -d' ' -f2; }  # the same as a signed int
runs=0

# run NAME OLD_SETUP NEW_SETUP OLD_CLOCK NEW_CLOCK -- OLD_ARGS... -- NEW_ARGS...:
# in WORK/{old,new}/NAME, the side's SETUP (run with BIN set) prepares the
# folder, then the program runs in it (in its subfolder SUB when set) at the
# side's clock.
run() {
  local name=$1 old_setup=$2 new_setup=$3 old_clock=$4 new_clock=$5; shift 6
  local old_args=() new_args=()
  while [[ $1 != -- ]]; do old_args+=("$1"); shift; done
  shift
  new_args=("$@")
  for side in old new; do
    local bin dir clock setup args
    if [[ $side == old ]]; then bin=$old clock=$old_clock setup=$old_setup args=("${old_args[@]}")
    else bin=$new clock=$new_clock setup=$new_setup args=("${new_args[@]}"); fi
    dir=$work/$side/$name
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && BIN=$bin bash -c "$setup" >/dev/null 2>&1 || true)
    (cd "$dir/${SUB:-.}" && set +e
     FIXED_CLOCK=$clock LD_PRELOAD=$work/fixed_clock.so \
       timeout 300 "$bin/${args[0]}" "${args[@]:1}" >.stdout 2>.stderr
     echo $? >.status)
  done
  rm -f "$work/old/$name/${SUB:-.}/out/origin.txt" "$work/old/$name/${SUB:-.}/out/proj.txt"
  runs=$((runs + 1))
}

seeds="1 2 3 24 77 4242 65535 2147483647 2147483648 4294967295 -1 -2147483648"

# spherecast: explicit seeds at several sizes; the plain clock.
for s in $seeds; do
  for p in 10 50 64; do
    run "sc_s${s}_p$p" : : 1700000000 1700000000 -- spherecast -s "$(mixed_int "$s")" -p "$p" \
      -- spherecast -s "$s" -p "$p"
  done
done
for c in 1000 1700000000; do
  run "sc_clock$c" : : "$c" "$c" -- spherecast -p 40 -- spherecast -p 40
done

# voxelbreed, every operator on, one and four threads, on the same case for
# both sides (spherecast seeded with 5): explicit seeds and the clock.
old3d="\$BIN/spherecast -s $(mixed_int 5) -p 40"
new3d="\$BIN/spherecast -s 5 -p 40"
ops=(-1 0.5 -2 0.3 -3 0.4 -4 0.4)
for s in 1 2 11 4294967295 -7; do
  for j in 1 4; do
    run "vb_s${s}_j$j" "$old3d" "$new3d" 1700000000 1700000000 \
      -- voxelbreed -s "$(mixed_int "$s")" -j "$j" -p 60 -m 40 "${ops[@]}" \
      -- voxelbreed -s "$s" -j "$j" -p 60 -m 40 "${ops[@]}"
  done
done
for c in 1234 1700000000; do
  run "vb_clock$c" "$old3d" "$new3d" "$(mixed "$c" 0x9e3779b9)" "$c" \
    -- voxelbreed -p 40 -m 20 "${ops[@]}" -- voxelbreed -p 40 -m 20 "${ops[@]}"
done

# The 2D generator command: -s S against the old command at clock mix(S);
# the plain clock.
for s in 1 2 3 100 4294967295 -5; do
  for k in 3 6; do
    run "sg_s${s}_c$k" "mkdir case" "mkdir case" "$(mixed "$s")" 1700000000 \
      -- sinoforge -r -c "$k" -w case -- sinoforge -r -c "$k" -w case -s "$s"
  done
done
for c in 100 101; do
  run "sg_clock$c" "mkdir case" "mkdir case" "$c" "$c" \
    -- sinoforge -r -c 5 -w case -- sinoforge -r -c 5 -w case
done

# The 2D driver on one case made by the generator at a fixed clock (the plain
# clock: the same case for both sides): the seed of parameters.t, and the
# clock.
mk2d() {  # parameters line
  echo "mkdir case run run/out; FIXED_CLOCK=300 LD_PRELOAD=$work/fixed_clock.so \$BIN/sinoforge -r -c 6 -w case;
        cp case/proj.txt run/toReconstruct_filter_o.t; printf '$1\n' > run/parameters.t;
        printf '2  4 6  15 15\n' > run/conf.txt"
}
line="200 0 0.25 0.01 0.01 0.01 0.0025 0.2"
for s in 7 8 2147483648 4294967295 -3; do
  SUB=run run "dr_s$s" "$(mk2d "$line $(mixed_int "$s")")" "$(mk2d "$line $s")" \
    1700000000 1700000000 -- sinoforge -- sinoforge
done
for c in 77 1700000000; do
  SUB=run run "dr_clock$c" "$(mk2d "$line")" "$(mk2d "$line")" "$(mixed "$c" 0x7f4a7c15)" "$c" \
    -- sinoforge -- sinoforge
done

set_aside_additions "$work" compare_seed_mixing

# parameters.t holds S on one side and mix(S) on the other: not compared.
if diff -r -x parameters.t "$work/old" "$work/new" >"$work/diff.txt"; then
  echo "compare_seed_mixing: $runs runs, all identical ($work)"
else
  grep -E '^(Only in|diff|Binary)' "$work/diff.txt" | sed 's/^/  /' | head -40
  echo "compare_seed_mixing: $runs runs, some differ (details: $work/diff.txt)"
  exit 1
fi
