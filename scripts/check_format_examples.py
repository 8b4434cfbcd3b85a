"""Runs every Python example of docs/formats.md on files the programs just
wrote; each example must be three lines and must run without error.

    check_format_examples.py BUILD_DIR DOC

Run with Debian's python3 (python3-numpy, python3-tifffile).
"""
import os
import re
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
doc = os.path.abspath(sys.argv[2])
spherecast = os.path.join(build, "gen3d", "spherecast")
truthscore = os.path.join(build, "judge", "truthscore")
sinoforge = os.path.join(build, "recon2d", "sinoforge")


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, capture_output=True)


examples = re.findall(r"```python\n(.*?)```", open(doc).read(), re.S)
assert examples, "no Python example in " + doc
with tempfile.TemporaryDirectory() as d:
    case = ["-s", "5", "-p", "24", "-a", "3"]
    run([spherecast] + case, d)
    run([spherecast] + case + ["--npy", "-c", "npy_conf.txt"], d)
    run([spherecast] + case + ["--tiff", "-c", "tif_conf.txt"], d)
    run([spherecast] + case + ["--noise", "gaussian:1", "-o", "noisy.txt", "-c", "noisy_conf.txt"], d)
    run([truthscore, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt",
         "--volumes", "case"], d)
    run([truthscore, "3d", "Rudavi_conf.txt", "Rudavi_conf.txt", "projections.txt",
         "--projections", "judged", "--npy"], d)
    os.makedirs(os.path.join(d, "pipe"))
    with open(os.path.join(d, "pipe", "init.t"), "w") as f:
        f.write("PROJ_NUM = 4\nPROJ_ANGLE = 0\nPROJ_ANGLE = 45\nPROJ_ANGLE = 90\n"
                "PROJ_ANGLE = 135\nPIC_SIZE = 64\n")
    run([sinoforge, "-r", "-c", "5", "-s", "3", "-w", "pipe"], d)
    run([truthscore, "2d", "pipe/origin.txt", "pipe/origin.txt", "pipe/init.t", "pipe/proj.txt",
         "--volumes", "pipe", "--projections", "pipe", "--npy", "--tiff"], d)
    for number, code in enumerate(examples, 1):
        lines = code.rstrip("\n").split("\n")
        assert len(lines) == 3, "example %d has %d lines, not 3" % (number, len(lines))
        cwd = os.getcwd()
        os.chdir(d)
        try:
            exec(compile(code, "%s example %d" % (doc, number), "exec"), {})
        finally:
            os.chdir(cwd)
        print("ok example %d: %s" % (number, lines[1].strip()))
