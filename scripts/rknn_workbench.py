"""What the workbench scripts share: the algorithm table (from bin/rknn_list), result file names,
the report parser, the experiment grid and the runner that prepares data sets and trees and runs
one query program per experiment in its own working folder.

Only Python's standard library here; tqdm is used for progress when it is installed and standard
error is a terminal, matplotlib only in rknn_plots.
"""

import concurrent.futures
import contextlib
import csv
import dataclasses
import datetime
import fcntl
import hashlib
import itertools
import json
import math
import os
import platform
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SCRIPTS_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(SCRIPTS_DIR)
# The programs: in a checkout, those of build/; in an installation (this module in
# <prefix>/lib/rknn-workbench), those beside the installed scripts in <prefix>/bin.
_INSTALLED_BIN = os.path.normpath(os.path.join(SCRIPTS_DIR, "..", "..", "bin"))
DEFAULT_BIN = (_INSTALLED_BIN
               if os.path.basename(SCRIPTS_DIR) == "rknn-workbench"
               and os.access(os.path.join(_INSTALLED_BIN, "rknn_list"), os.X_OK)
               else os.path.join(REPO_DIR, "build", "bin"))


class WorkbenchError(Exception):
    """A problem the user can fix (bad grid, missing program); printed as one line."""


# ---------------------------------------------------------------------------------------------
# The algorithm table


@dataclasses.dataclass(frozen=True)
class Algorithm:
    number: int
    name: str
    kind: str  # "mono", "bi", "bound" (the lower-bound mode) or "other"
    has_driver: bool
    prefix: str  # as rknn_query names the result, e.g. "../results/SIX_MONO_"
    plain_prefix: str  # as rknn_query_plain names it
    family: str = ""  # "SIX", "TPL", ... (empty from a build that does not list it)

    def prefix_for(self, program):
        return self.plain_prefix if program == "rknn_query_plain" else self.prefix


def list_algorithms(bin_dir, include_without_driver=True):
    """Every number of the query program's registry, read from bin/rknn_list."""
    program = os.path.join(bin_dir, "rknn_list")
    if not os.access(program, os.X_OK):
        raise WorkbenchError(f"{program} is missing; build it first (make demo builds it)")
    args = [program, "--all"] if include_without_driver else [program]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    algorithms = []
    for line in out.splitlines():
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        number, name, kind, driver, prefix, plain_prefix = fields[:6]
        family = fields[6] if len(fields) > 6 else ""
        algorithms.append(Algorithm(int(number), name, kind, driver == "yes", prefix, plain_prefix,
                                    family))
    return algorithms


def prefix_basename(prefix):
    return prefix.rsplit("/", 1)[-1]


def name_from_prefix(prefix_base):
    """Name and kind of a result prefix that the registry does not list (no rknn_list at hand, or
    a result of a number this build does not have): read off the prefix, as a best guess for
    collecting old results; the programs themselves never decide anything from a name."""
    name = prefix_base.rstrip("_")
    tokens = name.split("_")
    if name == "Theoretical":
        kind = "bound"
    elif "MONO" in tokens:
        kind = "mono"
    elif "BRNN" in tokens:
        kind = "bi"
    else:
        kind = "other"
    return name, kind


# ---------------------------------------------------------------------------------------------
# Parameters and result file names

# The eleven parameters of the query program, in command-line order: key, CSV column, meaning.
PARAMETERS = [
    ("facilities", "facilities", "number of facilities"),
    ("facility_distribution", "facility_distribution", "facility distribution"),
    ("node_size", "node_size_k", "node size (KB)"),
    ("queries", "queries", "number of queries"),
    ("k", "k", "k"),
    ("users", "users", "number of users"),
    ("user_distribution", "user_distribution", "user distribution"),
    ("user_node_size", "user_node_size_k", "user node size (KB)"),
    ("buffer", "buffer", "buffer size (nodes)"),
    ("algorithms", "algorithm", "algorithm number"),
    ("partitions", "partitions", "SLICE partitions"),
]
TEXT_PARAMETERS = {"facility_distribution", "user_distribution"}
PARAMETER_COLUMNS = [column for key, column, _ in PARAMETERS if key != "algorithms"]
AXIS_LABELS = {column: label for _, column, label in PARAMETERS}

RESULT_NAME = re.compile(
    r"(?P<facilities>-?\d+)f_(?P<facility_distribution>.+)_(?P<node_size_k>[^_]+)K_"
    r"(?P<partitions>[^_]+)Partition_FTree_(?P<queries>[^_]+)queries_(?P<k>[^_]+)k_"
    r"(?P<users>[^_]+)u_(?P<user_distribution>.+)_(?P<user_node_size_k>[^_]+)K_UTree_"
    r"(?P<buffer>[^_]+)buffer_2d\.txt")

# Distribution names become parts of file names: a plain name, never a path.
PLAIN_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")


def result_basename(prefix, e):
    """The result file name the query program writes for experiment e (without its folder)."""
    return (f"{prefix_basename(prefix)}{e.facilities}f_{e.facility_distribution}_{e.node_size}K_"
            f"{e.partitions}Partition_FTree_{e.queries}queries_{e.k}k_{e.users}u_"
            f"{e.user_distribution}_{e.user_node_size}K_UTree_{e.buffer}buffer_2d.txt")


def parse_result_name(basename, prefixes):
    """(prefix basename, parameters) of a result file name, or None when it is no result name.

    `prefixes` are the known prefix basenames; the longest that fits wins, and a name that fits
    none has its prefix taken as the text before the facility count."""
    for prefix in sorted(prefixes, key=len, reverse=True):
        if basename.startswith(prefix):
            m = RESULT_NAME.fullmatch(basename[len(prefix):])
            if m:
                return prefix, m.groupdict()
    m = re.fullmatch(r"((?:[A-Za-z][A-Za-z0-9]*_)*)(.*)", basename)
    rest = RESULT_NAME.fullmatch(m.group(2)) if m else None
    if rest is None:
        return None
    return m.group(1), rest.groupdict()


# ---------------------------------------------------------------------------------------------
# The report

