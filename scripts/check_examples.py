#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md and compares their output.

An example is a fenced block whose info string is `console`:

    ```console
    $ spherecast -s 12 -p 50 -a 3
    $ truthscore 3d Rudavi_conf.txt result_conf.txt projections.txt
    mode=xyz n=50 ...
    ```

A line starting with `$ ` is a command (a trailing backslash continues it on
the next line); the lines after it, up to the next command, are what it
prints on standard output and standard error together. Each example runs in
a fresh temporary folder, which holds links `docs` and `scripts` to the
tree's folders, with the built programs and `sweep` first on PATH; all its
commands run in one shell, one after the other, so `cd` and variables carry
over. A block whose info string is `console continued` runs in the folder of
the file's previous example, after it.

The shown output must be what the command prints, line for line (trailing
blanks aside), with:
  - a line `...` standing for any number of lines, and `...` within a line
    for any text;
  - clock-dependent fields masked on both sides (elapsed seconds, rates per
    second, sinoforge's timing report, the sweep's seconds).
Every command must end with status 0: an example of a failure shows its
status itself (`$ spherecast -a 2; echo "status $?"`).

Blocks of other info strings (`sh`, `text`) are not run: commands whose
output is not shown, or takes long, or depends on the machine.

    scripts/check_examples.py [--bin DIR] [-k] [-v] [FILE...]

--bin DIR: the folder of the programs (default build/release/sweep/bin, the
links a build makes); -k keeps the temporary folders; -v names each example
as it runs. Exit status 0 when every example printed what it shows, 1 when
one did not, 2 on a bad command line or a malformed example.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Fields that differ from run to run; both sides are masked alike.
MASKS = [
    (re.compile(r"in \d+(\.\d+)? s \(\d+ per second\)"), "in <seconds> s (<rate> per second)"),
    (re.compile(r"^(\w+ time): \d+ sec  --  \d+:\d\d:\d\d$"), r"\1: <seconds> sec  --  <clock>"),
    (re.compile(r"\bseconds=[0-9.]+"), "seconds=<seconds>"),
    (re.compile(r"\b(took|in) \d+(\.\d+)? s\b"), r"\1 <seconds> s"),
]
COMMAND_TIMEOUT = 300
DIFF_LINES = 60


class Example:
    def __init__(self, path, line, continued):
        self.path = path
        self.line = line  # line number of the opening fence, from 1
        self.continued = continued
        self.steps = []  # [command, [shown output lines]]

    def name(self):
        return f"{os.path.relpath(self.path, ROOT)}:{self.line}"


def parse(path):
    """The examples of one Markdown file, in order."""
    examples = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = re.compile(r"^(`{3,})\s*(.*?)\s*$")
    i = 0
    while i < len(lines):
        m = fence.match(lines[i])
        if not m:
            i += 1
            continue
        ticks, info = m.group(1), m.group(2).split()
        end = i + 1
        while end < len(lines) and not lines[end].startswith(ticks):
            end += 1
        if end == len(lines):
            raise SyntaxError(f"{path}:{i + 1}: fenced block not closed")
        if info[:1] == ["console"]:
            if info[1:] not in ([], ["continued"]):
                raise SyntaxError(f"{path}:{i + 1}: unknown example marking {' '.join(info)!r}")
            example = Example(path, i + 1, info[1:] == ["continued"])
            if example.continued and not examples:
                raise SyntaxError(f"{path}:{i + 1}: 'continued' example without one before it")
            read_steps(example, lines[i + 1:end])
            examples.append(example)
        i = end + 1
    return examples


def read_steps(example, body):
    pending = None  # a command still being continued
    for offset, text in enumerate(body):
        if pending is not None:
            pending.append(text)
            if not text.endswith("\\"):
                example.steps.append(["\n".join(pending), []])
                pending = None
        elif text.startswith("$ "):
            if text.endswith("\\"):
                pending = [text[2:]]
            else:
                example.steps.append([text[2:], []])
        elif example.steps:
            example.steps[-1][1].append(text)
        elif text.strip():
            raise SyntaxError(f"{example.path}:{example.line + 1 + offset}: output before the first command")
    if pending is not None:
        raise SyntaxError(f"{example.name()}: the last command ends with a backslash")
    if not example.steps:
        raise SyntaxError(f"{example.name()}: an example without a command")


