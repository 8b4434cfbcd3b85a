"""A run's record (renamed into place whole) and its lock (which makes one
process the run's only maker)."""

import fcntl
import os
import stat

from .common import Corrupt, SweepError, warn
from .manifest import MAX_LINE_BYTES, format_line, parse_line


def read_record(path):
    """A record's fields, or None when there is none. A record is only ever
    renamed into place whole, so one that cannot be read is not the runner's
    doing: Corrupt says why, and the file is left alone."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    except OSError as e:
        raise Corrupt(f"record.txt cannot be read: {e.strerror}")
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise Corrupt("record.txt is not a regular file")
        data = f.read(MAX_LINE_BYTES + 1)
    if len(data) > MAX_LINE_BYTES:
        raise Corrupt(f"record.txt is longer than {MAX_LINE_BYTES} bytes")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise Corrupt("record.txt is not UTF-8 text")
    if not text.endswith("\n") or text.count("\n") != 1:
        raise Corrupt(f"record.txt holds {text.count(chr(10))} line ends, not one")
    try:
        fields = parse_line(text)
    except SweepError as e:
        raise Corrupt(f"record.txt: {e}")
    if fields.get("status") not in ("ok", "failed"):
        raise Corrupt(f"record.txt: status {fields.get('status')!r} is not ok or failed")
    return fields


def write_record(path, fields):
    """Written beside, flushed, then renamed: a record is there whole or not at all."""
    temp = f"{path}.tmp.{os.getpid()}"
    try:
        os.unlink(temp)
    except FileNotFoundError:
        pass
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                 0o644)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(format_line(fields) + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)


def open_lock(path):
    """The run's lock file, opened without following a link and without
    truncating: a lock is only ever locked, never written."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    except OSError as e:
        raise Corrupt(f"lock '{os.path.basename(path)}' cannot be opened"
                      + (" (a symbolic link)" if os.path.islink(path) else "")
                      + f": {e.strerror}")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise Corrupt(f"lock '{os.path.basename(path)}' is not a regular file")
    return os.fdopen(fd, "r+b")


def claim(runs, name, entry, retry_failed):
    """The lock that makes this process the run's only maker, or None when the
    run is skipped: held by another process, or done before."""
    lock = open_lock(os.path.join(runs, name + ".lock"))
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        lock.close()
        warn(f"run {name} is being made by another process: skipped")
        return None
    folder = os.path.join(runs, name)
    if os.path.islink(folder) or (os.path.lexists(folder) and not os.path.isdir(folder)):
        lock.close()
        raise Corrupt(f"'{folder}' is not a folder of its own (a link or a file)")
    record_path = os.path.join(folder, "record.txt")
    try:
        done = read_record(record_path)
    except Corrupt:
        lock.close()
        raise
    if done is not None:
        if {k: done.get(k) for k in entry} != entry:
            lock.close()
            raise SweepError(f"'{record_path}' is the record of another run; "
                             "remove it or use another --root")
        if done["status"] == "ok" or not retry_failed:
            lock.close()
            return None
    return lock