# Label of every report line (as the query program writes it, trailing blanks removed) and its
# CSV column. The first 20 are in every report; the TPL lines only in some.
REPORT_LINES = [
    ("Phase 1 time (Pruning the space using FTree):", "phase1_time_s"),
    ("Phase 2 time (Refinement using Ftree or UTree and verification of candidates):",
     "phase2_time_s"),
    ("Verification time (verification of candidates):", "verification_time_s"),
    ("Total time:", "total_time_s"),
    ("Prune Phase IO:", "prune_io"),
    ("REFINE Phase IO:", "refine_io"),
    ("Verifying Phase IO:", "verify_io"),
    ("Buffered IOs in Verifying phase:", "verify_buffered_io"),
    ("Total IO:", "total_io"),
    ("Total Buffered IO:", "total_buffered_io"),
    ("Avg number of infObj:", "avg_infobj"),
    ("Avg number of RkNN:", "avg_rknn"),
    ("Avg number of Candidates (for BRkNN):", "avg_candidates"),
    ("User Tree IO:", "user_tree_io"),
    ("Facility Tree IO:", "facility_tree_io"),
    ("User + Facility:", "user_facility_io"),
    ("Entry Prune Node Facility:", "entry_prune_node_facility"),
    ("Entry Prune Point Facility:", "entry_prune_point_facility"),
    ("Entry Prune Node User:", "entry_prune_node_user"),
    ("Entry Prune Point User:", "entry_prune_point_user"),
]
OPTIONAL_REPORT_LINES = [
    ("TPL OLD PRUNE NEW NOT NODE:", "tpl_old_prune_new_not_node"),
    ("TPL OLD PRUNE NEW NOT POINT:", "tpl_old_prune_new_not_point"),
    ("TPL NEW PRUNE OLD NOT NODE:", "tpl_new_prune_old_not_node"),
    ("TPL NEW PRUNE OLD NOT POINT:", "tpl_new_prune_old_not_point"),
    # The precomputation of RdNN (21, 22): as recorded when it was made, and this run's share.
    ("Precomputation time (k-th nearest distances and RdNN-tree):", "precomputation_time_s"),
    ("Precomputation load time (loading or making it in this run):",
     "precomputation_load_time_s"),
    ("Precomputation peak memory (MB):", "precomputation_peak_mb"),
    ("Precomputation IO:", "precomputation_io"),
    ("Precomputation threads:", "precomputation_threads"),
    ("Precomputation made in this run:", "precomputation_made_in_run"),
    # The Voronoi file of the VoR-tree (23, 24): as recorded when it was made, and this run's.
    ("Voronoi file build time (s):", "voronoi_build_time_s"),
    ("Voronoi file load time (loading or making it in this run):", "voronoi_load_time_s"),
    ("Voronoi file made in this run:", "voronoi_made_in_run"),
    ("Voronoi file size (bytes):", "voronoi_file_bytes"),
    ("Voronoi file blocks:", "voronoi_file_blocks"),
    ("Voronoi sites:", "voronoi_sites"),
    ("Voronoi block reads:", "voronoi_block_reads"),
    ("Voronoi IO (blocks missed by the buffer):", "voronoi_io"),
    ("Voronoi sites popped:", "voronoi_sites_popped"),
    # ---- CSD-RkNN (25, 26) and SLICE's conic verification (27, 28): totals over the run ----
    ("Conic settled by kNN region:", "conic_knn_region"),
    ("Conic settled by ellipse:", "conic_ellipse"),
    ("Conic settled by hyperbola:", "conic_hyperbola"),
    ("Conic searched:", "conic_searched"),
    ("Conic exact counts:", "conic_exact_counts"),
    ("CSD filter sites popped:", "csd_filter_sites_popped"),
    # ---- end of CSD-RkNN ----
]
REPORT_COLUMNS = [column for _, column in REPORT_LINES + OPTIONAL_REPORT_LINES]
# Per-query figures derived from the totals: times in ms, node reads.
DERIVED_COLUMNS = [
    ("phase1_ms_per_query", "phase1_time_s", 1000.0),
    ("phase2_ms_per_query", "phase2_time_s", 1000.0),
    ("verification_ms_per_query", "verification_time_s", 1000.0),
    ("total_ms_per_query", "total_time_s", 1000.0),
    ("prune_io_per_query", "prune_io", 1.0),
    ("refine_io_per_query", "refine_io", 1.0),
    ("verify_io_per_query", "verify_io", 1.0),
    ("verify_buffered_io_per_query", "verify_buffered_io", 1.0),
    ("total_io_per_query", "total_io", 1.0),
    ("total_buffered_io_per_query", "total_buffered_io", 1.0),
    # What the mode-20 lower bound counts: facility-tree reads.
    ("facility_tree_io_per_query", "facility_tree_io", 1.0),
]


# The report's time figures: the timing mode repeats each experiment and the collector gives
# their median, minimum and maximum.
TIME_COLUMNS = ["phase1_time_s", "phase2_time_s", "verification_time_s", "total_time_s"]
SPREAD_SUFFIXES = ("_median", "_min", "_max")


def spread_columns():
    """The collector's spread columns, in order: for every time figure (in s, and per query in
    ms) its median, minimum and maximum over the repetitions."""
    per_query = {source: column for column, source, _ in DERIVED_COLUMNS}
    return [base + suffix for source in TIME_COLUMNS for base in (source, per_query[source])
            for suffix in SPREAD_SUFFIXES]


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


class IncompleteReport(Exception):
    pass


def _number(text):
    try:
        return int(text)
    except ValueError:
        return float(text)


def _slug(label):
    return re.sub(r"[^a-z0-9]+", "_", label.lower()).strip("_")


def parse_report(text):
    """The values of a complete report as {column: number}; IncompleteReport otherwise.

    A report line the table above does not know still gets a column (named after its label), so
    a new line in the report reaches the CSV without this parser changing."""
    if not text:
        raise IncompleteReport("empty file")
    if not text.endswith("\n"):
        raise IncompleteReport("the last line is cut off")
    known = dict(REPORT_LINES + OPTIONAL_REPORT_LINES)
    values = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or ":" not in line:
            continue
        label, _, value = line.rpartition(":")
        label += ":"
        try:
            number = _number(value.strip())
        except ValueError:
            continue  # not a report line (for example a progress line on standard output)
        column = known.get(label, _slug(label))
        # A report has each line once: a second one is a second report in the same file (one
        # appended to another), and which of the two the row should show is unknown.
        if column in values:
            raise IncompleteReport(f"the report line \"{label}\" appears twice"
                                   " (more than one report in the file)")
        if isinstance(number, float) and not math.isfinite(number):
            raise IncompleteReport(f"the report line \"{label}\" has the value {value.strip()},"
                                   " not a finite number")
        values[column] = number
    missing = [label for label, column in REPORT_LINES if column not in values]
    if missing:
        raise IncompleteReport(f"{len(missing)} report lines missing, first \"{missing[0]}\"")
    return values


