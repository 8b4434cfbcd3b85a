#!/usr/bin/env bash
# Plots one or more convergence logs (CSV with a header line) into one PNG
# through gnuplot, one line per log, for comparing runs and settings.
#
#   plot_convergence.sh [-o OUT.png] [-x COLUMN] [-y COLUMN] [-l] [-s WxH] LOG.csv...
#
#   -o OUT.png  the picture to write (default convergence.png)
#   -x COLUMN   horizontal column (default: each log's first column,
#               iteration for voxelbreed's logs, generation for sinoforge's)
#   -y COLUMN   vertical column (default best)
#   -l          logarithmic vertical axis (values of 0 or less are left out)
#   -s WxH      picture size in pixels (default 800x500)
#
# Logs: voxelbreed's iteration,evaluations,best,mean,worst,spheres_best,
# spheres_best_pruned,spheres_mean,seconds and sinoforge's generation,
# evaluations,best,mean,worst,inclusions_best,seconds; any CSV whose header
# names the columns will do. Every line after the header is a point.
# Status 0, or 1 with one line on standard error starting with
# "plot_convergence: ".
set -euo pipefail

me=plot_convergence
fail() { echo "$me: $*" >&2; exit 1; }

out=convergence.png xcol= ycol=best logy=0 size=800x500
while getopts ":o:x:y:ls:" opt; do
  case $opt in
    o) out=$OPTARG ;;
    x) xcol=$OPTARG ;;
    y) ycol=$OPTARG ;;
    l) logy=1 ;;
    s) size=$OPTARG ;;
    :) fail "option -$OPTARG needs a value" ;;
    *) fail "unknown option -$OPTARG (usage: $me [-o OUT.png] [-x COLUMN] [-y COLUMN] [-l] [-s WxH] LOG.csv...)" ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || fail "no log given (usage: $me [-o OUT.png] [-x COLUMN] [-y COLUMN] [-l] [-s WxH] LOG.csv...)"
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || fail "picture size '$size' is not WxH"
command -v gnuplot >/dev/null || fail "gnuplot not found (Debian package gnuplot-nox)"

# The 1-based index of column $2 in the header of log $1, or nothing.
column_index() {
  head -n 1 -- "$1" | tr -d '\r' | awk -F, -v want="$2" \
    '{ for (i = 1; i <= NF; ++i) if ($i == want) { print i; exit } }'
}
first_column() { head -n 1 -- "$1" | tr -d '\r' | cut -d, -f1; }
# A string for gnuplot in single quotes, where '' stands for one quote;
# gnuplot runs backquoted commands only inside double quotes. A control
# character (a line end would end the command and start another) shows as '?'.
gp_quote() {
  local text=${1//[[:cntrl:]]/?}
  printf "'%s'" "${text//\'/\'\'}"
}

# gnuplot works in a folder of its own and reads every log through a link
# of a plain name there: no path is ever part of its commands.
# (The folder by expansion: $(dirname) would drop a name's final line ends.)
case $out in */*) outdir=${out%/*} ;; *) outdir=. ;; esac
work=$(mktemp -d "${outdir:-/}/.plot_convergence.XXXXXX" 2>/dev/null) || fail "cannot write '$out'"
trap 'rm -rf -- "$work"' EXIT

plots=() xnames=() n=0
for log in "$@"; do
  { [ -f "$log" ] && [ -r "$log" ]; } || fail "cannot read '$log'"
  [ -s "$log" ] || fail "'$log': empty, no header line"
  x=${xcol:-$(first_column "$log")}
  xi=$(column_index "$log" "$x")
  yi=$(column_index "$log" "$ycol")
  [ -n "$xi" ] || fail "'$log': no column '$x'"
  [ -n "$yi" ] || fail "'$log': no column '$ycol'"
  [ "$(wc -l <"$log")" -ge 2 ] || fail "'$log': no rows after the header"
  n=$((n + 1))
  ln -s -- "$(realpath -- "$log")" "$work/log-$n.csv" || fail "cannot link '$log'"
  plots+=("'log-$n.csv' using $xi:$yi every ::1 with lines linewidth 2 title $(gp_quote "$log")")
  xnames+=("$x")
done
# One horizontal label when all logs agree on it.
xlabel=$(printf '%s\n' "${xnames[@]}" | sort -u | paste -sd/ -)

plot_list=$(IFS=,; echo "${plots[*]}")
{
  echo "set terminal push"
  echo "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) { set terminal pngcairo size ${size/x/,} noenhanced } else { set terminal png size ${size/x/,} noenhanced }"
  echo "set output 'plot.png'"
  echo "set datafile separator ','"
  echo "set key top right noenhanced"
  echo "set grid"
  echo "set xlabel $(gp_quote "$xlabel")"
  echo "set ylabel $(gp_quote "$ycol")"
  [ $logy = 1 ] && echo "set logscale y"
  echo "plot $plot_list"
  echo "set output"
} | (cd -- "$work" && gnuplot 2>gnuplot.err) || { cat "$work/gnuplot.err" >&2; fail "gnuplot failed"; }
[ -s "$work/plot.png" ] || fail "gnuplot wrote no picture"
mv -f -- "$work/plot.png" "$out"
