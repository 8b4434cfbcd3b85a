#!/usr/bin/env bash
# Tests of plot_convergence.sh on small hand-written logs: the picture is a
# PNG of the asked size that netpbm's reader opens, several logs and both
# kinds of log go on one plot, and bad input fails with one line.
#   plot_convergence_test.sh PATH/TO/plot_convergence.sh
set -uo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@"; then echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
command -v pngtopnm >/dev/null || { echo "FAILED: pngtopnm not found (install netpbm)" >&2; exit 1; }

cat >a.csv <<'LOG'
iteration,evaluations,best,mean,worst,spheres_best,spheres_best_pruned,spheres_mean,seconds
0,100,9000,20000,40000,5,5,5.5,0.01
1,150,7000,15000,30000,6,5,5.8,0.02
2,200,5000,12000,26000,6,6,6.1,0.03
3,250,4100,9000,20000,7,6,6.0,0.05
LOG
cat >b.csv <<'LOG'
iteration,evaluations,best,mean,worst,spheres_best,spheres_best_pruned,spheres_mean,seconds
0,100,9500,21000,41000,4,4,5.1,0.01
1,180,9000,17000,30000,5,4,5.2,0.02
2,260,3000,11000,22000,8,7,6.4,0.04
LOG
cat >c.csv <<'LOG'
generation,evaluations,best,mean,worst,inclusions_best,seconds
0,200,18.5,25.1,40.2,4,0
1,230,12.25,20.0,35.0,4,0
2,260,4.285,15.5,30.1,5,1
LOG

# size WIDTH HEIGHT FILE: the PNG opens in netpbm's reader at that size.
size() {
  local header
  pngtopnm "$3" >"$3.pnm" 2>/dev/null || { echo "  pngtopnm refused $3" >&2; return 1; }
  header=$(head -c 15 "$3.pnm" | tr '\n' ' ')
  [[ $header == "P6 $1 $2 255 "* ]] || { echo "  read back as: $header" >&2; return 1; }
}
# fails_with MESSAGE COMMAND...: status 1, and standard error is MESSAGE.
fails_with() {
  local want=$1 got status; shift
  got=$("$@" 2>&1 >/dev/null); status=$?
  [ $status -eq 1 ] && [ "$got" == "$want" ] || { echo "  status $status: $got" >&2; return 1; }
}

check "two 3D logs" bash "$script" -o two.png a.csv b.csv
check "two 3D logs: 800 x 500 PNG" size 800 500 two.png
check "one log" bash "$script" -o one.png a.csv
check "one log differs from two" bash -c '[ -s one.png ] && [ -s two.png ] && ! cmp -s one.png two.png'
check "3D and 2D logs together" bash "$script" -o mixed.png -s 640x400 a.csv c.csv
check "mixed: 640 x 400 PNG" size 640 400 mixed.png
check "other columns, log scale" bash "$script" -o cols.png -x evaluations -y mean -l a.csv b.csv c.csv
check "other columns: PNG" size 800 500 cols.png
check "default name" bash "$script" c.csv
check "default name: PNG" size 800 500 convergence.png
check "no temporary left" bash -c '! ls -a | grep -q "^\.plot_convergence"'

# Names are text for gnuplot: a line end in a log's or the output folder's
# name would end gnuplot's command and start another.
evil=$'evil\nsystem "touch mark-gp"\n`touch mark-bq`.csv'
cp a.csv "$evil"
mkdir $'out\nsystem "touch mark-out"\n'
check "log named with gnuplot commands" bash "$script" -o named.png "$evil" b.csv
check "  plotted" size 800 500 named.png
check "output folder named with gnuplot commands" \
  bash "$script" -o $'out\nsystem "touch mark-out"\n/x.png' a.csv
check "  plotted there" size 800 500 $'out\nsystem "touch mark-out"\n/x.png'
check "  no command ran" bash -c '[ -z "$(find . -type f -name "mark-*")" ]'

# Options anywhere, "--" before a log whose name starts with '-', -h.
check "options after the logs" bash "$script" a.csv b.csv -o after.png -s 640x400
check "  plotted" size 640 400 after.png
check "  the same as options first" bash -c "bash '$script' -o before.png -s 640x400 a.csv b.csv && cmp -s before.png after.png"
cp a.csv ./-dash.csv
check "-- ends the options" bash "$script" -o dash.png -- -dash.csv
check "  plotted" size 800 500 dash.png
check "unknown option" bash -c "bash '$script' -q a.csv 2>&1 >/dev/null | grep -q '^plot_convergence: unknown option -q (usage: '"
mkdir help && cd help
check "-h: help on standard output, status 0" bash -c "bash '$script' -h | grep -q '^usage: plot_convergence '"
check "--help: every option" bash -c "bash '$script' --help | grep -c '^  -[oxylsh]' | grep -qx 6"
check "  wrote nothing" bash -c '[ -z "$(ls -A)" ]'
cd ..
# A best of 0 stays on the curve on a log scale: drawn at the axis floor.
{ cat a.csv; echo "4,300,0,8000,19000,7,6,6.0,0.06"; echo "5,350,0,7000,18000,7,6,6.0,0.07"; } >zero.csv
check "zeros on a log scale" bash "$script" -l -x evaluations -o zero.png zero.csv
check "  without them" bash "$script" -l -x evaluations -o nozero.png a.csv
# The first log's colour (gnuplot's first, dark violet) in the picture's
# lowest rows above the x labels, where the axis floor lies: the zeros.
low_violet() {
  pngtopnm "$1" | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
w, h, pixels = int(parts[1]), int(parts[2]), parts[4]
rows = range(int(h * 0.80), int(h * 0.90))
print(sum(1 for y in rows for x in range(w) if pixels[3 * (y * w + x):3 * (y * w + x) + 3] == bytes((148, 0, 211))))'
}
export -f low_violet
check "  the zeros are drawn at the floor" bash -c "[ \$(low_violet zero.png) -gt 20 ]"
check "  nothing there without them" bash -c "[ \$(low_violet nozero.png) -eq 0 ]"

check "missing log" fails_with "plot_convergence: cannot read 'none.csv'" bash "$script" -o x.png a.csv none.csv
check "unknown column" fails_with "plot_convergence: 'c.csv': no column 'spheres_best'" \
  bash "$script" -o x.png -y spheres_best a.csv c.csv
: >empty.csv
check "empty log" fails_with "plot_convergence: 'empty.csv': empty, no header line" bash "$script" -o x.png empty.csv
head -n 1 a.csv >header.csv
check "header only" fails_with "plot_convergence: 'header.csv': no rows after the header" bash "$script" -o x.png header.csv
check "bad size" fails_with "plot_convergence: picture size '800' is not WxH" bash "$script" -s 800 a.csv
check "output folder missing" fails_with "plot_convergence: cannot write 'nowhere/x.png'" \
  bash "$script" -o nowhere/x.png a.csv
check "no failed picture left" bash -c '[ ! -e x.png ]'
check "no log" bash -c "bash '$script' 2>&1 | grep -q '^plot_convergence: no log given'"
check "option without its value" fails_with "plot_convergence: option -o needs a value" bash "$script" a.csv -o

[ $failures -eq 0 ] && echo "plot_convergence: all checks passed"
exit $((failures > 0))
