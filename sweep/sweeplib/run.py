"""One run's folder and the programs it calls: where they are found, which keep
a checkpoint, the signals a scheduler sends, and the call of one stage."""

import os
import re
import shutil
import signal
import socket
import subprocess
import time

from .common import script_path


def find_program(name, bin_dir):
    """The program's path: in the bin folder when one is given (--bin or
    SWEEP_BIN), else beside this script (an installed sweep), else in the
    build beside the source tree, else on PATH. None when it is nowhere."""
    if bin_dir:
        path = os.path.join(bin_dir, name)
        return path if os.access(path, os.X_OK) else None
    here = os.path.dirname(script_path())
    for folder in (here, os.path.join(here, "..", "build", "release", "sweep", "bin")):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK) and not os.path.isdir(path):
            return os.path.abspath(path)
    return shutil.which(name)


# Which reconstructions keep a checkpoint (--checkpoint FILE, --checkpoint-every
# SECONDS, --resume FILE): True, False, or "help" to ask the program's --help
# whether it lists --checkpoint and --resume.
CHECKPOINTS = {"voxelbreed": True, "sinoforge": "help"}
# In the run's folder: the reconstruction's checkpoint, and one line per time
# the run went on from it.
CHECKPOINT_FILE = "checkpoint.ckpt"
RESUMES_FILE = "resumes.txt"


