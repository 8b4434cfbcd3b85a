"""`sweep run --local`: every line through GNU parallel, with one report per
finished run, and the count of the outcomes from the joblog."""

import fcntl
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

from .common import (Corrupt, EXIT_OK, EXIT_SKIPPED, EXIT_STOPPED, PROG, SweepError, script_path,
                     warn)
from .manifest import run_name
from .records import open_lock, read_record


def joblog_status(row):
    """(manifest line, exit value) of one row of a GNU parallel joblog, the
    line being the command's last word; None for the header or a row that
    says neither."""
    fields = row.split("\t")
    if len(fields) >= 9 and fields[6].lstrip("-").isdigit():
        number = fields[-1].rsplit(" ", 1)[-1]
        if number.isdigit():
            return int(number), int(fields[6])
    return None


def read_joblog(path):
    """Exit values of a GNU parallel joblog, by manifest line."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", errors="replace")
    lines = text.split("\n")
    if not text.endswith("\n"):
        lines = lines[:-1]
    return dict(filter(None, map(joblog_status, lines[1:])))


class JoblogTail:
    """The exit values of a joblog that GNU parallel is still writing, read
    from where the last look stopped: complete lines only."""

    def __init__(self, path):
        self.path, self.offset, self.partial, self.statuses = path, 0, b"", {}

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return self.statuses
        self.offset += len(data)
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        self.statuses.update(filter(None, (joblog_status(line.decode("utf-8", errors="replace"))
                                           for line in lines)))
        return self.statuses


def default_joblog(root):
    """A joblog of this sweep's own: two sweeps of one manifest never share one."""
    folder = os.path.join(root, "joblogs")
    os.makedirs(folder, exist_ok=True)
    stamp = time.strftime("%Y%m%d-%H%M%S", time.gmtime())
    return os.path.join(folder, f"parallel-{stamp}-{os.getpid()}.txt")


def wait_for_run(root, name):
    """Waits while another process holds the run's lock (it is making the run)."""
    try:
        lock = open_lock(os.path.join(root, "runs", name + ".lock"))
    except Corrupt:
        return
    with lock:
        fcntl.flock(lock, fcntl.LOCK_EX)


def run_outcomes(statuses, count, root):
    """Made, skipped, failed, missing and stopped runs from our joblog's exit
    values.
    A run skipped because another sweep was making it is judged by its
    record, once that sweep lets go of it."""
    made, skipped, others, failed, missing, stopped = 0, 0, 0, [], 0, 0
    for number in range(1, count + 1):
        status = statuses.get(number)
        if status is None:
            missing += 1
            continue
        if status in EXIT_STOPPED:
            stopped += 1
            continue
        if status == EXIT_OK:
            made += 1
            continue
        if status != EXIT_SKIPPED:
            failed.append(number)
            continue
        name = run_name(number, count)
        path = os.path.join(root, "runs", name, "record.txt")
        try:
            record = read_record(path)
            if record is None:
                wait_for_run(root, name)
                record = read_record(path)
                if record is None:
                    missing += 1
                    continue
                others += 1
                if record["status"] != "ok":
                    failed.append(number)
                    continue
        except Corrupt:
            failed.append(number)
            continue
        skipped += 1  # done before: ok, or failed and not asked to retry
    return made, skipped, others, failed, missing, stopped


