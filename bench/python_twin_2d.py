#!/usr/bin/env python3
"""A plain Python twin of the default 2D run's scoring: proj_fast (all
views at once, the pipe's chords and shared inclusions walked once from
view 0) and the score's loop over views and bins, in pure Python (no
numpy), formula for formula and in the same order, so that its scores are
the program's bit for bit.

    python_twin_2d.py INIT MEASURED CONF [--repeat K] [--weights PW QW]

INIT is the run's init.t (PROJ_ANGLE, LAC_CYL, LAC_CIRC, PIC_SIZE lines are
read; the rest is ignored), MEASURED its toReconstruct_filter_o.t (one value
per line, views one after the other), CONF a circle list (count, then x y r
per line: out/result.txt). The penalty table is the driver's default
(11 entries, 5 4 3 2 1 0 1 2 3 4 5); PW and QW are proj_weight and
penalty_weight (default 0.0025 and 0.2, the seventh and eighth values of
parameters.t). Prints
    score=S evaluations=K seconds=T per_evaluation_us=U
with S printed as %.17g, the score of CONF, computed K times (default 2000)
to time one evaluation. Any Python 3 runs it.
"""
import math
import sys
import time


def read_init(name):
    angles, lac_cyl, lac_circ, pic = [], 1.0, 1.0, 100
    with open(name) as f:
        for line in f:
            if "=" not in line:
                continue
            key, value = (w.strip() for w in line.split("=", 1))
            key = key.upper()
            if key == "PROJ_ANGLE":
                angles.append(float(value))
            elif key == "LAC_CYL":
                lac_cyl = float(value)
            elif key == "LAC_CIRC":
                lac_circ = float(value)
            elif key == "PIC_SIZE":
                pic = int(value)
    return angles, lac_cyl, lac_circ, pic


def read_numbers(name):
    with open(name) as f:
        return [float(w) for w in f.read().split()]


def read_conf(name):
    words = read_numbers(name)
    n = int(words[0])
    return [tuple(words[1 + 3 * k:4 + 3 * k]) for k in range(n)]


def start_of(xp, r, lo, hi, nr_bins):
    # step 1: the last position at or before the left edge, or lo.
    if xp - r > lo:
        q = (xp - r - lo) / 1.0
        if not q < nr_bins:
            return nr_bins, hi
        j = int(q)
        return j, j * 1.0 + lo
    return 0, lo


def walk(xp, r, w, start, hi, nr_bins, rows, sign):
    j, s = start
    while xp + r >= s and s < hi and j < nr_bins:
        d = r * r - (xp - s) * (xp - s)
        if d > 0:
            v = math.sqrt(d) * 2 * w
            for row in rows:
                if sign > 0:
                    row[j] += v
                else:
                    row[j] -= v
        s = s + 1.0
        j += 1


def proj_fast(circles, angles, lac_cyl, lac_circ, pic):
    lo, hi = 0.0, float(pic) - 1.0
    cx = cy = (float(pic) - 1.0) / 2
    nr_bins = int((hi - lo + 1) / 1.0)
    rows = [[0.0] * nr_bins for _ in angles]
    rotated = []
    for a in angles:
        t = (-90.0 - a) / 180.0 * 3.141592653589793
        c, s = math.cos(t), math.sin(t)
        rotated.append([cx + c * (x - cx) - s * (y - cy) for x, y, _ in circles])
    for i in range(2, len(circles)):
        r = circles[i][2]
        first = start_of(rotated[0][i], r, lo, hi, nr_bins)
        if all(start_of(rot[i], r, lo, hi, nr_bins) == first for rot in rotated[1:]):
            walk(rotated[0][i], r, lac_circ, first, hi, nr_bins, rows, 1)
        else:
            for k, rot in enumerate(rotated):
                walk(rot[i], r, lac_circ, start_of(rot[i], r, lo, hi, nr_bins), hi, nr_bins,
                     [rows[k]], 1)
    for i, sign in ((0, 1), (1, -1)):
        if i < len(circles):
            r = circles[i][2]
            walk(rotated[0][i], r, lac_cyl, start_of(rotated[0][i], r, lo, hi, nr_bins), hi,
                 nr_bins, rows, sign)
    return rows


def score(circles, measured, angles, lac_cyl, lac_circ, pic, table, pw, qw):
    n = len(circles)
    if n > len(table) or n < 1:
        return float("inf")
    rows = proj_fast(circles, angles, lac_cyl, lac_circ, pic)
    total = 0.0
    for k, row in enumerate(rows):
        base = k * pic
        for j, b in enumerate(row):
            total = pw * abs(math.trunc(b - measured[base + j])) + total
    return qw * table[n - 1] + total


def main(argv):
    args, repeat, pw, qw = [], 2000, 0.0025, 0.2
    i = 1
    while i < len(argv):
        if argv[i] == "--repeat":
            repeat = int(argv[i + 1])
            i += 2
        elif argv[i] == "--weights":
            pw, qw = float(argv[i + 1]), float(argv[i + 2])
            i += 3
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 3:
        sys.stderr.write("python_twin_2d.py: usage: INIT MEASURED CONF [--repeat K] "
                         "[--weights PW QW]\n")
        return 2
    angles, lac_cyl, lac_circ, pic = read_init(args[0])
    measured = read_numbers(args[1])
    circles = read_conf(args[2])
    table = [5.0, 4.0, 3.0, 2.0, 1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    start = time.process_time()
    for _ in range(repeat):
        s = score(circles, measured, angles, lac_cyl, lac_circ, pic, table, pw, qw)
    seconds = time.process_time() - start
    print("score=%.17g evaluations=%d seconds=%.3f per_evaluation_us=%.1f" %
          (s, repeat, seconds, seconds / repeat * 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
