"""A real Slurm job array: the test starts a one-node cluster on this machine
(munge with a key made now, slurmctld and slurmd with a slurm.conf written
for this host, all state and logs in a temporary folder), submits a tiny
sweep with `sweep run --slurm --submit`, waits for it, and compares its
records with those of the local run of the same manifest.

Every daemon is a direct child of this process that dies with it (parent
death signal), and is stopped in tearDown; each wait has a deadline."""

import ctypes
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import time
import unittest

from sweeptest import (TINY_3D, TempDirTest, log_rows, read_records, same_2d_run, same_files,
                       skip_unless, sweep, without_times, write_manifest)

DAEMONS = ["munged", "slurmctld", "slurmd"]
CLIENTS = ["sbatch", "squeue", "sinfo", "scontrol", "scancel", "parallel"]


def die_with_parent():
    """In the child before exec: SIGTERM when the test process dies, so a
    killed test leaves no daemon behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def tool(name):
    """A program on PATH, or in the system folders a plain user's PATH lacks."""
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(f"timed out after {seconds} s waiting for {what}")


class OneNodeCluster:
    """munged, slurmctld and slurmd for this host, everything under FOLDER."""

    def __init__(self, folder):
        self.folder = folder
        self.daemons = []
        self.conf = os.path.join(folder, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start_daemon(self, name, argv):
        log = open(self.path("log", name + ".console"), "wb")
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env=self.env,
                                   preexec_fn=die_with_parent)
        log.close()
        self.daemons.append((name, process))
        return process

    def check_alive(self):
        for name, process in self.daemons:
            if process.poll() is not None:
                raise AssertionError(f"{name} exited {process.returncode}:\n" + self.logs())

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.path("log"))):
            with open(self.path("log", name), errors="replace") as f:
                text.append(f"--- {name}\n" + "".join(f.readlines()[-15:]))
        return "\n".join(text)

    def start_munge(self):
        # munged wants its key private and every folder above its socket
        # open to all (a temporary folder is made private).
        for folder in (os.path.dirname(self.folder), self.folder):
            os.chmod(folder, 0o755)
        for sub, mode in (("munge", 0o700), ("socket", 0o755), ("log", 0o755),
                          ("state", 0o700), ("spool", 0o755)):
            os.makedirs(self.path(sub))
            os.chmod(self.path(sub), mode)
        key = self.path("munge", "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT, 0o400), "wb") as f:
            f.write(os.urandom(1024))
        self.socket = self.path("socket", "munge.socket")
        self.start_daemon("munged", [
            tool("munged"), "--foreground", f"--key-file={key}",
            f"--socket={self.socket}", f"--pid-file={self.path('munge', 'munged.pid')}",
            f"--log-file={self.path('log', 'munged.log')}",
            f"--seed-file={self.path('munge', 'munged.seed')}"])
        wait_for("munged's socket", lambda: self.check_alive() or os.path.exists(self.socket),
                 15)

    def node_line(self):
        """This host as slurmd sees it: CPUs, sockets, cores, threads, memory."""
        done = subprocess.run([tool("slurmd"), "-C"], stdout=subprocess.PIPE,
                              text=True, timeout=30, env=self.env)
        line = done.stdout.splitlines()[0]
        if not line.startswith("NodeName="):
            raise AssertionError(f"slurmd -C printed {done.stdout!r}")
        self.host = line.split()[0].split("=", 1)[1]
        self.cpus = int(re.search(r"CPUs=(\d+)", line).group(1))
        return line + " NodeAddr=127.0.0.1 State=UNKNOWN"

    def write_conf(self):
        p = self.path
        node = self.node_line()
        text = f"""\
ClusterName=sweeptest
SlurmctldHost={self.host}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
AuthType=auth/munge
AuthInfo=socket={self.socket}
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation={p('state')}
SlurmdSpoolDir={p('spool')}
SlurmctldPidFile={p('state', 'slurmctld.pid')}
SlurmdPidFile={p('spool', 'slurmd.pid')}
SlurmctldLogFile={p('log', 'slurmctld.log')}
SlurmdLogFile={p('log', 'slurmd.log')}
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
{node}
PartitionName=sweep Nodes={self.host} Default=YES MaxTime=INFINITE State=UP
"""
        with open(self.conf, "w") as f:
            f.write(text)

    def client(self, *argv, timeout=30):
        return subprocess.run([tool(argv[0])] + list(argv[1:]), env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=timeout)

    def node_idle(self):
        self.check_alive()
        done = self.client("sinfo", "-h", "-N", "-o", "%T")
        return done.returncode == 0 and done.stdout.strip() == "idle"

    def start(self):
        self.start_munge()
        self.write_conf()
        self.start_daemon("slurmctld", [tool("slurmctld"), "-D", "-i", "-f", self.conf])
        self.start_daemon("slurmd", [tool("slurmd"), "-D", "-f", self.conf])
        wait_for("the node to be idle", self.node_idle, 60)

    def stop(self):
        if any(name == "slurmctld" and p.poll() is None for name, p in self.daemons):
            try:
                jobs = self.client("squeue", "-h", "-o", "%A", timeout=10).stdout.split()
                if jobs:
                    self.client("scancel", *sorted(set(jobs)), timeout=10)
                    wait_for("cancelled jobs to end", lambda: not self.client(
                        "squeue", "-h", timeout=10).stdout.strip(), 20)
            except (subprocess.TimeoutExpired, AssertionError, OSError):
                pass
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)
        self.daemons = []


