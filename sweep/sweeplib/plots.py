"""The summary's PNG plots, drawn by gnuplot: scores against the setting and
the convergence of the runs of each setting."""

import math
import os
import re
import shutil
import statistics
import subprocess

from .common import warn
from .summary import number_or_none


def swept_axis(settings):
    """(label, x values) when every setting is one option at a numeric value,
    e.g. '-p 20' / '-p 50' or 'p_cross=0.1' / 'p_cross=0.5'; else None."""
    names, xs = set(), []
    for setting in settings:
        m = re.fullmatch(r"(\S+?)(?: |=)(\S+)", setting)
        x = number_or_none(m.group(2)) if m else None
        if x is None:
            return None
        names.add(m.group(1))
        xs.append(x)
    if len(names) != 1 or len(set(xs)) != len(xs):
        return None
    return names.pop(), xs


def gnuplot_quote(text):
    """TEXT as an inert gnuplot string: single quotes (gnuplot runs backquoted
    commands inside double quotes only), a quote written twice, and control
    characters, which would end the line and start a command, shown as '?'."""
    text = "".join("?" if ord(c) < 32 or ord(c) == 127 else c for c in text)
    return "'" + text.replace("'", "''") + "'"


def file_stem(text):
    """A file name part made of TEXT: letters, digits, '_' and '-' only."""
    return re.sub(r"[^A-Za-z0-9_-]", "_", text)[:60] or "_"