class Progress:
    """One report per finished run on standard error; on a terminal, one
    status line updated in place instead."""

    def __init__(self, count, stream=None):
        self.count, self.stream = count, stream or sys.stderr
        self.terminal = self.stream.isatty()
        self.start = time.monotonic()
        self.seen, self.made, self.failed = {}, 0, 0
        self.shown = False

    def status(self):
        done = len(self.seen)
        elapsed = time.monotonic() - self.start
        if self.made and done < self.count:
            seconds = elapsed * (self.count - done) / self.made
            left = f"about {seconds:.0f} s left" if seconds >= 1 else "under 1 s left"
        elif done == self.count:
            left = "none left"
        else:
            left = "time left not known yet"
        return (f"{done}/{self.count} done, {self.failed} failed, {elapsed:.1f} s, {left}")

    def clear(self):
        if self.terminal and self.shown:
            self.stream.write("\r\033[K")
            self.shown = False

    def relay(self, line):
        """A line of the runs' own output, kept clear of the status line."""
        self.clear()
        self.stream.write(line if line.endswith("\n") else line + "\n")
        self.redraw()

    def redraw(self):
        if self.terminal:
            self.stream.write(f"\r\033[K{PROG}: {self.status()}")
            self.shown = True
        self.stream.flush()

    def update(self, statuses):
        for number in sorted(set(statuses) - set(self.seen)):
            status = self.seen[number] = statuses[number]
            if status == EXIT_OK:
                self.made += 1
                what = "made"
            elif status == EXIT_SKIPPED:
                what = "skipped"
            elif status in EXIT_STOPPED:
                what = f"stopped (exit {status}), no record"
            else:
                self.failed += 1
                what = f"failed (exit {status})"
            if not self.terminal:
                self.stream.write(f"{PROG}: run {run_name(number, self.count)} {what}; "
                                  f"{self.status()}\n")
        self.redraw()

    def end(self):
        self.clear()
        self.stream.flush()


def follow(process, progress, tail):
    """Relays GNU parallel's output and reports each run that ends, from the
    joblog TAIL, until parallel ends; its exit status."""
    lines = queue.Queue()

    def pump():
        for raw in process.stdout:
            lines.put(raw.decode("utf-8", errors="replace"))
        lines.put(None)
    reader = threading.Thread(target=pump, daemon=True)
    reader.start()
    finished = False
    while not finished:
        try:
            line = lines.get(timeout=0.25)
            while True:
                if line is None:
                    finished = True
                    break
                progress.relay(line)
                line = lines.get_nowait()
        except queue.Empty:
            pass
        progress.update(tail.read())
    status = process.wait()
    progress.update(tail.read())
    progress.end()
    return status


def run_local(args, count, root, bin_dir):
    parallel = shutil.which("parallel")
    if parallel is None:
        raise SweepError("GNU parallel not found on PATH (Debian package 'parallel')")
    joblog = os.path.abspath(args.joblog) if args.joblog else default_joblog(root)
    # GNU parallel reads replacement strings ({}, {1}, {=perl=}) in its
    # command, so the command holds no path: the shell it starts takes them
    # from the environment, and parallel adds only the line number.
    env = dict(os.environ, SWEEP_SCRIPT_PATH=script_path(), SWEEP_ROOT=root,
               SWEEP_MANIFEST=os.path.abspath(args.manifest), SWEEP_BIN=bin_dir,
               SWEEP_CHECKPOINT_EVERY=args.checkpoint_every or "", PARALLEL_SHELL="/bin/sh")
    command = (f'"$SWEEP_SCRIPT_PATH" one --threads {int(args.threads or 1)}'
               + (" --retry-failed" if args.retry_failed else "")
               + (' --checkpoint-every "$SWEEP_CHECKPOINT_EVERY"' if args.checkpoint_every
                  else "")
               + ' --root "$SWEEP_ROOT" -- "$SWEEP_MANIFEST" {}')
    # Stopped, GNU parallel sends each run one SIGTERM and gives it a minute to
    # write its checkpoint and end (its default sends three at once, and a
    # second one ends a reconstruction before its checkpoint).
    argv = [parallel, "--will-cite", "--jobs", str(args.jobs), "--joblog", joblog,
            "--termseq", "TERM,60000,KILL,25", command, ":::"] + [
                str(k) for k in range(1, count + 1)]
    progress, tail = Progress(count), JoblogTail(joblog)
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=env)
    status = follow(process, progress, tail)
    try:
        statuses = read_joblog(joblog)
    except OSError as e:
        raise SweepError(f"GNU parallel exited {status} and left no joblog '{joblog}': "
                         f"{e.strerror}")
    made, skipped, others, failed, missing, stopped = run_outcomes(statuses, count, root)
    warn(f"{count} runs: {made} made, {skipped} skipped (done before), {len(failed)} failed"
         + (f", {missing} not started" if missing else "")
         + (f", {stopped} stopped before their end (no record; run the sweep again)"
            if stopped else "")
         + (f"; {others} made meanwhile by another sweep" if others else "")
         + f"; joblog {joblog}")
    return 0 if not failed and not missing and not stopped else 1
