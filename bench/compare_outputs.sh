#!/usr/bin/env bash
# Runs the three programs of two builds over the same seeded settings and
# compares everything they leave: standard output, standard error, exit
# status and every file of the working folder, byte for byte.
#   bench/compare_outputs.sh OLD_BIN NEW_BIN [WORK]
# OLD_BIN and NEW_BIN each hold spherecast, voxelbreed and sinoforge, and
# truthscore where the judge is compared too (both must have it). The
# clock is fixed through a preloaded time(), so clock-seeded runs and the
# 2D timing report repeat too. Prints the runs that differ; status 1 if any.
#
# The reconstructions' additions that no run can repeat or an older build
# lacks are set aside before the comparison, and nothing else: the one
# end-of-run summary line on standard error (it holds the elapsed time), the
# seconds column of the convergence logs, and the driver's out/log.csv and
# out/result.txt where only the NEW build wrote them (they are counted).
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2")
work=${3:-$(mktemp -d)}; mkdir -p "$work"; work=$(realpath "$work")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/set_aside_additions.sh"
cc -O2 -shared -fPIC -o "$work/fixed_clock.so" "$here/fixed_clock.c"
runs=0

# run NAME SETUP COMMAND...: in WORK/{old,new}/NAME, SETUP (a shell snippet
# run with BIN set) prepares the folder, then BIN/COMMAND runs there.
run() {
  local name=$1 setup=$2; shift 2
  for side in old new; do
    local bin dir
    bin=$([[ $side == old ]] && echo "$old" || echo "$new")
    dir=$work/$side/$name
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && BIN=$bin bash -c "$setup" >/dev/null 2>&1 || true)
    (cd "$dir/${SUB:-.}" && set +e
     FIXED_CLOCK=${CLOCK:-1700000000} LD_PRELOAD=$work/fixed_clock.so \
       timeout 300 "$bin/$1" "${@:2}" >.stdout 2>.stderr
     echo $? >.status)
  done
  runs=$((runs + 1))
}

# 3D test data: picture sizes around the word boundaries, seeds and the clock.
for p in 10 20 50 63 64 65; do
  for s in 1 2 3 7; do run "sc_p${p}_s$s" : spherecast -s "$s" -p "$p"; done
done
for c in 1000 1001 1002; do CLOCK=$c run "sc_clock$c" : spherecast -p 40; done
run sc_names : spherecast -s 5 -o p.txt -c c.txt

# 3D reconstructions: every operator on, several threads, both seed sources;
# then the tuned search.
mk3d() { echo "\$BIN/spherecast -s $1 -p $2"; }
i=0
for case in "1 50" "2 40" "3 64" "4 30" "5 65"; do
  set -- $case
  for s in 11 12; do
    for j in 1 4; do
      i=$((i + 1))
      run "vb_${i}" "$(mk3d "$1" "$2")" voxelbreed -s "$s" -j "$j" -p 60 -m 40 \
        -1 0.5 -2 0.3 -3 0.4 -4 0.4
    done
  done
done
# The tuned 3D search, z only and three-axis, with and without a budget.
mk3a() { echo "\$BIN/spherecast -a 3 -s $1 -p $2"; }
i=0
for case in "21 50 z" "22 40 3" "23 64 z" "24 65 3" "25 50 3"; do
  set -- $case
  for j in 1 4; do
    i=$((i + 1))
    data=$([[ $3 == 3 ]] && mk3a "$1" "$2" || mk3d "$1" "$2")
    run "vbt_${i}" "$data" voxelbreed -t -s "$((30 + i))" -j "$j" -p 80 -m 60
  done
done
run vbt_budget "$(mk3a 26 50)" voxelbreed -t -s 5 -p 60 -m 500 -b 3000 -j 4
run vbt_mix "$(mk3d 27 40)" voxelbreed -t -s 6 -p 40 -m 40 -1 0.4 -2 0.3 -3 0.5 -4 0.5
run vb_crossover_only "$(mk3d 6 50)" voxelbreed -s 3 -p 50 -m 30 -1 0.9
run vb_target "$(mk3d 7 40)" voxelbreed -s 3 -p 80 -m 200 -e 2000 -1 0.3 -2 0.3 -3 0.3 -4 0.3
CLOCK=1234 run vb_clock "$(mk3d 8 40)" voxelbreed -p 40 -m 20 -1 0.5 -2 0.5 -3 0.5 -4 0.5
run vb_help : voxelbreed -?
run vb_missing : voxelbreed -i nothing.txt