def run_gnuplot(script_path_, out_dir):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        warn("gnuplot not found on PATH (Debian package 'gnuplot-nox'): no plots")
        return False
    done = subprocess.run([gnuplot, script_path_], cwd=out_dir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        warn(f"gnuplot failed on '{script_path_}': {done.stdout.strip()}")
        return False
    return True


def plot_scores(runs, settings, keys, out_dir):
    """One PNG per score and program: every run's value (points) and the
    median per setting (line), against the swept setting."""
    programs = []
    for run in runs:
        if run["entry"]["program"] not in programs:
            programs.append(run["entry"]["program"])
    plots = []
    for program in programs:
        mine = [r for r in runs if r["entry"]["program"] == program]
        names = [s for s in settings if any(r["entry"]["setting"] == s for r in mine)]
        suffix = f"-{program}" if len(programs) > 1 else ""
        plots += plot_program_scores(mine, names, keys, out_dir, suffix)
    return plots


def plot_program_scores(runs, settings, keys, out_dir, suffix):
    axis = swept_axis(settings)
    xs = axis[1] if axis else list(range(1, len(settings) + 1))
    ok = [r for r in runs if r["record"] and r["record"]["status"] == "ok"]
    plots = []
    data_dir = os.path.join(out_dir, "data")
    os.makedirs(data_dir, exist_ok=True)
    for key in keys:
        points, medians = [], []
        for x, setting in zip(xs, settings):
            values = [number_or_none(r["record"].get(key)) for r in ok
                      if r["entry"]["setting"] == setting]
            values = [v for v in values if v is not None]
            points += [(x, v) for v in values]
            if values:
                medians.append((x, statistics.median(values)))
        if not points:
            continue
        name = f"score-{file_stem(key)}{suffix}"
        if name + ".png" in plots:
            name += f"-{len(plots) + 1}"
        title = f"{key} per setting" + (f", {suffix[1:]}" if suffix else "")
        with open(os.path.join(data_dir, name + ".dat"), "w") as f:
            f.write("".join(f"{x!r} {v!r}\n" for x, v in points) + "\n\n")
            f.write("".join(f"{x!r} {v!r}\n" for x, v in medians))
        tics = "" if axis else ("set xtics (" + ", ".join(
            f"{gnuplot_quote(s)} {x}" for x, s in zip(xs, settings)) + ") rotate by -20\n")
        script = (f"set terminal pngcairo size 640,400 noenhanced font 'sans,11'\n"
                  f"set output {gnuplot_quote(name + '.png')}\n"
                  f"set title {gnuplot_quote(title)}\n"
                  f"set xlabel {gnuplot_quote(axis[0] if axis else 'setting')}\n"
                  f"set ylabel {gnuplot_quote(key)}\nset grid\n"
                  "set key at screen 0.98, 0.97 right top\n"
                  f"set offsets graph 0.05, graph 0.05, graph 0.05, graph 0.05\n{tics}"
                  f"plot {gnuplot_quote('data/' + name + '.dat')} index 0 with points pt 7 "
                  f"ps 0.8 title 'runs', '' index 1 with linespoints lw 2 title 'median'\n")
        with open(os.path.join(out_dir, name + ".gp"), "w") as f:
            f.write(script)
        if run_gnuplot(name + ".gp", out_dir):
            plots.append(name + ".png")
    return plots


def count_tics(low, high, most=6):
    """gnuplot tics for counts from LOW to HIGH: at most MOST, a step of 1, 2
    or 5 times a power of ten, labelled short and exact (20k, 1.5M)."""
    span = max(high - low, 1)
    step = 1
    while span / step > most:
        for factor in (2, 2.5, 2):
            step *= factor
            if span / step <= most:
                break
    step = int(step)

    def label(n):
        for size, suffix in ((10**9, "G"), (10**6, "M"), (10**3, "k")):
            if abs(n) >= size:
                return f"{n / size:g}{suffix}"
        return f"{n:g}"
    first = math.ceil(low / step) * step
    return ", ".join(f"{gnuplot_quote(label(n))} {n}" for n in range(first, int(high) + 1, step))


def plot_convergence(runs, settings, out_dir):
    """Per setting, one PNG overlaying the best-so-far curves of its runs.
    The panels of one program share their axes, so they compare at a glance."""
    ok = [r for r in runs if r["record"] and r["record"]["status"] == "ok"]
    panels = []
    for index, setting in enumerate(settings, 1):
        traces = [(run, run["trace"]) for run in ok
                  if run["entry"]["setting"] == setting and run["trace"]]
        if traces:
            panels.append((index, setting, traces[0][0]["entry"]["program"], traces))
    ranges = {}
    for _, _, program, traces in panels:
        xs = [x for _, points in traces for x, _ in points]
        ys = [y for _, points in traces for _, y in points]
        lo = ranges.get(program, (min(xs), max(xs), min(ys), max(ys)))
        ranges[program] = (min(lo[0], min(xs)), max(lo[1], max(xs)),
                           min(lo[2], min(ys)), max(lo[3], max(ys)))
    plots = []
    for index, setting, program, traces in panels:
        name = f"convergence-{index}"
        with open(os.path.join(out_dir, "data", name + ".dat"), "w") as f:
            for _, points in traces:
                f.write("".join(f"{x!r} {y!r}\n" for x, y in points) + "\n\n")
        x0, x1, y0, y1 = ranges[program]
        # The first bests are often ten times the last: a log scale shows both,
        # where no best of the program is 0.
        log = y0 > 0
        if x1 <= x0:
            x1 = x0 + 1
        if y1 <= y0:
            y0, y1 = (y0 / 2, y0 * 2) if log else (y0 - 1, y1 + 1)
        yrange = f"[{y0 / 1.2!r}:{y1 * 1.2!r}]" if log else \
            f"[{y0 - 0.05 * (y1 - y0)!r}:{y1 + 0.05 * (y1 - y0)!r}]"
        lines = [f"{gnuplot_quote('data/' + name + '.dat')} index {i} with lines lw 1.5 "
                 f"title {gnuplot_quote('run ' + run['name'])}"
                 for i, (run, _) in enumerate(traces)]
        script = ("set terminal pngcairo size 640,400 noenhanced font 'sans,11'\n"
                  f"set output {gnuplot_quote(name + '.png')}\n"
                  f"set title {gnuplot_quote('convergence: ' + setting)}\n"
                  "set xlabel 'evaluations'\nset ylabel 'best'\nset grid\n"
                  f"set xrange [{x0!r}:{x1!r}]\nset yrange {yrange}\n"
                  f"set xtics ({count_tics(x0, x1)})\n"
                  + ("set logscale y\nset format y '%g'\n" if log else "")
                  + ("set key outside right\n" if len(traces) <= 12 else "unset key\n")
                  + "plot " + ", ".join(lines) + "\n")
        with open(os.path.join(out_dir, name + ".gp"), "w") as f:
            f.write(script)
        if run_gnuplot(name + ".gp", out_dir):
            plots.append((setting, name + ".png"))
    return plots
