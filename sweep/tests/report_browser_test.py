"""The HTML report of a tiny sweep, loaded by headless Chromium: a screenshot
is taken, the page logs nothing to the console, and every picture it holds
has loaded. The same checks are shown to catch a broken page."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from sweeptest import (TINY_2D, TINY_3D, TempDirTest, png_parts, read_records, skip_unless,
                       sweep, write_manifest)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


def chromium(*args):
    """Headless Chromium on a fresh profile, offline in all but name: no
    background traffic, no first-run, no component updates."""
    profile = tempfile.mkdtemp(prefix="sweep-chromium-")
    try:
        argv = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", f"--user-data-dir={profile}", "--enable-logging=stderr",
                "--v=0", "--virtual-time-budget=5000"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        return subprocess.run(argv + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=90,
                              stdin=subprocess.DEVNULL)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def page_problems(url):
    """What a reader would see go wrong: console messages (the report writes
    none; a script error is one), and pictures that did not load, as the
    page's own load handler counted them."""
    done = chromium("--dump-dom", url)
    if done.returncode != 0:
        return [f"chromium exited {done.returncode}: {done.stderr[-500:]}"], done.stdout
    problems = re.findall(r":CONSOLE[^\]]*\] (.*)", done.stderr)
    body = re.search(r"<body([^>]*)>", done.stdout)
    attrs = dict(re.findall(r'(data-images(?:-loaded)?)="(\d+)"', body.group(1) if body else ""))
    if set(attrs) != {"data-images", "data-images-loaded"}:
        problems.append("the page's load handler did not run")
    elif attrs["data-images"] != attrs["data-images-loaded"]:
        problems.append(f"{attrs['data-images-loaded']} of {attrs['data-images']} "
                        "pictures loaded")
    return problems, done.stdout


class ReportInBrowser(TempDirTest):

    def setUp(self):
        super().setUp()
        three = write_manifest(self.dir, TINY_3D, "three.txt")
        two = write_manifest(self.dir, TINY_2D, "two.txt")
        self.manifest = os.path.join(self.dir, "manifest.txt")
        with open(three) as a, open(two) as b:
            lines = a.read().splitlines() + b.read().splitlines()
        lines.append(lines[0].replace("size=20", "size=5"))  # a failed run
        with open(self.manifest, "w") as f:
            f.write("\n".join(lines) + "\n")
        sweep("run", "--local", "-j", "4", self.manifest, check=1)
        sweep("summary", self.manifest, check=0)
        self.report = os.path.join(self.dir, "summary", "report.html")
        self.url = "file://" + self.report

    def test_report_renders_with_every_picture(self):
        with open(self.report) as f:
            source = f.read()
        images = source.count("<img ")
        records = read_records(self.dir)
        pictures = sum(len(os.listdir(os.path.join(self.dir, "runs", n, "pictures")))
                       for n in records if os.path.isdir(os.path.join(self.dir, "runs", n,
                                                                      "pictures")))
        # Score plots, a convergence plot per setting (two 3D, two 2D: both
        # programs leave a log), every run's pictures.
        self.assertGreaterEqual(pictures, 2)
        self.assertEqual(source.count('alt="convergence: '), 4)
        self.assertGreaterEqual(images, pictures + 2 + 4)
        self.assertNotIn("http:", source.replace("http://www.w3.org", ""))
        self.assertNotIn("https:", source)

        problems, dom = page_problems(self.url)
        self.assertEqual(problems, [])
        self.assertIn(f'data-images="{images}"', dom)
        self.assertIn('<p id="broken"></p>', dom)
        self.assertIn("Failed or missing runs (1)", dom)
        self.assertIn("spherecast: -p 5: picture size 5 is below 10", dom)

        # Each thumbnail links to its picture in the run's folder.
        for link in re.findall(r'<a href="([^"]+)"><img ', source):
            self.assertTrue(os.path.isfile(os.path.join(self.dir, "summary", link)), link)

        shot = os.path.join(self.dir, "report.png")
        done = chromium("--screenshot=" + shot, "--window-size=1200,1800", self.url)
        self.assertEqual(done.returncode, 0, done.stderr[-500:])
        width, height, _, _, pixels = png_parts(shot)
        self.assertEqual((width, height), (1200, 1800))
        self.assertGreater(len(set(pixels)), 50, "the screenshot is blank")
        keep = os.environ.get("SWEEP_KEEP_SCREENSHOT")
        if keep:
            shutil.copyfile(shot, keep)

    def test_the_checks_catch_a_broken_page(self):
        with open(self.report) as f:
            source = f.read()
        broken = os.path.join(self.dir, "summary", "broken.html")
        with open(broken, "w") as f:
            f.write(source.replace("</body>", '<img src="gone.png" data-file="gone.png">'
                                   "<script>noSuchFunction();</script></body>"))
        problems, dom = page_problems("file://" + broken)
        self.assertEqual(len(problems), 2, problems)
        self.assertIn("noSuchFunction is not defined", problems[0])
        self.assertRegex(problems[1], r"^(\d+) of (\d+) pictures loaded$")
        self.assertIn("1 picture(s) did not load: gone.png", dom)


if __name__ == "__main__":
    skip_unless(CHROMIUM, "Chromium not installed (Debian: chromium)")
    skip_unless(shutil.which("parallel"), "GNU parallel not installed (Debian: parallel)")
    skip_unless(shutil.which("gnuplot"), "gnuplot not installed (Debian: gnuplot-nox)")
    unittest.main()