# 2D test cases: random (clock-seeded), from a circle list, bad settings.
for k in 2 3 4 5 6 7 9; do
  for c in 100 101 102; do
    CLOCK=$c run "sg_r${k}_$c" "mkdir case" sinoforge -r -c "$k" -w case
  done
done
run sg_init "mkdir case; printf 'PROJ_NUM = 3\nPROJ_ANGLE = 0\nPROJ_ANGLE = 60\nPROJ_ANGLE = 120\nPIC_SIZE = 64\n' > case/init.t" \
  sinoforge -r -c 5 -w case
run sg_file "mkdir case; printf '4\n50 50 40\n50 50 30\n50 40 5\n45 60 6\n' > case/circles_o.t" sinoforge -w case
run sg_help : sinoforge -?

# 2D reconstructions on generated cases, seeded through parameters.t.
mk2d() {  # circles, clock, parameters line, extra setup
  echo "mkdir case run run/out; FIXED_CLOCK=$2 LD_PRELOAD=$work/fixed_clock.so \$BIN/sinoforge -r -c $1 -w case;
        cp case/proj.txt run/toReconstruct_filter_o.t; printf '$3\n' > run/parameters.t; ${4:-}"
}
i=0
for case in "4 200" "5 201" "6 202" "6 203" "7 204"; do
  set -- $case
  for seed in 7 8; do
    i=$((i + 1))
    SUB=run run "dr_$i" "$(mk2d "$1" "$2" "300 0 0.25 0.01 0.01 0.01 0.0025 0.2 $seed" \
      "printf '2  4 6  15 15\\n' > run/conf.txt")" sinoforge
  done
done
# The tuned 2D search (a tenth value 1), both projectors' runs polished.
i=0
for case in "4 210" "5 211" "6 212" "7 213"; do
  set -- $case
  i=$((i + 1))
  SUB=run run "drt_$i" "$(mk2d "$1" "$2" "150 0 0.25 0.01 0.01 0.01 0.0025 0.2 $((40 + i)) 1" \
    "printf '2  4 6  15 15\\n' > run/conf.txt")" sinoforge
done
SUB=run run dr_default "$(mk2d 5 205 "200 0 0.25 0.01 0.01 0.01 0.0025 0.2 3")" sinoforge
# The exact scorer (proj at every angle), both searches, 2, 4 and 6 views:
# the case made with the run's angles.
mkexact() {  # circles, clock, parameters line, angles
  local views="PROJ_NUM = $(wc -w <<<"$4")\\n" a
  for a in $4; do views+="PROJ_ANGLE = $a\\n"; done
  echo "mkdir case run run/out; printf '$views' > case/init.t;
        printf '${views}PROJECTOR = EXACT\\n' > run/init.t;
        FIXED_CLOCK=$2 LD_PRELOAD=$work/fixed_clock.so \$BIN/sinoforge -r -c $1 -w case;
        cp case/proj.txt run/toReconstruct_filter_o.t; printf '$3\\n' > run/parameters.t"
}
for case in "5 207 0 90" "6 208 0 45 90 135" "6 209 0 30 60 90 120 150"; do
  set -- $case
  c=$1 clock=$2; shift 2
  SUB=run run "dr_exact_$clock" "$(mkexact "$c" "$clock" \
    "300 0 0.25 0.01 0.01 0.01 0.0025 0.2 5" "$*")" sinoforge
  SUB=run run "dr_exact_tuned_$clock" "$(mkexact "$c" "$clock" \
    "300 0 0.25 0.05 0.05 0.05 0.0025 0.2 5 1" "$*")" sinoforge
