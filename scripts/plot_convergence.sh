#!/usr/bin/env bash
# Plots one or more convergence logs (CSV with a header line) into one PNG
# through gnuplot, one line per log, for comparing runs and settings.
#
#   plot_convergence.sh [-o OUT.png] [-x COLUMN] [-y COLUMN] [-l] [-s WxH] LOG.csv...
#
# Options may come before, between or after the logs; "--" ends them.
# Status 0, or 1 with one line on standard error starting with
# "plot_convergence: ".
set -euo pipefail

me=plot_convergence
usage="usage: $me [-o OUT.png] [-x COLUMN] [-y COLUMN] [-l] [-s WxH] LOG.csv..."
fail() { echo "$me: $*" >&2; exit 1; }
help() {
  cat <<HELP
$usage

Plots CSV logs with a header line into one PNG through gnuplot, one line per
log, titled by its file name. Options may come anywhere; "--" ends them.

Output
  -o OUT.png   the picture to write (default convergence.png)
  -s WxH       picture size in pixels (default 800x500)
Data
  -x COLUMN    horizontal column (default: each log's first column,
               iteration for voxelbreed's logs, generation for sinoforge's)
  -y COLUMN    vertical column (default best)
  -l           logarithmic vertical axis; values of 0 or less are drawn at
               the axis floor (a decade below the smallest positive value)
               and marked with a dot
  -h, --help   this text

Logs: voxelbreed's iteration,evaluations,best,mean,worst,spheres_best,...
and sinoforge's generation,evaluations,best,mean,worst,...; any CSV whose
header names the columns will do. Every line after the header is a point.

Example
  $me -o compare.png -x evaluations -l run_a.csv run_b.csv
HELP
}

out=convergence.png xcol= ycol=best logy=0 size=800x500
logs=()
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) help; exit 0 ;;
    --) shift; logs+=("$@"); break ;;
    -o | -x | -y | -s)
      [ $# -ge 2 ] || fail "option $1 needs a value"
      case $1 in -o) out=$2 ;; -x) xcol=$2 ;; -y) ycol=$2 ;; -s) size=$2 ;; esac
      shift 2 ;;
    -l) logy=1; shift ;;
    -?*) fail "unknown option $1 ($usage)" ;;
    *) logs+=("$1"); shift ;;
  esac
done
set -- ${logs[@]+"${logs[@]}"}
[ $# -gt 0 ] || fail "no log given ($usage)"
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

# The smallest positive value of column $2 in log $1 (after its header), or nothing.
smallest_positive() {
  tail -n +2 -- "$1" | tr -d '\r' | awk -F, -v c="$2" \
    '$c + 0 > 0 && (m == "" || $c + 0 < m) { m = $c + 0 } END { if (m != "") print m }'
}

# Whether column $2 of log $1 holds a value of 0 or less after its header.
holds_nonpositive() {
  tail -n +2 -- "$1" | tr -d '\r' | awk -F, -v c="$2" '$c != "" && $c + 0 <= 0 { f = 1 } END { exit !f }'
}

plots=() zeros=() xnames=() n=0 floor= floored=0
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
  xnames+=("$x")
  if [ $logy = 0 ]; then
    plots+=("'log-$n.csv' using $xi:$yi every ::1 with lines linewidth 2 linecolor $n title $(gp_quote "$log")")
    continue
  fi
  # On a log scale a value of 0 or less is drawn at the axis floor, and a
  # dot marks each such point.
  plots+=("'log-$n.csv' using $xi:(column($yi) > 0 ? column($yi) : floor) every ::1 with lines linewidth 2 linecolor $n title $(gp_quote "$log")")
  zeros+=("'log-$n.csv' using $xi:(column($yi) > 0 ? 1/0 : floor) every ::1 with points pointtype 7 pointsize 1.2 linecolor $n notitle")
  low=$(smallest_positive "$log" "$yi")
  if holds_nonpositive "$log" "$yi"; then floored=1; fi
  if [ -n "$low" ] && { [ -z "$floor" ] || awk -v a="$low" -v b="$floor" 'BEGIN { exit !(a < b) }'; }; then
    floor=$low
  fi
done
# One horizontal label when all logs agree on it.
xlabel=$(printf '%s\n' "${xnames[@]}" | sort -u | paste -sd/ -)

if [ $logy = 1 ]; then
  # A decade below the smallest positive value (1 when there is none).
  floor=$(awk -v m="${floor:-10}" 'BEGIN { printf "%.17g", m / 10 }')
  # One key entry for the dots, on a point outside the picture, when a log
  # has such a value.
  [ $floored = 1 ] && zeros+=("1/0 with points pointtype 7 pointsize 1.2 linecolor rgb 'black' title '0 or less, drawn at the axis floor'")
  plots+=("${zeros[@]}")
fi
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
  if [ $logy = 1 ]; then
    echo "floor = $floor"
    echo "set logscale y"
    echo "set yrange [floor:*]"
  fi
  echo "plot $plot_list"
  echo "set output"
} | (cd -- "$work" && gnuplot 2>gnuplot.err) || { cat "$work/gnuplot.err" >&2; fail "gnuplot failed"; }
[ -s "$work/plot.png" ] || fail "gnuplot wrote no picture"
mv -f -- "$work/plot.png" "$out"
