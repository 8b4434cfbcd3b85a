"""The manifest: one run per line of tab-separated key=value fields, line K
being run K; its limits, and the check of a line's fields and values."""

import shlex

from .common import INT_RE, SweepError, number_of_kind


# Fields of a manifest line, in the order they are written. A record starts
# with the same fields, so a record is matched to its line by them.
FIELDS_3D = ["program", "size", "mode", "case_seed", "setting", "options", "run_seed"]
FIELDS_2D = ["program", "size", "circles", "views", "noise", "case_seed", "setting",
             "options", "run_seed"]
MODES_3D = {"z": "1", "three-axis": "3"}  # mode -> spherecast -a value

# The 2D driver's parameters.t, in file order, with its defaults; the run
# seed goes ninth.
PARAMETERS_2D = [("max_iter", "1000"), ("target", "0"), ("p_cross", "0.25"),
                 ("p_count", "0.01"), ("p_move", "0.01"), ("p_size", "0.01"),
                 ("proj_weight", "0.0025"), ("penalty_weight", "0.2")]
# Further 2D settings: plan=C:R,C:R (conf.txt: circle counts and repetitions)
# and projector=exact|fast (init.t's PROJECTOR key).
OTHER_2D = {"plan", "projector"}

SEED_MIN, SEED_MAX = -2147483648, 4294967295


def format_line(fields):
    """One manifest line (or the start of a record): tab-separated key=value."""
    parts = []
    for key, value in fields.items():
        value = str(value)
        if "\t" in value or "\n" in value:
            raise SweepError(f"value of '{key}' holds a tab or a line end: {value!r}")
        parts.append(f"{key}={value}")
    return "\t".join(parts)


def parse_line(line):
    """The fields of a manifest line or record, in their order."""
    fields = {}
    for part in line.rstrip("\n").split("\t"):
        key, sep, value = part.partition("=")
        if not sep or not key:
            raise SweepError(f"field {part!r} is not key=value")
        fields[key] = value
    return fields


def manifest_lines(path):
    """The manifest's lines, one at a time, each at most MAX_LINE_BYTES and at
    most MAX_RUNS of them."""
    try:
        f = open(path, "rb")
    except OSError as e:
        raise SweepError(f"cannot read '{path}': {e.strerror}")
    with f:
        number = 0
        while True:
            try:
                raw = f.readline(MAX_LINE_BYTES + 1)
            except OSError as e:
                raise SweepError(f"cannot read '{path}': {e.strerror}")
            if not raw:
                break
            number += 1
            if len(raw) > MAX_LINE_BYTES:
                raise SweepError(f"{path}:{number}: line longer than {MAX_LINE_BYTES} bytes")
            if number > MAX_RUNS:
                raise SweepError(f"manifest '{path}' holds more than {MAX_RUNS} lines")
            try:
                yield raw.decode("utf-8").rstrip("\r\n")
            except UnicodeDecodeError:
                raise SweepError(f"{path}:{number}: not UTF-8 text")
    if number == 0:
        raise SweepError(f"manifest '{path}' holds no runs")


def read_manifest(path):
    return list(manifest_lines(path))


def manifest_entry(line, number):
    """Checks a manifest line's fields and values as a grid's; returns them."""
    try:
        entry = parse_line(line)
    except SweepError as e:
        raise SweepError(f"line {number}: {e}")
    wanted = {"3d": FIELDS_3D, "2d": FIELDS_2D}.get(entry.get("program"))
    if wanted is None:
        raise SweepError(f"line {number}: program must be 3d or 2d")
    if list(entry) != wanted:
        raise SweepError(f"line {number}: fields must be {','.join(wanted)}")
    where = f"line {number}"
    whole = ["size", "case_seed", "run_seed"] + (["circles", "views"] if wanted == FIELDS_2D
                                                 else [])
    for key in whole:
        if key not in ("case_seed", "run_seed") and not number_of_kind(entry[key], "integer"):
            raise SweepError(f"{where}: {key} '{entry[key]}' is not a whole number")
    for key in ("size", "circles", "views"):
        if key in entry and int(entry[key]) < 1:
            raise SweepError(f"{where}: {key} {entry[key]} is below 1")
    for key in ("case_seed", "run_seed"):
        if not INT_RE.fullmatch(entry[key]) or not SEED_MIN <= int(entry[key]) <= SEED_MAX:
            raise SweepError(f"{where}: {key} '{entry[key]}' is no seed "
                             f"(a whole number {SEED_MIN} ... {SEED_MAX})")
    if wanted == FIELDS_3D and entry["mode"] not in MODES_3D:
        raise SweepError(f"{where}: mode must be z or three-axis, not '{entry['mode']}'")
    if wanted == FIELDS_2D and entry["noise"] != "" and not number_of_kind(entry["noise"],
                                                                           "real"):
        raise SweepError(f"{where}: noise '{entry['noise']}' is not a number")
    try:
        shlex.split(entry["options"])
    except ValueError as e:
        raise SweepError(f"{where}: options: {e}")
    return entry


def run_name(number, count):
    return str(number).zfill(max(4, len(str(count))))


# A grid or manifest beyond these is refused before anything is expanded:
# a manifest of MAX_RUNS lines is some 150 MB, and a grid file is a few lines.
MAX_RUNS = 1_000_000
MAX_GRID_BYTES = 1 << 20
MAX_LINE_BYTES = 1 << 16
