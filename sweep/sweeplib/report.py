"""The summary's report.html: one page readable offline, with the plots and the
runs' pictures inside it."""

import base64
import html
import os
import urllib.parse

from .common import Corrupt, warn
from .summary import (BOOTSTRAP_RESAMPLES, BOOTSTRAP_SEED, HEADLINE, PAIRED_HEADER, case_label,
                      constant_keys, fmt, inside_file, number_or_none, paired_cells, problem_runs,
                      resumptions)


MAX_PICTURE_BYTES = 32 << 20


REPORT_STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
.row { display: flex; flex-wrap: wrap; gap: 0 3em; align-items: flex-start; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(480px, 1fr));
  gap: 0.6em; }
.plots img { width: 100%; height: auto; margin: 0; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: right; }
th { background: #eee; text-align: left; }
td.text { text-align: left; }
small { color: #555; }
tr.failed td { background: #fde2e2; }
.plots img { border: 1px solid #ccc; }
.thumbs img { width: 96px; height: 96px; object-fit: contain; border: 1px solid #ccc;
  image-rendering: pixelated; background: #000; }
#broken { color: #a00; font-weight: bold; }
"""

# Marks the page once every picture has loaded or failed, and names the
# pictures that did not load, so a broken report says so on its face.
REPORT_SCRIPT = """
window.addEventListener('load', function () {
  var images = Array.prototype.slice.call(document.images);
  var broken = images.filter(function (i) { return !i.complete || i.naturalWidth === 0; });
  document.body.setAttribute('data-images', images.length);
  document.body.setAttribute('data-images-loaded', images.length - broken.length);
  if (broken.length) {
    var p = document.getElementById('broken');
    p.textContent = broken.length + ' picture(s) did not load: ' +
      broken.map(function (i) { return i.getAttribute('data-file'); }).join(', ');
  }
});
"""


def data_uri(path, data=None):
    if data is None:
        with open(path, "rb") as f:
            data = f.read()
    return "data:image/png;base64," + base64.b64encode(data).decode("ascii")


def picture_files(run):
    """The run's pictures that go into the report: PNG files, regular and
    inside the run's folder; anything else there is named and left out."""
    folder = os.path.join(run["folder"], "pictures")
    try:
        names = sorted(n for n in os.listdir(folder) if n.lower().endswith(".png"))
    except OSError:
        return []
    pictures = []
    for name in names:
        relative = os.path.join("pictures", name)
        try:
            data = inside_file(run["folder"], relative, MAX_PICTURE_BYTES)
            if not data.startswith(b"\x89PNG\r\n\x1a\n"):
                raise Corrupt(f"'{relative}' is not a PNG")
        except Corrupt as e:
            warn(f"run {run['name']}: {e}: not in the report")
            continue
        pictures.append((os.path.join(folder, name), data))
    return pictures


def html_table(header, rows, row_class=None):
    e = html.escape
    out = ["<table><tr>" + "".join(f"<th>{e(h)}</th>" for h in header) + "</tr>"]
    for i, row in enumerate(rows):
        cls = f' class="{row_class(i)}"' if row_class and row_class(i) else ""
        cells = "".join(
            f'<td class="text">{e(str(c))}</td>' if isinstance(c, str) and
            number_or_none(c) is None else f"<td>{e(str(c))}</td>" for c in row)
        out.append(f"<tr{cls}>{cells}</tr>")
    return "\n".join(out) + "</table>"


def constant_table(rows, constant):
    """The scores that are the same for every setting, once."""
    e = html.escape
    out = ["<table><tr><th>score</th><th>median</th><th>mean ± sd</th><th>min … max</th>"
           "<th>n (first setting)</th></tr>"]
    seen = set()
    for r in rows:
        if r["score"] in constant and r["score"] not in seen:
            seen.add(r["score"])
            sd = f" ± {fmt(r['sd'], 3)}" if r["sd"] is not None else ""
            out.append(f'<tr><td class="text">{e(r["score"])}</td><td>{e(fmt(r["median"]))}'
                       f"</td><td>{e(fmt(r['mean'], 4) + sd)}</td><td>{e(fmt(r['min'], 4))} … "
                       f"{e(fmt(r['max'], 4))}</td><td>{r['n']}</td></tr>")
    return "\n".join(out) + "</table>"


def paired_table(paired):
    e = html.escape
    out = ["<table><tr>" + "".join(f"<th>{e(h)}</th>" for h in PAIRED_HEADER) + "</tr>"]
    for p in paired:
        cells = paired_cells(p)
        out.append("<tr>" + "".join(
            f'<td class="text">{e(c)}</td>' if i < 3 else f"<td>{e(c)}</td>"
            for i, c in enumerate(cells)) + "</tr>")
    return "\n".join(out) + "</table>"


def pivot_table(settings, rows, only=None, constant=()):
    """One row per score (those in ONLY when given, none in CONSTANT), one
    column per setting: the median large, then mean ± sd and the range."""
    e = html.escape
    by_key = {}
    for r in rows:
        if r["score"] not in constant and (only is None or r["score"] in only):
            by_key.setdefault(r["score"], {})[r["setting"]] = r
    out = ["<table><tr><th>score</th>" + "".join(f"<th>{e(s)}</th>" for s in settings) +
           "</tr>"]
    for key, cells in by_key.items():
        tds = []
        for setting in settings:
            r = cells.get(setting)
            if r is None or not r["n"]:
                tds.append("<td></td>")
                continue
            sd = f" ± {fmt(r['sd'], 3)}" if r["sd"] is not None else ""
            tds.append(f"<td><b>{e(fmt(r['median']))}</b><br><small>{e(fmt(r['mean'], 4))}"
                       f"{e(sd)}<br>{e(fmt(r['min'], 4))} … {e(fmt(r['max'], 4))}"
                       f" (n={r['n']})</small></td>")
        out.append(f'<tr><td class="text">{e(key)}</td>{"".join(tds)}</tr>')
    return "\n".join(out) + "</table>"


def runs_table(runs, rows, image, out_dir):
    """Every run: its setting, case, seed, status, main scores and pictures."""
    e = html.escape
    present = {r["score"] for r in rows}
    shown = [k for k in HEADLINE if k in present] + ["best"] + [
        k for k in ("score_dice", "score_rnmp") if k in present]
    out = ["<table><tr><th>run</th><th>setting</th><th>case</th><th>run seed</th>"
           "<th>status</th><th>resumed</th>" + "".join(f"<th>{e(k)}</th>" for k in shown) +
           "<th>pictures (click for full size)</th></tr>"]
    for run in runs:
        record = run["record"] or {}
        status = "corrupt" if run["corrupt"] else record.get("status", "missing")
        thumbs = "".join(
            f'<a href="{e(urllib.parse.quote(os.path.relpath(p, out_dir)))}">'
            f'{image(p, os.path.basename(p), data)}</a>' for p, data in picture_files(run))
        cls = "" if status == "ok" else ' class="failed"'
        out.append(
            f"<tr{cls}><td>{e(run['name'])}</td><td class=\"text\">{e(run['entry']['setting'])}"
            f"</td><td class=\"text\">{e(case_label(run['entry']))}</td>"
            f"<td>{e(run['entry']['run_seed'])}</td><td class=\"text\">{e(status)}</td>"
            f"<td>{e(record.get('resumed', ''))}</td>" +
            "".join(f"<td>{e(record.get(k, ''))}</td>" for k in shown) +
            f'<td class="text thumbs">{thumbs}</td></tr>')
    return "\n".join(out) + "</table>"


def write_report(path, manifest, runs, settings, rows, score_plots, convergence_plots,
                 paired=()):
    """One HTML page readable offline: the plots and pictures are inside it;
    each thumbnail links to its full-size file in the run's folder."""
    e = html.escape
    out_dir = os.path.dirname(path)
    ok = sum(1 for r in runs if r["record"] and r["record"]["status"] == "ok")
    problems = problem_runs(runs)

    def image(file_path, alt, data=None):
        return (f'<img src="{data_uri(file_path, data)}" alt="{e(alt)}" '
                f'data-file="{e(os.path.relpath(file_path, out_dir))}">')

    constant = constant_keys(settings, rows)
    headline = set(HEADLINE + ["best"])
    parts = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
             f"<title>Sweep report: {e(os.path.basename(manifest))}</title>",
             f"<style>{REPORT_STYLE}</style><script>{REPORT_SCRIPT}</script></head><body>",
             f"<h1>Sweep report: {e(os.path.basename(manifest))}</h1>",
             f"<p>{len(runs)} runs: {ok} ok, {len(problems)} failed, corrupt or missing."
             f" {e(resumptions(runs))}</p>",
             '<p id="broken"></p>',
             '<div class="row"><div>', "<h2>Scores per setting</h2>",
             "<p>Median; mean ± sd; min … max over the cases and seeds of each setting."
             "<br>dice_best: the Dice of the result or its mirror, whichever is higher;"
             "<br>fitness_per_mass: fitness_result over the truth's voxels (2D: pixels).</p>",
             pivot_table(settings, rows, headline), "</div>"]
    if paired:
        parts += ["<div>", "<h2>Paired differences</h2>",
                  "<p>Setting minus the one it is set against, over the cases and<br>run "
                  "seeds both have: the median difference and its bootstrap<br>95 % interval "
                  f"({BOOTSTRAP_RESAMPLES} resamples, seed {BOOTSTRAP_SEED});<br>pairs "
                  "better, worse and the same: a higher Dice or a lower fitness/mass is "
                  "better.</p>", paired_table(paired),
                  "</div>"]
    parts.append("</div>")
    parts.append('<h2>Scores against the setting</h2><div class="plots">')
    parts += [image(os.path.join(out_dir, p), p) for p in score_plots]
    parts.append("</div><h2>Convergence</h2>")
    if not convergence_plots:
        parts.append("<p>No run left a log.</p>")
    else:
        parts.append("<p>The panels of one program share their axes.</p>")
    parts.append('<div class="plots">')
    parts += [image(os.path.join(out_dir, p), f"convergence: {s}")
              for s, p in convergence_plots]
    parts += ["</div>", "<h2>Other scores per setting</h2>",
              pivot_table(settings, rows, {r["score"] for r in rows} - headline, constant)]
    if constant:
        parts += ["<h2>The same for every setting</h2>", constant_table(rows, constant)]
    parts.append(f"<h2>Failed or missing runs ({len(problems)})</h2>")
    if problems:
        keys = ["run", "setting", "case", "run_seed", "status", "stage", "exit", "message"]
        parts.append(html_table(keys, [[str(p[k]) for k in keys] for p in problems]))
    else:
        parts.append("<p>None.</p>")
    parts += ["<h2>Runs</h2>", runs_table(runs, rows, image, out_dir), "</body></html>", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))
