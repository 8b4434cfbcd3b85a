#!/usr/bin/env python3
"""Tests of check_examples.py on small Markdown files: a changed output, a
failed command and a malformed example must fail it; masked clock fields,
`...` and a continued example must not."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_examples.py")
FENCE = "```"


def console(body, info="console"):
    return f"{FENCE}{info}\n{body}\n{FENCE}\n"


# (name, Markdown text, exit status, text the checker's output must hold)
CASES = [
    ("output as shown", console("$ echo 22482\n22482"), 0, "1 examples printed what they show"),
    ("a changed number", console("$ echo 22482\n22483"), 1, "-22483\n    +22482"),
    ("a missing line", console("$ printf 'a\\nb\\n'\na"), 1, "+b"),
    ("an extra shown line", console("$ echo a\na\nb"), 1, "-b"),
    ("elapsed time and rate masked",
     console("$ echo 'voxelbreed: 9 iterations, 5 evaluations in 2.864 s (92905 per second), best fitness 0'\n"
             "voxelbreed: 9 iterations, 5 evaluations in 0.001 s (1 per second), best fitness 0"), 0, ""),
    ("a masked line still compares the rest",
     console("$ echo 'voxelbreed: 9 iterations, 5 evaluations in 2.864 s (92905 per second), best fitness 0'\n"
             "voxelbreed: 9 iterations, 6 evaluations in 2.864 s (92905 per second), best fitness 0"), 1, ""),
    ("sinoforge's timing report masked",
     console("$ echo 'top time: 1 sec  --  00:00:01'\ntop time: 0 sec  --  00:00:00"), 0, ""),
    ("... stands for lines", console("$ seq 1 5\n1\n...\n5"), 0, ""),
    ("... stands for no line", console("$ seq 1 2\n1\n...\n2"), 0, ""),
    ("... inside a line", console("$ echo 'joblog /tmp/x/parallel-joblog.txt'\njoblog .../parallel-joblog.txt"), 0, ""),
    ("... does not hide a changed end", console("$ seq 1 5\n1\n...\n6"), 1, ""),
    ("standard error in order", console("$ echo a; echo b >&2; echo c\na\nb\nc"), 0, ""),
    ("a failed command", console("$ (exit 3)"), 1, "exit status 3"),
    ("a failure shown with its status", console('$ (exit 3); echo "status $?"\nstatus 3'), 0, ""),
    ("a continued command", console("$ echo a \\\n  b\na b"), 0, ""),
    ("cd carries over", console("$ mkdir d && cd d\n$ basename \"$PWD\"\nd"), 0, ""),
    ("a continued example shares the folder",
     console("$ echo kept > f") + "\ntext\n\n" + console("$ cat f\nkept", "console continued"), 0, ""),
    ("a new example has a fresh folder", console("$ echo kept > f") + "\n" + console("$ ls f"), 1,
     "No such file"),
    ("the tree's docs are linked", console("$ test -d docs && test -d scripts"), 0, ""),
    ("blocks of other kinds are not run", console("$ false", "sh") + console("$ true"), 0, "1 examples"),
    ("output before the first command", console("oops\n$ true"), 2, "output before the first command"),
    ("an unknown marking", console("$ true", "console later"), 2, "unknown example marking"),
    ("no example", "# Nothing\n\n" + console("$ true", "sh"), 2, "no example"),
]


class CheckExamples(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as scratch:
            bin_dir = os.path.join(scratch, "bin")
            os.mkdir(bin_dir)
            for k, (name, text, status, expected) in enumerate(CASES):
                with self.subTest(name):
                    path = os.path.join(scratch, f"case{k}.md")
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                    run = subprocess.run([sys.executable, CHECKER, "--bin", bin_dir, path],
                                         capture_output=True, text=True, timeout=60)
                    output = run.stdout + run.stderr
                    self.assertEqual(run.returncode, status, output)
                    self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
