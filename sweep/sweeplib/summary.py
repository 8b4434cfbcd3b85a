"""`sweep summary`'s figures: the runs and their records, the statistics per
setting, the paired differences, and the Markdown and CSV tables."""

import csv
import io
import math
import os
import random
import stat
import statistics

from .common import Corrupt
from .manifest import manifest_entry, read_manifest, run_name
from .records import read_record


def number_or_none(text):
    try:
        x = float(text)
    except (TypeError, ValueError):
        return None
    return x if math.isfinite(x) else None


MAX_LOG_BYTES = 256 << 20


def inside_file(folder, relative, limit):
    """The bytes of FOLDER/RELATIVE when it is a regular file inside FOLDER
    (links followed only where they stay inside) of at most LIMIT bytes;
    Corrupt otherwise."""
    path = os.path.join(folder, relative)
    real, top = os.path.realpath(path), os.path.realpath(folder)
    if os.path.isabs(relative) or not real.startswith(top + os.sep):
        raise Corrupt(f"'{relative}' lies outside the run's folder")
    try:
        fd = os.open(real, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise Corrupt(f"'{relative}' cannot be read: {e.strerror}")
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise Corrupt(f"'{relative}' is not a regular file")
        data = f.read(limit + 1)
    if len(data) > limit:
        raise Corrupt(f"'{relative}' is larger than {limit} bytes")
    return data


def read_trace(folder, log):
    """A run's best value against evaluations, from its CSV log."""
    text = inside_file(folder, log, MAX_LOG_BYTES).decode("utf-8", errors="replace")
    try:
        rows = list(csv.DictReader(io.StringIO(text.replace("\0", ""))))
    except csv.Error as e:
        raise Corrupt(f"'{log}' is no CSV log: {e}")
    if rows and not {"evaluations", "best"} <= set(rows[0]):
        raise Corrupt(f"'{log}' has no columns evaluations and best")
    points = [(number_or_none(r.get("evaluations")), number_or_none(r.get("best")))
              for r in rows]
    return [p for p in points if None not in p]


def collect(manifest, root):
    """(entry, record or None) for every manifest line, in order. A run whose
    record or log cannot be read is kept as corrupt, with the reason."""
    lines = read_manifest(manifest)
    runs = []
    for number, line in enumerate(lines, 1):
        entry = manifest_entry(line, number)
        folder = os.path.join(root, "runs", run_name(number, len(lines)))
        run = {"number": number, "name": run_name(number, len(lines)), "folder": folder,
               "entry": entry, "record": None, "corrupt": None, "trace": []}
        try:
            run["record"] = read_record(os.path.join(folder, "record.txt"))
            if run["record"] and run["record"]["status"] == "ok":
                derived = fitness_per_mass(run["record"])
                if derived is not None:
                    run["record"]["fitness_per_mass"] = derived
                if "log" in run["record"]:
                    run["trace"] = read_trace(folder, run["record"]["log"])
        except Corrupt as e:
            run["record"], run["corrupt"] = None, str(e)
        runs.append(run)
    return runs


# The scores that say how good a reconstruction is lead every table: the
# Dice of the better of the result and its mirror, the matched spheres or
# circles, and the fitness per unit of the truth's mass (fitness_result over
# voxels_truth, in 2D over pixels_truth), which compares cases of different
# sizes. Then the search's own best, the other scores, counts and times.
HEADLINE = ["score_dice_best", "score_matched", "fitness_per_mass"]
# Paired comparisons: (key, label, +1 when larger is better, -1 when smaller is).
PAIRED = [("score_dice_best", "Dice (best of mirror)", 1), ("score_dice", "Dice", 1),
          ("fitness_per_mass", "fitness/mass", -1)]
BOOTSTRAP_RESAMPLES = 2000
BOOTSTRAP_SEED = 20240601  # every comparison starts its own generator from it


def fitness_per_mass(record):
    """fitness_result over the truth's voxels (3D) or pixels (2D), as text; None without them."""
    fitness = number_or_none(record.get("score_fitness_result"))
    mass = number_or_none(record.get("score_voxels_truth", record.get("score_pixels_truth")))
    if fitness is None or not mass:
        return None
    return repr(fitness / mass)


def pair_key(entry):
    """What two runs of different settings share when they are a pair: the
    case and the run seed."""
    return tuple((k, v) for k, v in entry.items() if k not in ("setting", "options"))


def bootstrap_median_interval(diffs, seed=BOOTSTRAP_SEED, resamples=BOOTSTRAP_RESAMPLES):
    """The 95 % percentile interval of the median of DIFFS under resampling
    with replacement: RESAMPLES medians from a generator seeded with SEED, the
    interval their 2.5th and 97.5th percentiles (sorted medians at the indices
    round(0.025 (R - 1)) and round(0.975 (R - 1)))."""
    rng = random.Random(seed)
    n = len(diffs)
    medians = sorted(statistics.median([diffs[rng.randrange(n)] for _ in range(n)])
                     for _ in range(resamples))
    return (medians[round(0.025 * (resamples - 1))], medians[round(0.975 * (resamples - 1))])


def paired_differences(runs, settings):
    """For each setting after the first of its program, against that first
    one (the baseline): per paired score, the differences setting - baseline
    over the pairs both have, their median, its bootstrap interval, and the
    counts improved, worsened and unchanged."""
    ok = [r for r in runs if r["record"] and r["record"]["status"] == "ok"]
    by_setting = {}
    for run in ok:
        by_setting.setdefault(run["entry"]["setting"], {})[pair_key(run["entry"])] = run["record"]
    baselines, rows = {}, []
    for setting in settings:
        mine = [r for r in ok if r["entry"]["setting"] == setting]
        if not mine:
            continue
        program = mine[0]["entry"]["program"]
        if program not in baselines:
            baselines[program] = setting
            continue
        base = by_setting[baselines[program]]
        for key, label, sign in PAIRED:
            diffs = []
            for pair, record in by_setting[setting].items():
                if pair in base:
                    a, b = number_or_none(base[pair].get(key)), number_or_none(record.get(key))
                    if a is not None and b is not None:
                        diffs.append(b - a)
            if not diffs:
                continue
            low, high = bootstrap_median_interval(diffs)
            rows.append({"setting": setting, "baseline": baselines[program], "score": key,
                         "label": label, "pairs": len(diffs),
                         "median": statistics.median(diffs), "low": low, "high": high,
                         "improved": sum(1 for d in diffs if d * sign > 0),
                         "worsened": sum(1 for d in diffs if d * sign < 0),
                         "unchanged": sum(1 for d in diffs if d == 0)})
    return rows


def constant_keys(settings, rows):
    """Scores that are the same for every setting (the cases' own figures,
    such as score_n, or score_count_truth over the same cases): shown once."""
    by_key = {}
    for r in rows:
        by_key.setdefault(r["score"], []).append(r)
    constant = []
    for key, cells in by_key.items():
        if len(settings) < 2 or len(cells) != len(settings) or not cells[0]["n"]:
            continue
        # One value in every run; or the same figures from the same cases.
        values = {c[k] for c in cells for k in ("min", "max")}
        figures = {tuple(c[k] for k in ("n", "median", "mean", "sd", "min", "max"))
                   for c in cells}
        if len(values) == 1 or len(figures) == 1:
            constant.append(key)
    return constant


def score_keys(records):
    """The summarised values: the headline scores present, best, truthscore's
    other scores, then the counts and times."""
    present = {key for record in records for key in record}
    keys = [k for k in HEADLINE if k in present] + ["best"]
    for record in records:
        for key in record:
            if key.startswith("score_") and key not in keys:
                keys.append(key)
    return keys + ["evaluations", "iterations", "recon_seconds", "seconds"]


def statistics_of(values):
    n = len(values)
    return {"n": n,
            "median": statistics.median(values) if n else None,
            "mean": statistics.fmean(values) if n else None,
            "sd": statistics.stdev(values) if n > 1 else None,
            "min": min(values) if n else None,
            "max": max(values) if n else None}


def summarise(runs):
    """Rows (score, setting, statistics) over the ok runs, settings in manifest order."""
    settings = []
    for run in runs:
        if run["entry"]["setting"] not in settings:
            settings.append(run["entry"]["setting"])
    ok = [r for r in runs if r["record"] and r["record"]["status"] == "ok"]
    rows = []
    for key in score_keys([r["record"] for r in ok]):
        for setting in settings:
            values = [number_or_none(r["record"].get(key)) for r in ok
                      if r["entry"]["setting"] == setting]
            values = [v for v in values if v is not None]
            if values or key in ("best",):
                rows.append({"score": key, "setting": setting, **statistics_of(values)})
    return settings, rows


def fmt(x, digits=6):
    """X to DIGITS significant digits; a whole number below 10^9 that would
    take an exponent is written out (15482, not 1.548e+04)."""
    if x is None:
        return ""
    text = f"{x:.{digits}g}"
    if "e+" in text and abs(x) < 1e9:
        text = f"{x:.0f}"
    return text


def md_cell(value):
    """Text for a Markdown table cell: a '|' (or a backslash before it) does
    not end the cell."""
    return str(value).replace("\\", "\\\\").replace("|", "\\|")


def resumptions(runs):
    """A line on the runs that went on from a checkpoint, or "" when none did."""
    counts = [int(r["record"]["resumed"]) for r in runs if r["record"] and
              r["record"].get("resumed", "").isdigit() and int(r["record"]["resumed"]) > 0]
    if not counts:
        return ""
    return (f"{len(counts)} run{'s' if len(counts) > 1 else ''} went on from a checkpoint, "
            f"{sum(counts)} time{'s' if sum(counts) > 1 else ''} in all.")


def markdown_tables(runs, rows, paired=()):
    out = ["| score | setting | n | median | mean ± sd | min | max |",
           "|---|---|---|---|---|---|---|"]
    for r in rows:
        spread = fmt(r["mean"]) + (f" ± {fmt(r['sd'])}" if r["sd"] is not None else "")
        out.append(f"| {md_cell(r['score'])} | {md_cell(r['setting'])} | {r['n']} | "
                   f"{fmt(r['median'])} | {spread} | {fmt(r['min'])} | {fmt(r['max'])} |")
    if paired:
        out += ["", "Paired differences (setting minus the one it is set against, over the "
                "cases and run seeds both have; bootstrap 95 % interval of the median):", "",
                "| " + " | ".join(PAIRED_HEADER) + " |",
                "|" + "---|" * len(PAIRED_HEADER)]
        out += ["| " + " | ".join(md_cell(c) for c in paired_cells(p)) + " |" for p in paired]
    if resumptions(runs):
        out += ["", resumptions(runs)]
    problems = problem_runs(runs)
    out += ["", f"Failed or missing runs: {len(problems)}"]
    if problems:
        out += ["", "| run | setting | case | run seed | status | stage | exit | message |",
                "|---|---|---|---|---|---|---|---|"]
        for p in problems:
            out.append("| " + " | ".join(md_cell(p[k]) for k in
                       ("run", "setting", "case", "run_seed", "status", "stage", "exit",
                        "message")) + " |")
    return "\n".join(out) + "\n"


def case_label(entry):
    if entry["program"] == "3d":
        return f"3d N={entry['size']} {entry['mode']} seed {entry['case_seed']}"
    noise = f" noise {entry['noise']}" if entry["noise"] else ""
    return (f"2d N={entry['size']} K={entry['circles']} views {entry['views']}{noise} "
            f"seed {entry['case_seed']}")


def problem_runs(runs):
    """Failed, corrupt and missing runs: listed, never dropped."""
    problems = []
    for run in runs:
        record = run["record"]
        if record and record["status"] == "ok":
            continue
        if run["corrupt"]:
            status, message = "corrupt", run["corrupt"]
        else:
            status = record["status"] if record else "missing"
            message = record.get("message", "") if record else "no record"
        problems.append({"run": run["name"], "setting": run["entry"]["setting"],
                         "case": case_label(run["entry"]), "run_seed": run["entry"]["run_seed"],
                         "status": status,
                         "stage": record.get("stage", "") if record else "",
                         "exit": record.get("exit", "") if record else "",
                         "message": message})
    return problems


def write_csv(path, rows):
    columns = ["score", "setting", "n", "median", "mean", "sd", "min", "max"]
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(columns)
        for r in rows:
            writer.writerow([r[c] if c in ("score", "setting", "n")
                             else ("" if r[c] is None else repr(r[c])) for c in columns])


PAIRED_HEADER = ["setting", "against", "score", "pairs", "median diff.", "95 % interval",
                 "better", "worse", "same"]


def paired_cells(p):
    return [p["setting"], p["baseline"], p["label"], str(p["pairs"]), fmt(p["median"], 4),
            f"{fmt(p['low'], 4)} … {fmt(p['high'], 4)}", str(p["improved"]),
            str(p["worsened"]), str(p["unchanged"])]