def mask(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def normalise(lines):
    """Lines masked and without trailing blanks; blank lines at the end dropped."""
    out = [mask(line).rstrip() for line in lines]
    while out and not out[-1]:
        out.pop()
    return out


def matches(shown, real):
    """Whether the real lines are the shown ones, `...` standing for any lines or text."""
    parts = []
    for line in shown:
        if line == "...":
            parts.append(r"(?:[^\n]*\n)*")
        else:
            parts.append(".*".join(re.escape(piece) for piece in line.split("...")) + r"\n")
    return re.fullmatch("".join(parts), "".join(line + "\n" for line in real), re.DOTALL) is not None


MARK = "@@check_examples step {} status "


def run(example, folder, env):
    """Runs the example's commands in one shell; returns [(output lines, status)] per step."""
    script = ["exec </dev/null"]
    for k, (command, _) in enumerate(example.steps):
        script.append(command)
        script.append(f"printf '\\n{MARK.format(k)}%d@@\\n' $?")
    # Standard output line by line, as on a terminal, so that it comes in
    # order with standard error.
    wrapper = ["stdbuf", "-oL"] if shutil.which("stdbuf") else []
    proc = subprocess.run(wrapper + ["bash", "-c", "\n".join(script)], cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=COMMAND_TIMEOUT * len(example.steps))
    text = proc.stdout.decode("utf-8", errors="replace")
    results = []
    for k in range(len(example.steps)):
        m = re.search("\n" + re.escape(MARK.format(k)) + r"(\d+)@@\n", text)
        if not m:
            results.append((text.split("\n"), None))  # the shell ended early
            break
        results.append((text[:m.start()].split("\n"), int(m.group(1))))
        text = text[m.end():]
    return results


def check(example, folder, env):
    """Problems of one example, as text; empty when it printed what it shows."""
    problems = []
    for (command, shown), (real, status) in zip(example.steps, run(example, folder, env)):
        shown_n, real_n = normalise(shown), normalise(real)
        where = f"{example.name()}: $ {command}"
        if status is None:
            problems.append(f"{where}\n  the shell ended before this command finished")
        elif status != 0:
            problems.append(f"{where}\n  exit status {status}")
        if not matches(shown_n, real_n):
            diff = list(difflib.unified_diff(shown_n, real_n, "shown", "printed", lineterm=""))
            if len(diff) > DIFF_LINES:
                diff = diff[:DIFF_LINES] + [f"... {len(diff) - DIFF_LINES} more lines of the diff"]
            problems.append(f"{where}\n  printed other output:\n" + "\n".join("    " + d for d in diff))
        if status is None:
            break
    return problems


def environment(bin_dir):
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([bin_dir, os.path.join(ROOT, "sweep"), env.get("PATH", "")])
    env["SWEEP_BIN"] = bin_dir
    env["PYTHONUNBUFFERED"] = "1"
    env["LC_ALL"] = "C"
    return env


def main():
    parser = argparse.ArgumentParser(description="Run the documentation's examples.")
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "release", "sweep", "bin"))
    parser.add_argument("-k", "--keep", action="store_true")
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    if not os.path.isdir(bin_dir):
        print(f"check_examples: '{bin_dir}': no such folder of programs", file=sys.stderr)
        return 2
    files = args.files or [os.path.join(ROOT, "README.md")] + sorted(
        os.path.join(ROOT, "docs", name) for name in os.listdir(os.path.join(ROOT, "docs"))
        if name.endswith(".md"))
    try:
        examples = [example for path in files for example in parse(os.path.abspath(path))]
    except (SyntaxError, OSError) as error:
        print(f"check_examples: {error}", file=sys.stderr)
        return 2
    if not examples:
        print("check_examples: no example (a ```console block) in " + " ".join(files), file=sys.stderr)
        return 2
    env = environment(bin_dir)
    scratch = tempfile.mkdtemp(prefix="reconbench-examples.")
    failures = 0
    folder = None
    started = time.monotonic()
    for k, example in enumerate(examples):
        if not example.continued:
            folder = os.path.join(scratch, f"{k:03d}")
            os.mkdir(folder)
            for link in ("docs", "scripts"):
                os.symlink(os.path.join(ROOT, link), os.path.join(folder, link))
        if args.verbose:
            print(f"check_examples: {example.name()} in {folder}", file=sys.stderr)
        problems = check(example, folder, env)
        for problem in problems:
            print(problem)
        failures += bool(problems)
    seconds = time.monotonic() - started
    if args.keep:
        print(f"check_examples: folders kept in {scratch}", file=sys.stderr)
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"check_examples: {failures} of {len(examples)} examples printed other output ({seconds:.1f} s)")
        return 1
    print(f"check_examples: {len(examples)} examples printed what they show ({seconds:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