def keeps_checkpoints(name, bin_dir):
    """Whether program NAME, as this sweep finds it, keeps a checkpoint."""
    setting = CHECKPOINTS.get(name, False)
    if setting != "help":
        return bool(setting)
    path = find_program(name, bin_dir)
    if path is None:
        return False
    try:
        done = subprocess.run([path, "--help"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                              timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return False
    text = done.stdout.decode("utf-8", errors="replace")
    return done.returncode == 0 and all(re.search(rf"{option}(?![-\w])", text)
                                        for option in ("--checkpoint", "--resume"))


def checkpoint_options(run, path):
    """The reconstruction's checkpoint options: keep one in PATH, and go on
    from it when the run is resumed."""
    argv = ["--checkpoint", path]
    if run.checkpoint_every:
        argv += ["--checkpoint-every", run.checkpoint_every]
    if run.resume:
        argv += ["--resume", path]
    return argv


def count_resumes(folder):
    """How many times the run went on from its checkpoint: the complete lines
    of its RESUMES_FILE."""
    try:
        with open(os.path.join(folder, RESUMES_FILE), "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


def note_resume(folder):
    """One line per resumption: when, where, and the Slurm task if any."""
    line = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()) + f" host={socket.gethostname()}"
    job = os.environ.get("SLURM_JOB_ID")
    if job:
        line += f" slurm_job={job} restart={os.environ.get('SLURM_RESTART_COUNT', '0')}"
    fd = os.open(os.path.join(folder, RESUMES_FILE),
                 os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    with os.fdopen(fd, "w") as f:
        f.write(line + "\n")


class RunFailed(Exception):
    """A stage of a run failed; the record carries stage, exit status and message."""

    def __init__(self, stage, status, message):
        super().__init__(message)
        self.stage, self.status, self.message = stage, status, message


def last_line(*paths):
    """The last non-empty line of the first file that has one."""
    for path in paths:
        try:
            with open(path, errors="replace") as f:
                lines = [l.strip() for l in f.read().splitlines() if l.strip()]
        except OSError:
            continue
        if lines:
            return lines[-1]
    return ""


def open_new(path):
    """A file of the run for writing, created new: a link in its place is
    refused, never followed."""
    return os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW |
                             os.O_CLOEXEC, 0o644), "wb")


class Stopped(Exception):
    """The run was stopped by SIGINT or SIGTERM before its end: it gets no
    record, so that its next making goes on from its checkpoint."""

    def __init__(self, sig):
        super().__init__(signal.Signals(sig).name)
        self.signal = sig


def catches(pid, sig):
    """Whether process PID has a handler for SIG (Linux: SigCgt of its status)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (sig - 1) & 1)
    except (OSError, ValueError, IndexError):
        pass
    return False


class Signals:
    """What `sweep one` does with the signals a scheduler sends it.

    SIGUSR1 (from the Slurm task's shell, ahead of the time limit) is passed to
    the reconstruction in progress when it keeps a checkpoint: it writes one
    and goes on. SIGINT and SIGTERM only mark the run as stopped and are not
    passed on: every sender the sweep meets (a terminal, GNU parallel, Slurm's
    requeue, preemption or time limit) signals the run's programs too, and a
    second signal would end a reconstruction at once, before its checkpoint.
    The program in progress ends as the signal makes it; then the run ends
    without a record."""

    stop = 0              # the first SIGINT or SIGTERM; 0: none
    reconstruction = None  # the pid of the reconstruction that checkpoints, or None

    @classmethod
    def install(cls):
        def on_stop(sig, frame):
            if not cls.stop:
                cls.stop = sig

        def on_checkpoint(sig, frame):
            # Only once the program catches SIGUSR1: just after its start the
            # signal would still end it.
            pid = cls.reconstruction
            if pid is not None and catches(pid, signal.SIGUSR1):
                try:
                    os.kill(pid, signal.SIGUSR1)
                except ProcessLookupError:
                    pass
        signal.signal(signal.SIGUSR1, on_checkpoint)
        for sig in (signal.SIGINT, signal.SIGTERM):
            # A signal the process was started with ignored (a background
            # job of a shell) stays ignored, as it does in the programs.
            if signal.getsignal(sig) != signal.SIG_IGN:
                signal.signal(sig, on_stop)

    @classmethod
    def check(cls):
        if cls.stop:
            raise Stopped(cls.stop)


class Run:
    """One run's folder, the programs it calls, and whether its reconstruction
    keeps a checkpoint (CHECKPOINT_FILE in the folder) and goes on from it."""

    def __init__(self, folder, bin_dir, checkpoints=False, resume=False, checkpoint_every=None):
        self.folder, self.bin_dir = folder, bin_dir
        self.checkpoints, self.resume = checkpoints, resume
        self.checkpoint_every = checkpoint_every

    def program(self, name, stage):
        path = find_program(name, self.bin_dir)
        if path is None:
            where = f"in '{self.bin_dir}'" if self.bin_dir else "beside sweep or on PATH"
            raise RunFailed(stage, -1, f"{name} not found {where}")
        return path

    def call(self, stage, argv, cwd=None, log=None, checkpointing=False):
        """Runs argv with its output in LOG.out and LOG.err; a non-zero status
        fails the stage with the program's last line of output. A run stopped
        by SIGINT or SIGTERM meanwhile raises Stopped, as does a
        reconstruction that keeps a checkpoint and was itself stopped by one
        (status 130 or 143, or killed by the signal)."""
        Signals.check()
        log = log or stage
        out_path = os.path.join(self.folder, log + ".out")
        err_path = os.path.join(self.folder, log + ".err")
        with open_new(out_path) as out, open_new(err_path) as err:
            try:
                process = subprocess.Popen(argv, cwd=cwd or self.folder, stdout=out,
                                           stderr=err, stdin=subprocess.DEVNULL)
            except OSError as e:
                raise RunFailed(stage, -1, f"cannot start {argv[0]}: {e.strerror}")
            if checkpointing:
                Signals.reconstruction = process.pid
            try:
                status = process.wait()
            finally:
                Signals.reconstruction = None
        Signals.check()
        if checkpointing:
            for sig in (signal.SIGINT, signal.SIGTERM):
                if status in (128 + sig, -sig):
                    raise Stopped(sig)
        if status != 0:
            name = os.path.basename(argv[0])
            said = last_line(err_path, out_path)
            raise RunFailed(stage, status, f"{name} exited {status}" +
                            (f": {said}" if said else ""))
        return out_path