done
# The case makers' long options and refusals, and the reconstructions'
# warnings about their settings.
run sc_noise : spherecast -s 4 -p 30 --noise gaussian:1.5 --noise-seed 9
run sc_poisson : spherecast -s 4 -p 30 -a 3 --noise poisson:2000
run sc_npy : spherecast -s 4 -p 30 --npy
run sc_tiff : spherecast -s 4 -p 30 -a 3 --tiff
run sc_spheres "printf '2\n10 10 10 5\n20 20 20 6\n' > s.txt" spherecast -p 30 --spheres s.txt
for bad in "-s x" "--noise-seed 1.5" "--noise gaussian:-1" "-a 2" "--spheres a --volume b"; do
  # shellcheck disable=SC2086
  run "sc_bad_$(tr -c 'a-z0-9' _ <<<"$bad")" : spherecast $bad
done
run sc_fullhelp : spherecast -h
run vb_fullhelp : voxelbreed -h
run vb_idle "$(mk3d 9 20)" voxelbreed -s 1 -p 10 -m 3
run vb_badprob "$(mk3d 9 20)" voxelbreed -s 1 -p 10 -m 3 -1 2 -2 -0.5 -3 0.5 -4 nan
run vb_badseed : voxelbreed -s 99999999999
run sg_noise "mkdir case" sinoforge -r -c 4 -w case -s 3 --noise gaussian:0.5 --noise-seed 4
run sg_npy "mkdir case" sinoforge -r -c 4 -w case -s 3 --npy
for bad in "-s abc" "--noise-seed -" "--noise poisson:0" "--circles ''"; do
  # shellcheck disable=SC2086
  run "sg_bad_$(tr -c 'a-z0-9' _ <<<"$bad")" "mkdir case" sinoforge -r -w case $bad
done
run sg_fullhelp : sinoforge -h

# The judge, where both builds have it: both sides' scores, CSV and the
# pictures (PNG files compared byte for byte), and its refusals.
if [[ -x $old/truthscore && -x $new/truthscore ]]; then
  for case in "31 30 1" "32 40 3"; do
    set -- $case
    run "ts3d_$1" "\$BIN/spherecast -s $1 -p $2 -a $3;
      \$BIN/voxelbreed -s 5 -p 40 -m 30 -1 0.4 -2 0.4 -3 0.4 -4 0.4 -o result.txt" \
      truthscore 3d Rudavi_conf.txt result.txt projections.txt --png pic --csv
  done
  run ts3d_volumes "\$BIN/spherecast -s 33 -p 24; \$BIN/voxelbreed -s 5 -p 30 -m 20 -1 0.5 -o r.txt" \
    truthscore 3d Rudavi_conf.txt r.txt projections.txt --volumes vol
  run ts2d "mkdir case; printf 'PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\nPROJ_ANGLE = 135\nPIC_SIZE = 100\n' > case/init.t;
      \$BIN/sinoforge -r -c 5 -w case -s 3; printf '4\n50 50 40\n50 50 31\n48 40 6\n40 58 5\n' > r.txt" \
    truthscore 2d case/origin.txt r.txt case/init.t case/proj.txt --png pic
  run ts_help : truthscore -h
  run ts_short : truthscore -?
  run ts_bad : truthscore 3d a b c --png
  run ts_unknown : truthscore 2d a b c --nothing
fi

SUB=run CLOCK=77 run dr_clock "$(mk2d 5 206 "200 0 0.3 0.02 0.02 0.02 0.0025 0.2")" sinoforge
SUB=run run dr_noproj "mkdir -p run/out" sinoforge
SUB=run run dr_noout "mkdir -p run; touch run/toReconstruct_filter_o.t" sinoforge

set_aside_additions "$work" compare_outputs

if diff -r "$work/old" "$work/new" >"$work/diff.txt"; then
  echo "compare_outputs: $runs runs, all identical ($work)"
else
  grep -E '^(Only in|diff|Binary)' "$work/diff.txt" | sed 's/^/  /' | head -40
  echo "compare_outputs: $runs runs, some differ (details: $work/diff.txt)"
  exit 1
fi
