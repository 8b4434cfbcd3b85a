#!/usr/bin/python3
"""The usual discrete-tomography baseline for a 2D pipe case: an algebraic
reconstruction (scikit-image's iradon_sart) of the measured projections,
thresholded half-way between the two known grey levels (0 and the
attenuation of wall and inclusions), judged against the truth.

    peer_baseline_2d.py TRUTH MEASURED ANGLES... [--lac L] [--iterations K]

TRUTH is the case's origin.txt (wall, bore, inclusions), MEASURED its
projection dump (one value per line, an empty line after each view: the
generator's proj.txt), ANGLES the views in degrees. Prints one line:
    dice=D count_result=C count_truth=T
Dice is that of the thresholded picture against the truth rendered as the
reconstruction renders it (pixel (j, i) samples the point x = j, y = i; the
wall ring on or inside the outer circle and strictly outside the bore, the
inclusions on or inside their circles). The inclusion count is the number
of foreground components of at least 4 pixels besides the largest (the
ring).

The projector's orientation against scikit-image's (angle sense and
detector direction) is found once per case by projecting the rendered
truth with scikit-image's radon in each of the candidate conventions and
keeping the one closest to the measured values: the acquisition geometry,
not the object, is what this uses of the truth.
Needs Debian's python3-numpy and python3-skimage.
"""
import sys

import numpy as np
from skimage.measure import label
from skimage.transform import iradon_sart, radon


def read_truth(name):
    with open(name) as f:
        words = f.read().split()
    n = int(words[0])
    return [tuple(float(v) for v in words[1 + 3 * k:4 + 3 * k]) for k in range(n)]


def read_measured(name, views, size):
    rows, row = [], []
    with open(name) as f:
        for line in f:
            line = line.strip()
            if line:
                row.append(float(line))
            elif row:
                rows.append(row)
                row = []
    if row:
        rows.append(row)
    rows = rows[:views]
    return np.array([r[:size] for r in rows]).T  # detector x view


def render(circles, size, lac):
    y, x = np.mgrid[0:size, 0:size].astype(float)
    (wx, wy, wr), (bx, by, br) = circles[0], circles[1]
    d2w = (x - wx) ** 2 + (y - wy) ** 2
    d2b = (x - bx) ** 2 + (y - by) ** 2
    pic = (d2w <= wr * wr) & (d2b > br * br)
    for cx, cy, r in circles[2:]:
        pic |= (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return pic.astype(float) * lac


CONVENTIONS = [(sign, offset, flip) for sign in (1, -1) for offset in (0, 90, 180, 270)
               for flip in (False, True)]


def oriented(angles, convention):
    sign, offset, _ = convention
    return np.mod(sign * np.asarray(angles) + offset, 360.0)


def inclusion_count(binary):
    labels = label(binary, connectivity=2)
    sizes = np.bincount(labels.ravel())[1:]
    if sizes.size == 0:
        return 0
    sizes = np.sort(sizes)[::-1]
    return int(np.sum(sizes[1:] >= 4))


def main(argv):
    lac, iterations, rest = 1.0, 5, []
    k = 1
    while k < len(argv):
        if argv[k] == "--lac":
            lac = float(argv[k + 1]); k += 2
        elif argv[k] == "--iterations":
            iterations = int(argv[k + 1]); k += 2
        else:
            rest.append(argv[k]); k += 1
    truth_file, measured_file, angles = rest[0], rest[1], [float(a) for a in rest[2:]]
    circles = read_truth(truth_file)
    size = 100
    measured = read_measured(measured_file, len(angles), 10 ** 6)
    size = measured.shape[0]
    truth = render(circles, size, lac)
    best, best_err = None, None
    for c in CONVENTIONS:
        sino = radon(truth, theta=oriented(angles, c), circle=True)
        if c[2]:
            sino = sino[::-1, :]
        err = float(np.sum((sino - measured) ** 2))
        if best_err is None or err < best_err:
            best, best_err = c, err
    data = measured[::-1, :] if best[2] else measured
    theta = oriented(angles, best)
    image = None
    for _ in range(iterations):
        image = iradon_sart(data, theta=theta, image=image, clip=(0.0, lac))
    binary = image > lac / 2
    t = truth > lac / 2
    total = binary.sum() + t.sum()
    dice = 1.0 if total == 0 else 2.0 * np.logical_and(binary, t).sum() / total
    print("dice=%.4f count_result=%d count_truth=%d" % (dice, inclusion_count(binary),
                                                        len(circles) - 2))


if __name__ == "__main__":
    main(sys.argv)