def report_is_complete(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            parse_report(f.read())
        return True
    except (OSError, IncompleteReport):
        return False


# ---------------------------------------------------------------------------------------------
# Collecting result files into rows


def row_from_file(path, table):
    """One tidy row of a result file; IncompleteReport or ValueError for a file to skip.

    `table` maps prefix basenames to Algorithm entries (may be empty)."""
    basename = os.path.basename(path)
    parsed = parse_result_name(basename, table.keys())
    if parsed is None:
        raise ValueError("the name is not a result file name")
    prefix, params = parsed
    with open(path, encoding="utf-8", errors="replace") as f:
        report = parse_report(f.read())
    entry = table.get(prefix)
    if entry is not None:
        number, name, kind = entry.number, entry.name, entry.kind
    elif prefix:
        number = ""
        name, kind = name_from_prefix(prefix)
    else:
        number, name, kind = "", "", "other"  # numbers without a prefix run nothing
    row = {"file": path, "algorithm": number, "name": name, "kind": kind}
    for column in PARAMETER_COLUMNS:
        value = params[column]
        row[column] = value if column in ("facility_distribution", "user_distribution") else _as_int(value)
    row.update(report)
    queries = row["queries"]
    if isinstance(queries, int) and queries > 0:
        for column, source, factor in DERIVED_COLUMNS:
            row[column] = round(report[source] * factor / queries, 6)
    sidecar = read_sidecar(path)
    for key in [k for k in sidecar if isinstance(k, tuple)]:
        values = sidecar.pop(key)
        _, source = key
        # The row's time is the median of the repetitions (the file holds one repetition's
        # report), with the spread beside it.
        per_query = next(c for c, s, _ in DERIVED_COLUMNS if s == source)
        for column, factor in ((source, 1.0), (per_query, 1000.0)):
            if column == per_query and not (isinstance(queries, int) and queries > 0):
                continue
            scaled = [v * factor / (queries if column == per_query else 1) for v in values]
            digits = 6
            row[column] = round(median(scaled), digits)
            row[column + "_median"] = row[column]
            row[column + "_min"] = round(min(scaled), digits)
            row[column + "_max"] = round(max(scaled), digits)
    row.update(sidecar)
    return row


def timing_note(rows):
    """A line on how the rows' times were taken when they are not all comparable: some taken
    with other experiments running beside them, or with no record of how they were run; None
    when every time was taken alone."""
    def concurrency(row):
        value = row.get("run_concurrency")
        try:
            return int(value)
        except (TypeError, ValueError):
            return None

    values = [concurrency(r) for r in rows]
    side_by_side = [v for v in values if v is not None and v > 1]
    by_runner = sum(str(r.get("run_concurrency", "")).startswith("unknown") for r in rows)
    unknown = sum(v is None for v in values) - by_runner
    parts = []
    if side_by_side:
        parts.append(f"times of {len(side_by_side)} of {len(rows)} results were taken with up to"
                     f" {max(side_by_side)} experiments at a time (inflated, not for comparing)")
    if by_runner:
        parts.append(f"times of {by_runner} of {len(rows)} results were taken by a job runner"
                     " (GNU parallel, Slurm), with whatever else ran beside them unknown")
    if unknown:
        parts.append(f"{unknown} of {len(rows)} results have no record of how they were run")
    if not parts:
        return None
    return "; ".join(parts) + "; rknn-sweep --timing times them alone on a pinned core"


def _as_int(text):
    try:
        return int(text)
    except ValueError:
        return text


def prefix_table(algorithms):
    table = {}
    for a in algorithms:
        table[prefix_basename(a.prefix)] = a
        table[prefix_basename(a.plain_prefix)] = a
    table.pop("", None)
    return table


def find_result_files(paths):
    """Result files (names ending in _2d.txt) in the given files and folders, folders walked
    without following links (a sweep's run folders link back to its results folder)."""
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, dirs, files in os.walk(path):
                dirs.sort()
                found += [os.path.join(folder, f) for f in sorted(files) if f.endswith("_2d.txt")]
        else:
            found.append(path)
    return found


def collect_rows(paths, table, on_skip):
    rows = []
    for path in find_result_files(paths):
        try:
            rows.append(row_from_file(path, table))
        except (IncompleteReport, ValueError, OSError) as e:
            on_skip(path, str(e))
    rows.sort(key=_row_order)
    return rows


def _row_order(row):
    def key(value):
        return (0, value, "") if isinstance(value, (int, float)) else (1, 0, str(value))
    return [key(row["algorithm"])] + [key(row[c]) for c in PARAMETER_COLUMNS] + [row["file"]]


def csv_columns(rows):
    columns = ["file", "algorithm", "name", "kind"] + PARAMETER_COLUMNS
    columns += [c for _, c in REPORT_LINES]
    sidecar = [c for _, c in SIDECAR_COLUMNS]
    extra = sorted({c for row in rows for c in row} - set(columns)
                   - {c for c, _, _ in DERIVED_COLUMNS} - set(sidecar) - set(spread_columns()))
    columns += [c for c in [c for _, c in OPTIONAL_REPORT_LINES] if c in extra]
    columns += [c for c in extra if c not in columns]
    columns += [c for c, _, _ in DERIVED_COLUMNS]
    columns += [c for c in spread_columns() if any(c in row for row in rows)]
    # How each result was run, from its sidecar, where some row has one.
    columns += [c for c in sidecar if any(c in row for row in rows)]
    return columns


def write_csv(rows, out):
    writer = csv.DictWriter(out, fieldnames=csv_columns(rows), extrasaction="ignore",
                            lineterminator="\n")
    writer.writeheader()
    for row in rows:
        writer.writerow(row)


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    for row in rows:
        for column, value in row.items():
            if column in ("file", "name", "kind", "facility_distribution", "user_distribution"):
                continue
            try:
                row[column] = _number(value) if value != "" else None
            except (ValueError, TypeError):
                pass
    return rows


# ---------------------------------------------------------------------------------------------
# Experiments


@dataclasses.dataclass(frozen=True)
class Experiment:
    facilities: int
    facility_distribution: str
    node_size: int
    queries: int
    k: int
    users: int
    user_distribution: str
    user_node_size: int
    buffer: int
    algorithm: int
    partitions: int

    def arguments(self):
        return [str(v) for v in (self.facilities, self.facility_distribution, self.node_size,
                                 self.queries, self.k, self.users, self.user_distribution,
                                 self.user_node_size, self.buffer, self.algorithm,
                                 self.partitions)]


# Defaults of a sweep: the demo's experiment. The users are a set of their own: as many as the
# facilities, of the same distribution, drawn with a seed of their own into the file named
# "<distribution>-users" (a sweep whose users are the facilities themselves answers every query at
# k = 1 with the user standing on q). The user node size follows the facilities'.
DEFAULT_GRID = {
    "facilities": [100000],
    "facility_distribution": ["uniform"],
    "node_size": [4],
    "queries": [100],
    "k": [10],
    "users": None,
    "user_distribution": None,
    "user_node_size": None,
    "buffer": [100],
    "algorithms": "all",
    "partitions": [12],
}


def parse_list(key, value):
    """A grid value: a list, a single value, or a text of comma-separated values."""
    if isinstance(value, str):
        items = [v.strip() for v in value.split(",") if v.strip() != ""]
    elif isinstance(value, (list, tuple)):
        items = list(value)
    else:
        items = [value]
    if not items:
        raise WorkbenchError(f"{key}: no values")
    if key in TEXT_PARAMETERS:
        for item in items:
            if not isinstance(item, str) or not PLAIN_NAME.fullmatch(item):
                raise WorkbenchError(f"{key}: '{item}' is not a plain name (letters, digits, . _ + -)")
        return items
    if key == "algorithms" and items == ["all"]:
        return "all"
    values = []
    for item in items:
        if isinstance(item, int) and not isinstance(item, bool):
            values.append(item)
        elif isinstance(item, str) and re.fullmatch(r"-?[0-9]+", item):
            values.append(int(item))
        else:
            raise WorkbenchError(f"{key}: '{item}' is not an integer")
    return values


# A user distribution "<distribution>-users" is a set of users of that distribution with the
# users' own seed; any other name is made with the data seed (the facilities' own file when the
# name and count are the facilities').
USER_SET_SUFFIX = "-users"


def own_users(distribution):
    return distribution + USER_SET_SUFFIX


def generated_as(name):
    """(the generator's distribution, whether it is a set of users of their own) of a raw name's
    distribution part."""
    if name.endswith(USER_SET_SUFFIX) and len(name) > len(USER_SET_SUFFIX):
        return name[:-len(USER_SET_SUFFIX)], True
    return name, False


def expand_grid(grid, algorithms_with_driver, users_from_facilities=False):
    """Every combination of the grid's values, in a stable order. Users not given are a set of
    their own beside the facilities, or the facilities themselves with users_from_facilities."""
    grid = dict(grid)
    if grid["algorithms"] == "all":
        grid["algorithms"] = [a.number for a in algorithms_with_driver]
    keys = ["facilities", "facility_distribution", "node_size", "queries", "k", "users",
            "user_distribution", "user_node_size", "buffer", "algorithms", "partitions"]
    lists = [grid[key] if grid[key] is not None else [None] for key in keys]
    experiments = []
    for values in itertools.product(*lists):
        v = dict(zip(keys, values))
        experiments.append(Experiment(
            facilities=v["facilities"], facility_distribution=v["facility_distribution"],
            node_size=v["node_size"], queries=v["queries"], k=v["k"],
            users=v["users"] if v["users"] is not None else v["facilities"],
            user_distribution=(v["user_distribution"] if v["user_distribution"] is not None
                               else v["facility_distribution"] if users_from_facilities
                               else own_users(v["facility_distribution"])),
            user_node_size=v["user_node_size"] if v["user_node_size"] is not None else v["node_size"],
            buffer=v["buffer"], algorithm=v["algorithms"], partitions=v["partitions"]))
    return list(dict.fromkeys(experiments))


# ---------------------------------------------------------------------------------------------
# The workspace: <ws>/Raw_files, <ws>/RTrees, <ws>/results, and <ws>/runs/<experiment>/, the
# working folder of one run; <ws>/runs/RTrees and <ws>/runs/results link to the workspace's, so
# the query program's ../RTrees and ../results resolve from every run folder.


class Workspace:
    def __init__(self, root, bin_dir, program="rknn_query"):
        self.root = os.path.abspath(root)
        self.bin_dir = os.path.abspath(bin_dir)
        self.program = program
        self.raw_dir = os.path.join(self.root, "Raw_files")
        self.tree_dir = os.path.join(self.root, "RTrees")
        self.results_dir = os.path.join(self.root, "results")
        self.runs_dir = os.path.join(self.root, "runs")

    def binary(self, name):
        path = os.path.join(self.bin_dir, name)
        if not os.access(path, os.X_OK):
            raise WorkbenchError(f"{path} is missing; build the programs first")
        return path

    def create(self):
        for d in (self.raw_dir, self.tree_dir, self.results_dir, self.runs_dir):
            os.makedirs(d, exist_ok=True)
        for name in ("RTrees", "results"):
            link = os.path.join(self.runs_dir, name)
            if not os.path.lexists(link):
                try:
                    os.symlink(os.path.join("..", name), link)
                except FileExistsError:
                    pass  # another sweep into the same workspace made it meanwhile

    def run_id(self, e):
        rest = result_basename("", e)[:-len("_2d.txt")]
        suffix = "_plain" if self.program == "rknn_query_plain" else ""
        return f"a{e.algorithm}_{rest}{suffix}"

    def run_dir(self, e):
        return os.path.join(self.runs_dir, self.run_id(e))

    def result_path(self, e, table_by_number):
        entry = table_by_number.get(e.algorithm)
        prefix = entry.prefix_for(self.program) if entry is not None else ""
        if not prefix:
            return os.path.join(self.run_dir(e), result_basename("", e))
        return os.path.normpath(os.path.join(self.run_dir(e), os.path.dirname(prefix),
                                             result_basename(prefix, e)))

    def command(self, e):
        return [os.path.join(self.bin_dir, self.program)] + e.arguments()


@dataclasses.dataclass
class Outcome:
    label: str
    status: str  # "ok", "skipped", "failed"
    command: str = ""
    detail: str = ""


def tail(path, lines=10, first=False):
    """The last `lines` lines of a log (with `first`, its first line instead)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            got = f.readlines()
    except OSError:
        return ""
    return "".join(got[:1] if first else got[-lines:]).rstrip("\n")


# The programs a sweep has running, each in a process group of its own, so that an interrupted
# sweep ends them (and whatever they started) instead of leaving them to run on.
_children = set()
_children_lock = threading.Lock()
_stopping = threading.Event()


def _start(args, **kwargs):
    if _stopping.is_set():
        raise KeyboardInterrupt
    proc = subprocess.Popen(args, start_new_session=True, **kwargs)
    with _children_lock:
        _children.add(proc)
    return proc


def _finished(proc):
    with _children_lock:
        _children.discard(proc)


def _end_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def stop_children(grace=5.0):
    """Stops scheduling and ends every running program of this sweep: SIGTERM to its process
    group (the programs then remove their temporary files), SIGKILL after `grace` seconds."""
    _stopping.set()
    with _children_lock:
        running = list(_children)
    for proc in running:
        _end_group(proc, signal.SIGTERM)
    deadline = time.monotonic() + grace
    for proc in running:
        try:
            proc.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            _end_group(proc, signal.SIGKILL)
            proc.wait()


def _run_logged(args, cwd, log_prefix, timeout=None):
    """Runs args in cwd with standard output and error in <log_prefix>.out / .err; the exit
    status, or None when the run timed out."""
    with open(log_prefix + ".out", "wb") as out, open(log_prefix + ".err", "wb") as err:
        proc = _start(args, cwd=cwd, stdout=out, stderr=err)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            _end_group(proc, signal.SIGKILL)
            proc.wait()
            err.write(f"\n(stopped after {timeout} s)\n".encode())
            return None
        finally:
            _finished(proc)


@contextlib.contextmanager
def _locked(path):
    """Holds an exclusive lock on the file `path` (created if needed): sweeps that share a
    workspace take turns in what they would otherwise do twice at once."""
    with open(path, "a") as f:
        fcntl.flock(f.fileno(), fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f.fileno(), fcntl.LOCK_UN)


def default_user_seed(seed):
    return seed + 1


def prepare_data(ws, experiments, seed, progress, user_seed=None):
    # Another sweep into the same workspace may be making the same data: one at a time, and
    # whatever the other made is not made again.
    with _locked(os.path.join(ws.root, ".prepare.lock")):
        return _prepare_data(ws, experiments, seed, progress,
                             default_user_seed(seed) if user_seed is None else user_seed)


def _prepare_data(ws, experiments, seed, progress, user_seed):
    """Raw point files and trees that the experiments need and that are not there yet. Each is
    made in a temporary folder and renamed into place, so an interrupted sweep leaves no half
    file behind. Returns (outcomes, set of tree names that could not be made)."""
    raws, trees = {}, {}
    for e in experiments:
        for count, dist in ((e.facilities, e.facility_distribution), (e.users, e.user_distribution)):
            raw = f"{count}_2d_{dist}"
            raws[raw] = (count, dist)
            # The query program reads both trees with the facility tree's node size.
            trees[f"{e.node_size}K_{raw}"] = (e.node_size, raw)
    outcomes, failed_raw, failed_trees = [], set(), set()
    datagen = rtree_gen = None
    for raw, (count, dist) in sorted(raws.items()):
        target = os.path.join(ws.raw_dir, raw)
        if os.path.exists(target):
            continue
        datagen = datagen or ws.binary("rknn_datagen")
        progress(f"generating {raw}")
        with tempfile.TemporaryDirectory(dir=ws.root, prefix=".gen-") as tmp:
            base, users = generated_as(dist)
            args = [datagen, "generate", str(count), base, "--seed",
                    str(user_seed if users else seed), "--name", dist, "--out-dir", tmp]
            status = _run_logged(args, tmp, os.path.join(ws.root, f".datagen-{raw}"))
            made = os.path.join(tmp, raw)
            if status == 0 and os.path.exists(made):
                os.replace(made, target)
                continue
        failed_raw.add(raw)
        # rknn_datagen says what is wrong in its first line; the usage text follows it.
        outcomes.append(Outcome(f"data set {raw}", "failed", shlex.join(args),
                                tail(os.path.join(ws.root, f".datagen-{raw}.err"), first=True)))
    for tree, (node_size, raw) in sorted(trees.items()):
        target = os.path.join(ws.tree_dir, tree)
        if os.path.exists(target):
            continue
        if raw in failed_raw:
            failed_trees.add(tree)
            continue
        rtree_gen = rtree_gen or ws.binary("rtree_gen")
        progress(f"building tree {tree}")
        with tempfile.TemporaryDirectory(dir=ws.root, prefix=".tree-") as tmp:
            os.symlink(ws.raw_dir, os.path.join(tmp, "Raw_files"))
            os.mkdir(os.path.join(tmp, "RTrees"))
            args = [rtree_gen, raw, str(node_size)]
            log = os.path.join(ws.root, f".rtree_gen-{tree}")
            status = _run_logged(args, tmp, log)
            made = os.path.join(tmp, "RTrees", tree)
            if status == 0 and os.path.exists(made):
                os.replace(made, target)
                continue
        failed_trees.add(tree)
        outcomes.append(Outcome(f"tree {tree}", "failed", f"cd {shlex.quote(ws.root)} && "
                                + shlex.join(args), tail(log + ".err")))
    return outcomes, failed_trees


def needed_trees(e):
    return {f"{e.node_size}K_{e.facilities}_2d_{e.facility_distribution}",
            f"{e.node_size}K_{e.users}_2d_{e.user_distribution}"}


# ---------------------------------------------------------------------------------------------
# Provenance: a sidecar beside every result the sweep runs, <result>.run.json


SIDECAR_SUFFIX = ".run.json"
# The sidecar's fields that rknn-collect puts into columns, and the columns' names.
SIDECAR_COLUMNS = [("host", "run_host"), ("cpu_model", "run_cpu_model"),
                   ("started", "run_started"), ("way", "run_way"),
                   ("concurrency", "run_concurrency"), ("cpus", "run_cpus"),
                   ("repetitions", "run_repetitions"), ("data_seed", "run_data_seed"),
                   ("user_seed", "run_user_seed"), ("pinned_core", "run_pinned_core"),
                   ("task", "run_task"),
                   ("buffer_seed", "run_buffer_seed"), ("version", "run_version")]


@dataclasses.dataclass(frozen=True)
class RunContext:
    """How a sweep runs its experiments, for their sidecars."""
    way: str  # "batch" or "one process per experiment"
    concurrency: int  # experiments at a time
    data_seed: int
    user_seed: int = None  # the seed of the users' own sets ("<distribution>-users")
    pinned_core: int = None  # the timing mode's core (None: not pinned)
    repetitions: int = 1  # runs of each experiment


def _cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def write_sidecar(ws, e, result_path, context, started, repetition_times=None):
    """The sidecar of a complete result: its parameters and how, where and when it was run, and
    the time figures of every repetition ({report column: [seconds, ...]}); written whole
    (temporary file and rename) or not at all."""
    try:
        cpus = sorted(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cpus = []
    data = {
        "result": os.path.basename(result_path),
        "program": ws.program,
        "parameters": dict(zip([column for _, column, _ in PARAMETERS], e.arguments())),
        "version": _program_version(ws),
        "host": socket.gethostname(),
        "cpu_model": _cpu_model(),
        "started": started,
        "finished": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "way": context.way if context else "",
        "concurrency": context.concurrency if context else 1,
        # The job runner's task, where one ran it (Slurm's job and task ids).
        "task": (f"{os.environ['SLURM_ARRAY_JOB_ID']}_{os.environ.get('SLURM_ARRAY_TASK_ID', '')}"
                 if os.environ.get("SLURM_ARRAY_JOB_ID") else
                 context.way if context and context.way.startswith("job list") else ""),
        "cpus": ",".join(str(c) for c in cpus),
        "repetitions": context.repetitions if context else 1,
        "pinned_core": (context.pinned_core if context and context.pinned_core is not None
                        else ""),
        "data_seed": context.data_seed if context else "",
        "user_seed": (context.user_seed if context and context.user_seed is not None
                      else default_user_seed(context.data_seed) if context else ""),
        # The buffer's victims are seeded from the clock unless --buffer-seed is given.
        "buffer_seed": "clock",
    }
    if repetition_times:
        data["repetition_times"] = repetition_times
    target = result_path + SIDECAR_SUFFIX
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target) or ".",
                               prefix="." + os.path.basename(target) + ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1, sort_keys=True)
            f.write("\n")
        os.replace(tmp, target)
    except BaseException:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise


def _remove_sidecar_leftovers(result_path):
    """Removes the temporary files of sidecars whose writing an interrupt cut short (one can
    arrive between making the file and taking note of its name)."""
    folder = os.path.dirname(result_path) or "."
    stem = "." + os.path.basename(result_path) + SIDECAR_SUFFIX + "."
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if name.startswith(stem):
            try:
                os.remove(os.path.join(folder, name))
            except OSError:
                pass


def read_sidecar(result_path):
    """The sidecar's columns for a result ({} when it has none or it cannot be read)."""
    try:
        with open(result_path + SIDECAR_SUFFIX, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    if not isinstance(data, dict):
        return {}
    columns = {column: data[key] for key, column in SIDECAR_COLUMNS
               if key in data and isinstance(data[key], (str, int, float))}
    times = data.get("repetition_times")
    if isinstance(times, dict):
        for column in TIME_COLUMNS:
            values = times.get(column)
            if (isinstance(values, list) and values
                    and all(isinstance(v, (int, float)) and not isinstance(v, bool)
                            and math.isfinite(v) for v in values)):
                columns[("repetitions", column)] = values
    return columns


_versions = {}


def _program_version(ws):
    """The version line of the sweep's query program (its commit and build type)."""
    if ws.bin_dir not in _versions:
        try:
            line = subprocess.run([os.path.join(ws.bin_dir, "rknn_list"), "--version"],
                                  capture_output=True, text=True, timeout=30).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            line = ""
        _versions[ws.bin_dir] = line.replace("rknn_list", ws.program, 1) or "unknown"
    return _versions[ws.bin_dir]


def _now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def run_experiment(ws, e, result_path, timeout=None, force=False, context=None):
    run_dir = ws.run_dir(e)
    args = ws.command(e)
    command = f"cd {shlex.quote(run_dir)} && {shlex.join(args)}"
    label = ws.run_id(e)
    try:
        os.makedirs(run_dir, exist_ok=True)
        # Another sweep into the same workspace may run this experiment too: one at a time, and
        # a result the other completed meanwhile is kept (unless this sweep reruns them all).
        with _locked(os.path.join(run_dir, ".lock")):
            timed = context is not None and context.pinned_core is not None
            if not force and (timing_result_is_done(result_path, context.repetitions) if timed
                              else report_is_complete(result_path)):
                return Outcome(label, "skipped", command, "completed by another sweep")
            return _run_locked(ws, e, result_path, args, command, label, timeout, context)
    except OSError as err:
        where = f" {err.filename}" if err.filename else ""
        return Outcome(label, "failed", command, f"{err.strerror or err}{where}")


def _run_locked(ws, e, result_path, args, command, label, timeout, context=None):
    run_dir = ws.run_dir(e)
    if os.path.isdir(result_path) and not os.path.islink(result_path):
        return Outcome(label, "failed", command,
                       f"{result_path} is a folder, not a result file; move it away")
    with open(os.path.join(run_dir, "command.txt"), "w") as f:
        f.write(command + "\n")
    # A stale result of an earlier run must not pass for this one.
    for stale in (result_path, result_path + SIDECAR_SUFFIX):
        if os.path.lexists(stale):
            os.remove(stale)
    started = _now()
    repetitions = context.repetitions if context else 1
    times = {column: [] for column in TIME_COLUMNS}
    kept = []
    for repetition in range(1, repetitions + 1):
        status = _run_logged(args, run_dir, os.path.join(run_dir, "output"), timeout)
        err_tail = tail(os.path.join(run_dir, "output.err"))
        if status is None:
            return Outcome(label, "failed", command, err_tail)
        if status != 0:
            return Outcome(label, "failed", command, f"exit status {status}\n{err_tail}".rstrip())
        try:
            with open(result_path, encoding="utf-8", errors="replace") as f:
                report = parse_report(f.read())
        except (OSError, IncompleteReport):
            return Outcome(label, "failed", command,
                           f"no complete result file {result_path}\n{err_tail}".rstrip())
        for column in TIME_COLUMNS:
            times[column].append(report[column])
        if repetitions > 1:
            # Each repetition's report waits in the run folder, so that the result appears
            # only when every repetition is done (an interrupted one is run again whole).
            kept.append(os.path.join(run_dir, f"repetition-{repetition}.txt"))
            os.replace(result_path, kept[-1])
    if repetitions > 1:
        # The result file is the report of the repetition with the median total time; the
        # sidecar has every repetition's times.
        order = sorted(range(repetitions), key=lambda i: times["total_time_s"][i])
        shutil.copyfile(kept[order[(repetitions - 1) // 2]], result_path + ".part")
        os.replace(result_path + ".part", result_path)
    write_sidecar(ws, e, result_path, context, started,
                  times if repetitions > 1 else None)
    return Outcome(label, "ok", command)


class Progress:
    """A progress bar on standard error when it is a terminal (and tqdm is installed), plain lines
    otherwise."""

    def __init__(self, total, what, stream=sys.stderr, name="rknn-sweep"):
        self.total, self.done, self.name, self.stream = total, 0, name, stream
        self.bar = None
        self.lock = threading.Lock()
        if total and stream.isatty():
            try:
                from tqdm import tqdm
                self.bar = tqdm(total=total, desc=what, unit="run", file=stream, leave=True)
            except ImportError:
                pass

    def note(self, text):
        with self.lock:
            if self.bar is not None:
                self.bar.write(f"{self.name}: {text}", file=self.stream)
            else:
                print(f"{self.name}: {text}", file=self.stream, flush=True)

    def step(self, outcome):
        with self.lock:
            self.done += 1
            if self.bar is not None:
                self.bar.update(1)
                if outcome.status == "failed":
                    self.bar.write(f"{self.name}: FAILED {outcome.label}", file=self.stream)
            else:
                print(f"{self.name}: [{self.done}/{self.total}] {outcome.status} {outcome.label}",
                      file=self.stream, flush=True)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def report_failures(outcomes, stream=sys.stderr, name="rknn-sweep"):
    failed = [o for o in outcomes if o.status == "failed"]
    for o in failed:
        print(f"{name}: FAILED {o.label}\n  command: {o.command}", file=stream)
        for line in o.detail.splitlines():
            print(f"  | {line}", file=stream)
    return failed


def available_cpus():
    """The cores this process may run on (taskset, Slurm and containers limit them), and no more
    than a Slurm task was given."""
    try:
        cpus = max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        cpus = os.cpu_count() or 1
    slurm = os.environ.get("SLURM_CPUS_PER_TASK", "")
    if slurm.isdigit() and int(slurm) > 0:
        cpus = min(cpus, int(slurm))
    return cpus


def _batchable(run_dir, args):
    """Whether an experiment can be a line of the query program's list of experiments: a folder
    and a tab, then the parameters separated by blanks."""
    return (not any(c in run_dir for c in "\t\n\r")
            and not any(c.isspace() for a in args for c in a))


def run_batch(ws, todo, jobs, progress, force=False, data_seed=1, user_seed=None):
    """Runs experiments in one process of the query program (its --batch form, which loads each
    tree once for all the experiments on it), `jobs` at a time. Each experiment keeps its run
    folder, its command.txt (the command that runs it alone) and its lock, as when it runs alone.
    Returns (outcomes, the experiments left to run one process each: those whose lock another
    sweep holds, or whose names a list line cannot hold)."""
    outcomes, rest, entries = [], [], {}
    with contextlib.ExitStack() as stack:
        lines = []
        for e, path in todo:
            run_dir = ws.run_dir(e)
            args = ws.command(e)
            command = f"cd {shlex.quote(run_dir)} && {shlex.join(args)}"
            label = ws.run_id(e)
            if not _batchable(run_dir, e.arguments()):
                rest.append((e, path))
                continue
            try:
                os.makedirs(run_dir, exist_ok=True)
                lock = stack.enter_context(open(os.path.join(run_dir, ".lock"), "a"))
                try:
                    fcntl.flock(lock.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    rest.append((e, path))  # another sweep runs it: wait for it there
                    continue
                if not force and report_is_complete(path):
                    outcome = Outcome(label, "skipped", command, "completed by another sweep")
                    progress.step(outcome)
                    outcomes.append(outcome)
                    continue
                if os.path.isdir(path) and not os.path.islink(path):
                    outcome = Outcome(label, "failed", command,
                                      f"{path} is a folder, not a result file; move it away")
                    progress.step(outcome)
                    outcomes.append(outcome)
                    continue
                with open(os.path.join(run_dir, "command.txt"), "w") as f:
                    f.write(command + "\n")
                for stale in (path, path + SIDECAR_SUFFIX):
                    if os.path.lexists(stale):
                        os.remove(stale)  # a stale result must not pass for this run's
            except OSError as err:
                where = f" {err.filename}" if err.filename else ""
                outcome = Outcome(label, "failed", command, f"{err.strerror or err}{where}")
                progress.step(outcome)
                outcomes.append(outcome)
                continue
            lines.append(f"{run_dir}\t{' '.join(e.arguments())}")
            entries[len(lines)] = (e, path, command, label)
        if not lines:
            return outcomes, rest
        stem = os.path.join(ws.runs_dir, f".batch-{os.getpid()}-{threading.get_ident()}")
        with open(stem + ".list", "w") as f:
            f.write("".join(line + "\n" for line in lines))
        args = [os.path.join(ws.bin_dir, ws.program), "--batch", stem + ".list",
                "--jobs", str(max(1, jobs))]
        seen = set()
        context = RunContext("batch", max(1, jobs), data_seed, user_seed)
        started = _now()

        def status_line(text):
            """The experiment a status line of the batch is about, and whether it ended well
            (its sidecar written); None for a line that is none."""
            fields = text.rstrip("\n").split("\t", 2)
            if len(fields) != 3 or not fields[0].isdigit():
                return None
            line = int(fields[0])
            if line not in entries or line in seen:
                return None
            seen.add(line)
            e, path, command, label = entries[line]
            complete = fields[1] == "ok" and report_is_complete(path)
            if complete:
                write_sidecar(ws, e, path, context, started)
            return line, fields, complete

        with open(stem + ".err", "w+b") as err:
            proc = _start(args, cwd=ws.runs_dir, stdout=subprocess.PIPE, stderr=err, text=True)
            try:
                for text in proc.stdout:
                    got = status_line(text)
                    if got is None:
                        continue
                    line, fields, complete = got
                    e, path, command, label = entries[line]
                    if complete:
                        outcome = Outcome(label, "ok", command)
                    elif fields[1] == "ok":
                        outcome = Outcome(label, "failed", command,
                                          f"no complete result file {path}")
                    else:
                        # As the program run alone would say it.
                        outcome = Outcome(label, "failed", command, f"{ws.program}: {fields[2]}")
                    progress.step(outcome)
                    outcomes.append(outcome)
                status = proc.wait()
            finally:
                if proc.poll() is None:
                    _end_group(proc, signal.SIGTERM)
                    proc.wait()
                _finished(proc)
                # Interrupted: the results it reported meanwhile get their sidecars too.
                for text in proc.stdout:
                    status_line(text)
                proc.stdout.close()
            err.seek(0)
            err_tail = "".join(err.read().decode("utf-8", "replace").splitlines(True)[-10:])
        for line, (e, path, command, label) in entries.items():
            if line in seen:
                continue
            outcome = Outcome(label, "failed", command,
                              f"the batch process ended (exit status {status}) before this"
                              f" experiment did\n{err_tail}".rstrip())
            progress.step(outcome)
            outcomes.append(outcome)
        for suffix in (".list", ".err"):
            try:
                os.remove(stem + suffix)
            except OSError:
                pass
    return outcomes, rest


def choose_core(requested=None):
    """The timing mode's core: the one requested, which must be one this process may run on, or
    the last of those (the first cores tend to take more of the system's interrupts)."""
    try:
        allowed = sorted(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        raise WorkbenchError("this system cannot pin a process to a core (no sched_setaffinity)")
    if requested is None:
        return allowed[-1]
    if requested not in allowed:
        raise WorkbenchError(f"--pin-core {requested}: this process may run only on cores "
                             + ",".join(str(c) for c in allowed))
    return requested


def timing_result_is_done(path, repetitions):
    """Whether a result was timed as the timing mode times it: alone, on a pinned core, with at
    least `repetitions` repetitions. A result of a concurrent sweep is run again."""
    if not report_is_complete(path):
        return False
    try:
        with open(path + SIDECAR_SUFFIX, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return False
    return (isinstance(data, dict) and data.get("concurrency") == 1
            and isinstance(data.get("pinned_core"), int)
            and isinstance(data.get("repetitions"), int) and data["repetitions"] >= repetitions)


def run_sweep(ws, experiments, table_by_number, jobs, force=False, seed=1, timeout=None,
              name="rknn-sweep", batch=True, user_seed=None, timing=False, repetitions=1,
              pin_core=None):
    """Prepares data and trees, then runs every experiment whose result is not complete yet (all
    of them with force), `jobs` at a time: in one process of the query program's batch form,
    which loads each tree once, unless `batch` is false or a timeout is set (a timeout needs a
    process per experiment). With `timing`, one experiment at a time, each in a process of its
    own pinned to one core (`pin_core`, or the last core this process may use), `repetitions`
    times. Returns the outcomes."""
    if timing:
        core = choose_core(pin_core)
        jobs, batch = 1, False
    else:
        core, repetitions = None, 1
    ws.create()
    plain = Progress(0, "", name=name)
    user_seed = default_user_seed(seed) if user_seed is None else user_seed
    data_outcomes, failed_trees = prepare_data(ws, experiments, seed, plain.note, user_seed)
    outcomes = list(data_outcomes)
    todo = []
    for e in experiments:
        path = ws.result_path(e, table_by_number)
        if needed_trees(e) & failed_trees:
            outcomes.append(Outcome(ws.run_id(e), "failed", shlex.join(ws.command(e)),
                                    "not run: a data set or tree it needs could not be made"))
        elif not force and (timing_result_is_done(path, repetitions) if timing
                            else report_is_complete(path)):
            outcomes.append(Outcome(ws.run_id(e), "skipped"))
        else:
            todo.append((e, path))
    skipped = sum(o.status == "skipped" for o in outcomes)
    if skipped:
        plain.note(f"{skipped} experiments already have a complete result (--force reruns them)")
    progress = Progress(len(todo), "experiments", name=name)
    all_todo = list(todo)
    saved_affinity = None
    if core is not None:
        # Set in this thread before the pool's threads exist: they and the programs they start
        # inherit it.
        saved_affinity = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {core})
        plain.note(f"timing mode: one experiment at a time on core {core}, {repetitions}"
                   f" repetition{'s' if repetitions != 1 else ''} each")
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs))
    try:
        if batch and timeout is None and todo:
            done, todo = run_batch(ws, todo, jobs, progress, force, seed, user_seed)
            outcomes += done
        context = RunContext("one process per experiment", max(1, jobs), seed, user_seed, core,
                             repetitions)
        futures = [pool.submit(run_experiment, ws, e, path, timeout, force, context)
                   for e, path in todo]
        for future in concurrent.futures.as_completed(futures):
            outcome = future.result()
            progress.step(outcome)
            outcomes.append(outcome)
    except KeyboardInterrupt:
        # Nothing more starts, and what runs ends; results are written whole or not at all, so
        # the next run of the same sweep goes on from the completed ones.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        pool.shutdown(wait=False, cancel_futures=True)
        stop_children()
        pool.shutdown(wait=True)
        # A program that wrote its result just before it was ended leaves the result whole: it
        # gets its sidecar, so that no result is left without one.
        context = RunContext("batch" if batch and timeout is None else
                             "one process per experiment", max(1, jobs), seed, user_seed, core,
                             repetitions)
        for e, path in all_todo:
            _remove_sidecar_leftovers(path)
            if os.path.exists(path + ".part"):
                os.remove(path + ".part")
            if report_is_complete(path) and not os.path.exists(path + SIDECAR_SUFFIX):
                if core is not None:
                    os.remove(path)  # its repetitions' times are gone: it runs again
                else:
                    write_sidecar(ws, e, path, context, "unknown")
        raise
    finally:
        pool.shutdown(wait=True)
        progress.close()
        if saved_affinity is not None:
            os.sched_setaffinity(0, saved_affinity)
    return outcomes


def _single_line(what, text):
    """The text, refused when it holds a line break or another control character: a jobs file
    has one experiment per line, and a line break in an sbatch script starts a shell command."""
    bad = next((c for c in text if ord(c) < 0x20 or ord(c) == 0x7f), None)
    if bad is not None:
        raise WorkbenchError(f"{what} {text!r} contains the control character {bad!r}, which a"
                             " job line or an sbatch script cannot hold")
    return text


def _sbatch_value(what, text):
    """A value of an #SBATCH line: sbatch reads the line itself, without a shell, and takes a
    value with blanks in double quotes."""
    _single_line(what, text)
    if re.fullmatch(r"[A-Za-z0-9_./%+=,:@-]+", text):
        return text
    if '"' in text or "\\" in text:
        raise WorkbenchError(f"{what} {text!r} contains a quote or a backslash, which an #SBATCH"
                             " line cannot hold")
    return f'"{text}"'


def write_text_atomically(path, text):
    """Writes the file whole or not at all: a temporary file beside it, renamed into place."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp, 0o666 & ~umask)
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(tmp)
        raise


def check_exportable(ws, paths, slurm_options=()):
    """Refuses, before anything is made, a workspace, program folder, output path or sbatch
    option that a job line or an sbatch script cannot hold."""
    _single_line("the workspace", ws.root)
    _single_line("the program folder", ws.bin_dir)
    for path in paths:
        _single_line("the output file", os.path.abspath(path))
    for option in slurm_options:
        _single_line("the sbatch option", option)


# A frozen job list: the experiments an export hands to GNU parallel or a Slurm array, in one JSON
# file named after the hash of its bytes and never written again. Task T runs the experiments
# (T-1)*chunk+1 .. T*chunk of it after checking that the file's bytes still give its name: a
# sweep emitted again while an array is queued writes another file, and a queued task still finds
# its own experiments, never those a shifted line number would give it.
FROZEN_FORMAT = 1
FROZEN_NAME = re.compile(r"jobs-([0-9a-f]{16})\.json")


def freeze_jobs(ws, experiments, table_by_number, chunk, force, seed, user_seed):
    """Writes the frozen job list of the experiments still to run (all with force); returns
    (its path, the number of experiments, the number of tasks), or (None, 0, 0) for none."""
    todo = [e for e in experiments
            if force or not report_is_complete(ws.result_path(e, table_by_number))]
    if not todo:
        return None, 0, 0
    data = {"format": FROZEN_FORMAT, "workspace": ws.root, "bin": ws.bin_dir,
            "program": ws.program, "chunk": chunk, "force": bool(force), "data_seed": seed,
            "user_seed": user_seed, "experiments": [e.arguments() for e in todo]}
    text = json.dumps(data, indent=0, sort_keys=True).encode("utf-8") + b"\n"
    digest = hashlib.sha256(text).hexdigest()[:16]
    folder = os.path.join(ws.root, "jobs")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"jobs-{digest}.json")
    if not os.path.exists(path):
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".jobs-")
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(text)
            os.chmod(tmp, 0o444)
            os.replace(tmp, path)
        except BaseException:
            with contextlib.suppress(OSError):
                os.remove(tmp)
            raise
    for e in todo:
        os.makedirs(_single_line("the run folder", ws.run_dir(e)), exist_ok=True)
    return path, len(todo), (len(todo) + chunk - 1) // chunk


def read_frozen(path):
    """The frozen job list at path, checked against the hash in its name."""
    m = FROZEN_NAME.fullmatch(os.path.basename(path))
    if m is None:
        raise WorkbenchError(f"{path}: not a frozen job list (jobs-<hash>.json)")
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError as e:
        raise WorkbenchError(f"{path}: {e.strerror}")
    if hashlib.sha256(text).hexdigest()[:16] != m.group(1):
        raise WorkbenchError(f"{path}: its content no longer matches its name; a job list is"
                             " never changed after it is written (emit the sweep again)")
    try:
        data = json.loads(text)
    except ValueError as e:
        raise WorkbenchError(f"{path}: {e}")
    if not isinstance(data, dict) or data.get("format") != FROZEN_FORMAT:
        raise WorkbenchError(f"{path}: not a job list of this version of rknn-sweep")
    return data


def experiment_from_arguments(args):
    keys = [key for key, _, _ in PARAMETERS]
    values = {key: (value if key in TEXT_PARAMETERS else int(value))
              for key, value in zip(keys, args)}
    values["algorithm"] = values.pop("algorithms")
    return Experiment(**values)


def run_task(path, task, name="rknn-sweep"):
    """Runs task `task` (from 1) of the frozen job list at path, one experiment after another,
    each with its sidecar (host, processor, start time, the task). Returns the outcomes."""
    data = read_frozen(path)
    chunk = data["chunk"]
    experiments = [experiment_from_arguments(a) for a in data["experiments"]]
    tasks = (len(experiments) + chunk - 1) // chunk
    if not 1 <= task <= tasks:
        raise WorkbenchError(f"task {task}: the job list {path} has tasks 1 to {tasks}")
    ws = Workspace(data["workspace"], data["bin"], data["program"])
    by_number = {a.number: a for a in list_algorithms(ws.bin_dir)}
    slurm = os.environ.get("SLURM_ARRAY_JOB_ID")
    where = (f"Slurm array job {slurm} task {task} of {tasks}" if slurm
             else f"job list task {task} of {tasks}")
    # What else ran on the machine meanwhile (other tasks, other users' jobs) is not known here.
    context = RunContext(f"job list ({where})", "unknown: a job runner's task",
                         data["data_seed"], data["user_seed"])
    mine = experiments[(task - 1) * chunk:task * chunk]
    progress = Progress(len(mine), "experiments", name=name)
    outcomes = []
    for e in mine:
        outcome = run_experiment(ws, e, ws.result_path(e, by_number), None, data["force"],
                                 context)
        progress.step(outcome)
        outcomes.append(outcome)
    return outcomes


def task_command(sweep_script, frozen, task):
    return shlex.join([_single_line("the Python interpreter", sys.executable),
                       _single_line("the sweep script", sweep_script), "--run-task",
                       _single_line("the job list", frozen), "--task", str(task)])


def job_lines(sweep_script, frozen, tasks):
    """One POSIX shell command line per task, with absolute paths, so that GNU parallel (also
    across machines sharing the file system) can run them."""
    return [task_command(sweep_script, frozen, t) for t in range(1, tasks + 1)]


def slurm_script(sweep_script, frozen, tasks, chunk, log_dir, options, throttle=None):
    array = f"1-{tasks}" + (f"%{throttle}" if throttle else "")
    lines = ["#!/bin/sh",
             f"# Array task T runs experiments (T-1)*{chunk}+1 .. T*{chunk} of the frozen job list;",
             "# submit with: sbatch <this file>",
             "#SBATCH --job-name=rknn-sweep",
             f"#SBATCH --array={array}",
             "#SBATCH --output=" + _sbatch_value("the log folder", f"{log_dir}/%A_%a.out"),
             "#SBATCH --ntasks=1",
             "#SBATCH --cpus-per-task=1"]
    lines += [f"#SBATCH {_single_line('the sbatch option', o)}" for o in options]
    command = task_command(sweep_script, frozen, 1).rsplit(" ", 1)[0]
    lines += ["set -eu", f'exec {command} "$SLURM_ARRAY_TASK_ID"', ""]
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------
# The version the scripts print with --version


def version_line(program):
    """'<program> (rknn workbench) <version>, commit <commit>, scripts': the version from the
    checkout's VERSION file and its commit, or from the version file an installation holds."""
    here = os.path.dirname(os.path.abspath(__file__))
    installed = os.path.join(here, "..", "..", "share", "rknn-workbench", "version.txt")
    try:
        with open(installed, encoding="utf-8") as f:
            version, commit = (f.read().split() + ["unknown", "unknown"])[:2]
        return f"{program} (rknn workbench) {version}, commit {commit}, installed scripts"
    except OSError:
        pass
    try:
        with open(os.path.join(here, "..", "VERSION"), encoding="utf-8") as f:
            version = f.read().strip() or "unknown"
    except OSError:
        version = "unknown"
    try:
        commit = subprocess.run(["git", "-C", here, "describe", "--always", "--dirty",
                                 "--abbrev=12"], capture_output=True, text=True, check=True,
                                timeout=10).stdout.strip() or "unknown"
    except (OSError, subprocess.SubprocessError):
        commit = "unknown"
    return f"{program} (rknn workbench) {version}, commit {commit}, scripts"


if __name__ == "__main__":
    # `rknn_workbench.py --version NAME`: the version line of a shell script of the workbench.
    if len(sys.argv) == 3 and sys.argv[1] == "--version":
        print(version_line(sys.argv[2]))
        sys.exit(0)
    print("rknn_workbench.py is the scripts' shared module; run rknn-sweep, rknn-collect, ...",
          file=sys.stderr)
    sys.exit(2)