class SlurmJobArray(TempDirTest):

    def setUp(self):
        super().setUp()
        self.cluster = OneNodeCluster(os.path.join(self.dir, "cluster"))
        os.makedirs(self.cluster.folder)
        self.addCleanup(self.cluster.stop)  # runs before the folder is removed
        self.cluster.start()

    def test_array_records_equal_the_local_run(self):
        manifest = write_manifest(self.dir, TINY_3D)
        with open(manifest) as f:
            lines = f.read().splitlines()
        # One more line whose case cannot be made: its failure must cross too.
        lines.append(lines[0].replace("size=20", "size=5"))
        with open(manifest, "w") as f:
            f.write("\n".join(lines) + "\n")
        count = len(lines)

        local = os.path.join(self.dir, "local")
        sweep("run", "--local", "-j", "2", "--root", local, manifest, check=1)

        array = os.path.join(self.dir, "array")
        job = self.submit(manifest, "--limit", "2", "--cpus-per-task", "2", "--root", array)
        self.wait_for_end(job, 120)

        # Each task's state: the failed run's task failed, the others completed.
        shown = self.cluster.client("scontrol", "-o", "show", "job", job).stdout
        states = dict(re.findall(r"ArrayTaskId=(\d+) .*?JobState=(\S+)", shown))
        expected = {str(k): "COMPLETED" for k in range(1, count)}
        expected[str(count)] = "FAILED"
        self.assertEqual(states, expected, shown)
        for k in range(1, count + 1):
            self.assertTrue(os.path.isfile(os.path.join(array, "slurm-logs", f"task-{k}.out")))

        local_records, array_records = read_records(local), read_records(array)
        self.assertEqual(len(local_records), count)
        self.assertEqual(sorted(local_records), sorted(array_records))
        for name, record in local_records.items():
            theirs = array_records[name]
            if record["status"] == "ok":
                # The tasks' threads came from SLURM_CPUS_PER_TASK.
                self.assertEqual((record["threads"], theirs["threads"]), ("1", "2"), name)
            self.assertEqual(without_times(record, {"threads"}),
                             without_times(theirs, {"threads"}), name)
        failed = array_records[max(array_records)]
        self.assertEqual((failed["status"], failed["stage"], failed["exit"]),
                         ("failed", "case", "1"))
        self.assertIn("spherecast: -p 5: picture size 5 is below 10", failed["message"])

        # The same results: result files byte for byte.
        for name, record in local_records.items():
            if record["status"] == "ok":
                same_files(self, os.path.join(local, "runs", name),
                           os.path.join(array, "runs", name),
                           ["result_conf.txt", "truth_conf.txt"])

    def submit(self, manifest, *options):
        """`sweep run --slurm --submit` of MANIFEST on the cluster; the job's ID."""
        done = sweep("run", "--slurm", "--submit", *options, manifest,
                     env={"SLURM_CONF": self.cluster.conf}, check=0)
        job = done.stdout.strip()
        self.assertRegex(job, r"^\d+$")
        return job

    def wait_for_end(self, job, seconds):
        wait_for(f"job {job} to leave the queue",
                 lambda: self.cluster.check_alive() or
                 not self.cluster.client("squeue", "-h", "-j", job).stdout.strip(), seconds)

    def start_long_run(self, line, log, rows, what):
        """A manifest of the one LINE, a run of some seconds: made here in
        local/, and submitted as a task with its runs in array/. Returns
        (local, array, job, the task's run folder) once the task is ROWS
        rows of its LOG (WHAT says which) in, with its first checkpoint."""
        manifest = os.path.join(self.dir, "long.txt")
        with open(manifest, "w") as f:
            f.write(line)
        local = os.path.join(self.dir, "local")
        sweep("one", "--root", local, manifest, 1, check=0, timeout=600)
        array = os.path.join(self.dir, "array")
        job = self.submit(manifest, "--root", array)
        folder = os.path.join(array, "runs", "0001")
        wait_for(f"the task to be {what} in, with its first checkpoint",
                 lambda: self.cluster.check_alive() or (
                     os.path.exists(os.path.join(folder, "checkpoint.ckpt")) and
                     log_rows(os.path.join(folder, log)) >= rows), 120)
        return local, array, job, folder

    def check_resumed_once(self, local, array, job, folder):
        """Once the requeued task has ended: it completed at its one restart,
        with the record of the run made here but for its one resumption,
        which resumes.txt names; the task's log kept what its first start,
        stopped by the requeue, said."""
        self.wait_for_end(job, 240)
        shown = self.cluster.client("scontrol", "-o", "show", "job", job).stdout
        self.assertRegex(shown, r"JobState=COMPLETED .*Restarts=1 ",
                         shown + self.task_files(array, folder) + self.cluster.logs())
        record = read_records(array)["0001"]
        theirs = read_records(local)["0001"]
        self.assertEqual((record["status"], record["resumed"], theirs["resumed"]),
                         ("ok", "1", "0"))
        self.assertEqual(without_times(record, {"resumed"}), without_times(theirs, {"resumed"}))
        with open(os.path.join(folder, "resumes.txt")) as f:
            self.assertRegex(f.read(), rf"^\S+ host=\S+ slurm_job={job} restart=1\n$")
        with open(os.path.join(array, "slurm-logs", "task-1.err")) as f:
            self.assertIn("sweep: run 0001 stopped by SIGTERM: no record; the next making "
                          "goes on from its checkpoint.ckpt", f.read())

    def test_requeued_task_goes_on_from_its_checkpoint(self):
        # One run of some seconds, asked for a checkpoint, then requeued
        # mid-run: the task's programs get SIGTERM, the reconstruction writes
        # its checkpoint and ends, and the task started again resumes it.
        local, array, job, folder = self.start_long_run(
            "program=3d\tsize=40\tmode=z\tcase_seed=101\tsetting=long\t"
            "options=-m 2000 -p 100 -1 0.5 -2 0.2 -3 0.3 -4 0.3\trun_seed=7\n",
            "log.csv", 200, "200 iterations")
        # SIGUSR1 to the task's shell, as --signal=B:USR1@... sends it: the
        # run writes a checkpoint (the next one by the clock is 300 s away).
        checkpoint = os.path.join(folder, "checkpoint.ckpt")
        first = os.stat(checkpoint).st_mtime_ns
        signalled = self.cluster.client("scancel", "--batch", "--signal=USR1", f"{job}_1")
        self.assertEqual(signalled.returncode, 0, signalled.stdout)
        wait_for("the checkpoint SIGUSR1 asks for", lambda: self.cluster.check_alive() or
                 os.stat(checkpoint).st_mtime_ns != first, 60)
        self.assertFalse(os.path.exists(os.path.join(folder, "record.txt")))
        self.requeue_and_release(job)
        self.check_resumed_once(local, array, job, folder)
        same_files(self, os.path.join(local, "runs", "0001"), folder,
                   ["result_conf.txt", "reconstruct.out"])

    def requeue_and_release(self, job, progress=lambda: None):
        """Requeues task 1 of JOB as a preemption would and lets it start
        again at once; returns PROGRESS() at the moment its first start has
        ended."""
        requeued = self.cluster.client("scontrol", "requeue", f"{job}_1")
        self.assertEqual(requeued.returncode, 0, requeued.stdout)
        wait_for("the requeued task to be pending", lambda: self.cluster.check_alive() or
                 self.cluster.client("squeue", "-h", "-j", job, "-o", "%T").stdout.strip() ==
                 "PENDING", 120)
        # Slurm holds a requeued job back for a while (reason BeginTime), as
        # slurmd refuses a start whose credential is from the second in which
        # the job's first start was killed ("Job credential revoked"). The
        # test waits for the first start to have left the node, and for that
        # second to pass, then lets the task start.
        wait_for("the first start to leave the node", self.cluster.node_idle, 120)
        stopped_at = progress()
        time.sleep(1.5)
        released = self.cluster.client("scontrol", "update", f"JobId={job}_1", "StartTime=now")
        self.assertEqual(released.returncode, 0, released.stdout)
        return stopped_at

    @staticmethod
    def task_files(array, folder):
        """The task's logs and the run's record and reconstruction errors, for
        a failure's message."""
        text = ""
        for name in (os.path.join(array, "slurm-logs", "task-1.err"),
                     os.path.join(folder, "record.txt"),
                     os.path.join(folder, "reconstruct.err")):
            try:
                with open(name, errors="replace") as f:
                    text += f"\n--- {name}:\n{f.read()}"
            except OSError as e:
                text += f"\n--- {name}: {e.strerror}"
        return text

    def test_requeued_2d_task_goes_on_from_its_checkpoint(self):
        # A 2D run: the requeued task keeps its case and recon/ (whose
        # out/circles_g.t the generator's calls built) and calls no generator.
        log = os.path.join("recon", "out", "log.csv")
        local, array, job, folder = self.start_long_run(
            "program=2d\tsize=64\tcircles=5\tviews=4\tnoise=\tcase_seed=11\t"
            "setting=long\toptions=max_iter=12000 plan=5:2000\trun_seed=3\n",
            log, 2000, "2000 generations")
        self.assertFalse(os.path.exists(os.path.join(folder, "record.txt")))
        stopped_at = self.requeue_and_release(job, lambda: log_rows(os.path.join(folder, log)))
        self.check_resumed_once(local, array, job, folder)
        self.assertLess(stopped_at, 12000, "the run ended before its requeue")
        same_2d_run(self, folder, os.path.join(local, "runs", "0001"))

    def test_array_in_a_hostile_folder(self):
        # Every form a shell, parallel or Perl would run, in a folder name an
        # #SBATCH line carries whole, and in the setting names; the forms a
        # directive cannot carry are refused before anything is written.
        top = os.path.join(self.dir, "top")
        root = os.path.join(top, "`:>mark-bq`$(:>mark-dollar){=qx{:>mark-perl}=}{1}x{}")
        os.makedirs(root)
        names = ["`:>mark-s1`", "$(:>mark-s2)", "{=qx{:>mark-s3}=}", "{1}", "x{%}y", "100%",
                 "it's", 'say "hi" | two']
        grid = TINY_3D.replace("sweep -p 10 30\n", "").replace("case_seeds 101 102",
                                                               "case_seeds 101")
        grid += "".join(f"setting {shlex.quote(n)} -p {10 + k}\n" for k, n in enumerate(names))
        manifest = write_manifest(root, grid, name="m`:>mark-m`.txt")
        env = {"SLURM_CONF": self.cluster.conf}
        for bad in ("a b", "x%ay", "it's", "n\nl"):
            folder = os.path.join(top, bad)
            done = sweep("run", "--slurm", "--submit", "--root", folder, manifest, env=env,
                         check=2)
            self.assertIn("which an #SBATCH line cannot carry", done.stderr)
            self.assertFalse(os.path.exists(folder))
        job = self.submit(manifest, "--limit", "4")
        self.wait_for_end(job, 120)
        records = read_records(root)
        self.assertEqual([r["setting"] for r in records.values()], names)
        self.assertEqual({r["status"] for r in records.values()}, {"ok"})
        self.assertEqual(sorted(os.listdir(os.path.join(root, "slurm-logs"))),
                         sorted(f"task-{k}.{e}" for k in range(1, len(names) + 1)
                                for e in ("out", "err")))
        sweep("summary", manifest, check=0)
        made = [os.path.join(here, f) for here, _, files in os.walk(self.dir)
                for f in files if f.startswith("mark-")]
        self.assertEqual(made, [])
        self.assertEqual(os.listdir(top), [os.path.basename(root)])


if __name__ == "__main__":
    missing = [t for t in DAEMONS + CLIENTS if tool(t) is None]
    skip_unless(not missing, f"not installed: {' '.join(missing)} "
                "(Debian: slurm-wlm, munge, parallel)")
    skip_unless(os.geteuid() == 0, "a one-node Slurm cluster needs root")
    unittest.main()
