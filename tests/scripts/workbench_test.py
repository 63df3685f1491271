#!/usr/bin/python3
"""The workbench scripts against the programs of a build, on tiny data sets: rknn_list against
the query program's own file naming, rknn-sweep (runs, resumes, failures, emitted job lines and
sbatch script, configuration), rknn-collect on real and broken result files, rknn-plot's figures
and the demo's table.

Run as: workbench_test.py [TestClass ...], with RKNN_BIN set to the build's bin folder.
"""

import csv
import importlib.machinery
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import types
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(REPO, "scripts")
BIN = os.path.abspath(os.environ.get("RKNN_BIN", os.path.join(REPO, "build", "bin")))
sys.path.insert(0, SCRIPTS)
import rknn_workbench as wb  # noqa: E402

TINY = ["--facilities", "300", "--queries", "5", "--buffer", "10", "--partitions", "4"]


def run(args, cwd=None, check=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if check is not None and result.returncode != check:
        raise AssertionError(f"{args} exited {result.returncode}\n{result.stdout}\n{result.stderr}")
    return result


def script(name):
    return os.path.join(SCRIPTS, name)


def sweep(workspace, *args, check=None):
    return run([script("rknn-sweep"), "--workspace", workspace, "--bin", BIN, *args], check=check)


def numbers_with_driver():
    return [a.number for a in wb.list_algorithms(BIN) if a.has_driver]


def load_demo():
    # The demo script has no .py name, so it is loaded from its path.
    module = types.ModuleType("demo_script")
    module.__file__ = script("demo")
    importlib.machinery.SourceFileLoader("demo_script", script("demo")).exec_module(module)
    return module


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="rknn-scripts-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)


class ListTest(TempDirTest):
    def test_listing_matches_where_the_query_program_writes_every_number(self):
        # Every registered number writes ../results/<its prefix>...; every other number writes an
        # unprefixed name into the working folder. rknn_list must agree.
        ws = wb.Workspace(self.path("ws"), BIN)
        ws.create()
        exp = wb.Experiment(200, "uniform", 4, 2, 2, 200, "uniform", 4, 1, 0, 4)
        outcomes, _ = wb.prepare_data(ws, [exp], 1, lambda text: None)
        self.assertEqual(outcomes, [])
        listed = {a.number: a for a in wb.list_algorithms(BIN)}
        self.assertTrue({a.number for a in wb.list_algorithms(BIN, False)} <= set(listed))
        run_dir = self.path("ws", "runs", "r")
        os.makedirs(run_dir)
        gap = next(n for n in range(1, 1000) if n not in listed)
        for number in sorted(listed) + [0, gap, max(listed) + 1]:
            with self.subTest(number=number):
                e = wb.Experiment(200, "uniform", 4, 2, 2, 200, "uniform", 4, 1, number, 4)
                run([os.path.join(BIN, "rknn_query"), *e.arguments()], cwd=run_dir, check=0)
                entry = listed.get(number)
                if entry is None:
                    where = os.path.join(run_dir, wb.result_basename("", e))
                else:
                    where = os.path.join(ws.results_dir, wb.result_basename(entry.prefix, e))
                self.assertTrue(os.path.exists(where), where)
                os.remove(where)
        self.assertEqual(listed[20].kind, "bound")
        for entry in listed.values():
            self.assertIn(entry.kind, ("mono", "bi", "bound"), entry)
            self.assertTrue(entry.family, entry)

    def test_rejects_unknown_options(self):
        result = run([os.path.join(BIN, "rknn_list"), "--bogus"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)


class ConventionsTest(unittest.TestCase):
    """Every program and script answers --help (usage on standard output, status 0) and
    --version (one line: name, the workbench's version, commit and build), before anything
    else: install-deps --help must not install anything."""

    def test_help_and_version_everywhere(self):
        with open(os.path.join(SCRIPTS, "..", "VERSION"), encoding="utf-8") as f:
            version = f.read().strip()
        programs = [os.path.join(BIN, p) for p in ("rknn_query", "rknn_query_plain", "rtree_gen",
                                                   "rknn_datagen", "rknn_verify", "rknn_draw",
                                                   "rknn_list", "rknn_precompute")]
        scripts = [os.path.join(SCRIPTS, s) for s in (
            "rknn-sweep", "rknn-collect", "rknn-plot", "demo", "draw-pictures", "bench-compare",
            "bench-sweep", "compare-reports", "install-deps", "peak-memory", "run-benchmarks",
            "bench-rtree-build")]
        for path in programs + scripts:
            if not os.access(path, os.X_OK):
                continue
            name = os.path.basename(path)
            with self.subTest(program=name):
                shown = run([path, "--help"], check=0)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertTrue(shown.stdout.strip(), "no usage on standard output")
                self.assertNotIn("apt-get update", shown.stdout + shown.stderr)
                said = run([path, "--version"], check=0)
                self.assertEqual(said.returncode, 0, said.stderr)
                lines = said.stdout.splitlines()
                self.assertEqual(len(lines), 1, said.stdout)
                self.assertRegex(lines[0], rf"^{re.escape(name)} \(rknn workbench\) "
                                           rf"{re.escape(version)}, commit \S+, ")


def result_files(folder):
    """The result files of a results folder, without the sweep's sidecars beside them."""
    return sorted(f for f in os.listdir(folder) if not f.endswith(wb.SIDECAR_SUFFIX))


def programs_running_in(folder):
    """The processes whose command line names `folder` (the sweep's programs run there)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if "rknn_query" in cmdline and (folder in cmdline or cwd.startswith(folder)):
            found.append(cmdline)
    return found


class SweepTest(TempDirTest):
    def test_concurrency_and_grid_limits(self):
        # Never more experiments at a time than the cores the sweep may use, or a Slurm task got.
        os.environ["SLURM_CPUS_PER_TASK"] = "1"
        try:
            self.assertEqual(wb.available_cpus(), 1)
        finally:
            del os.environ["SLURM_CPUS_PER_TASK"]
        self.assertEqual(wb.available_cpus(), len(os.sched_getaffinity(0)))
        refused = sweep(self.path("ws"), *TINY, "--user-node-size", "1,4")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--user-node-size changes only the result's name", refused.stderr)
        self.assertFalse(os.path.exists(self.path("ws", "results")))

    def test_ctrl_c_stops_the_sweep_and_ends_its_programs(self):
        # Both ways of running: the batch process and one process per experiment. The first
        # Ctrl-C stops scheduling and ends what runs (status 130), leaving only whole results;
        # the next run goes on from them.
        grid = ["--facilities", "20000", "--queries", "200", "--buffer", "1", "--algorithms",
                "4,9", "--k", ",".join(str(k) for k in range(1, 21)), "--jobs", "1"]
        for way in ([], ["--one-process-per-experiment"]):
            with self.subTest(way=way):
                ws = self.path("ctrl-c" + "".join(way))
                sweep(ws, *grid[:-4], "--k", "1", "--jobs", "1", check=0)  # data and trees
                proc = subprocess.Popen([script("rknn-sweep"), "--workspace", ws, "--bin", BIN,
                                         *grid, *way], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
                results = os.path.join(ws, "results")
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and len(result_files(results)) < 3:
                    time.sleep(0.02)
                running = []
                while time.monotonic() < deadline and not running:
                    running = programs_running_in(os.path.join(ws, "runs"))
                self.assertTrue(running, "nothing running")
                proc.send_signal(signal.SIGINT)
                _, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 130, err)
                self.assertIn("interrupted", err)
                self.assertEqual(programs_running_in(os.path.join(ws, "runs")), [])
                done = result_files(results)
                self.assertLess(len(done), 40, "the sweep ran on to its end")
                for name in done:
                    self.assertFalse(name.startswith("."), name)
                    self.assertTrue(wb.report_is_complete(os.path.join(results, name)), name)
                    self.assertTrue(os.path.exists(os.path.join(results, name)
                                                   + wb.SIDECAR_SUFFIX), name)
                again = sweep(ws, *grid, *way, check=0)
                self.assertIn(f"{40 - len(done)} run, {len(done)} skipped, 0 failed",
                              again.stderr)

    def test_runs_every_experiment_then_skips_them_then_reruns_with_force(self):
        ws = self.path("ws")
        first = sweep(ws, *TINY, "--k", "1,3", "--jobs", "2", check=0)
        numbers = numbers_with_driver()
        results = sorted(result_files(os.path.join(ws, "results")))
        self.assertEqual(len(results), 2 * len(numbers), first.stderr)
        self.assertIn(f"{2 * len(numbers)} run, 0 skipped, 0 failed", first.stderr)
        for name in results:
            self.assertTrue(wb.report_is_complete(os.path.join(ws, "results", name)), name)
        # Each experiment ran in a folder of its own, with its command line kept.
        runs = [d for d in os.listdir(os.path.join(ws, "runs")) if d not in ("RTrees", "results")]
        self.assertEqual(len(runs), 2 * len(numbers))
        stamps = {n: os.stat(os.path.join(ws, "results", n)).st_mtime_ns for n in results}

        second = sweep(ws, *TINY, "--k", "1,3", check=0)
        self.assertIn(f"0 run, {2 * len(numbers)} skipped", second.stderr)
        self.assertEqual(stamps, {n: os.stat(os.path.join(ws, "results", n)).st_mtime_ns
                                  for n in results})

        # A truncated result counts as missing and is run again; --force reruns everything.
        victim = os.path.join(ws, "results", results[0])
        with open(victim, "r+") as f:
            f.truncate(100)
        third = sweep(ws, *TINY, "--k", "1,3", check=0)
        self.assertIn(f"1 run, {2 * len(numbers) - 1} skipped", third.stderr)
        self.assertTrue(wb.report_is_complete(victim))
        forced = sweep(ws, *TINY, "--k", "1", "--force", check=0)
        self.assertIn(f"{len(numbers)} run, 0 skipped", forced.stderr)

    def test_users_are_a_set_of_their_own_unless_the_facilities_are_asked_for(self):
        # At k = 1 with the facilities as users, every query's one answer is the user standing on
        # q; users of their own (own seed, own name) give answers of every count. --users N is
        # not the first N facilities either.
        def points(ws, name):
            with open(os.path.join(ws, "Raw_files", name)) as f:
                return [tuple(line.split()[1:]) for line in f]

        ws = self.path("own")
        sweep(ws, *TINY, "--k", "1", "--algorithms", "9", check=0)
        sweep(ws, *TINY, "--k", "1", "--algorithms", "9", "--users", "100", check=0)
        facilities = points(ws, "300_2d_uniform")
        users = points(ws, "300_2d_uniform-users")
        self.assertEqual(len(users), 300)
        self.assertFalse(set(users) & set(facilities))
        self.assertFalse(set(points(ws, "100_2d_uniform-users")) & set(facilities))
        _, rows = CollectPlotTest.collect(self, ws, check=0)
        self.assertEqual(sorted(r["user_distribution"] for r in rows), ["uniform-users"] * 2)
        self.assertEqual({r["run_user_seed"] for r in rows}, {"2"})
        self.assertNotEqual(rows[0]["avg_rknn"], "1.0")

        same = self.path("same")
        sweep(same, *TINY, "--k", "1", "--algorithms", "9", "--users-from-facilities", check=0)
        self.assertEqual(sorted(os.listdir(os.path.join(same, "Raw_files"))), ["300_2d_uniform"])
        _, rows = CollectPlotTest.collect(self, same, check=0)
        self.assertEqual([(r["user_distribution"], float(r["avg_rknn"])) for r in rows],
                         [("uniform", 1.0)])

    def test_timing_mode_runs_alone_on_a_pinned_core_and_repeats(self):
        ws = self.path("timed")
        grid = [*TINY, "--k", "1,3", "--algorithms", "4,9"]
        sweep(ws, *grid, "--jobs", "2", check=0)  # side by side first: the timing mode redoes them
        core = max(os.sched_getaffinity(0))
        timed = sweep(ws, *grid, "--timing", "--repeat", "3", check=0)
        self.assertIn(f"one experiment at a time on core {core}, 3 repetitions", timed.stderr)
        self.assertIn("4 run, 0 skipped", timed.stderr)
        again = sweep(ws, *grid, "--timing", "--repeat", "3", check=0)
        self.assertIn("0 run, 4 skipped", again.stderr)
        results = os.path.join(ws, "results")
        for name in result_files(results):
            with open(os.path.join(results, name + wb.SIDECAR_SUFFIX)) as f:
                data = json.load(f)
            self.assertEqual((data["concurrency"], data["pinned_core"], data["cpus"],
                              data["repetitions"]), (1, core, str(core), 3), name)
            self.assertEqual({len(v) for v in data["repetition_times"].values()}, {3})
        _, rows = CollectPlotTest.collect(self, ws, check=0)
        self.assertEqual(len(rows), 4)
        for row in rows:
            with open(row["file"] + wb.SIDECAR_SUFFIX) as f:
                totals = json.load(f)["repetition_times"]["total_time_s"]
            for base, factor in (("total_time_s", 1), ("total_ms_per_query", 1000 / 5)):
                low, middle, high = (float(row[base + s]) for s in ("_min", "_median", "_max"))
                self.assertAlmostEqual(middle, sorted(totals)[1] * factor)
                self.assertAlmostEqual(low, min(totals) * factor)
                self.assertAlmostEqual(high, max(totals) * factor)
                self.assertEqual(float(row[base]), middle)
        for args, message in ((["--timing", "--jobs", "2"], "one experiment at a time"),
                              (["--repeat", "0"], "--repeat must be at least 1"),
                              (["--pin-core", "100000"], "--pin-core 100000: this process may"),
                              (["--timing", "--emit-jobs", self.path("j")], "--emit-jobs")):
            with self.subTest(args=args):
                refused = sweep(ws, *grid, *args)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(message, refused.stderr)

    def test_a_failed_experiment_is_reported_and_does_not_stop_the_others(self):
        ws = self.path("ws")
        result = sweep(ws, *TINY, "--k", "0,2", "--algorithms", "4,9")
        self.assertEqual(result.returncode, 1)
        self.assertIn("2 run, 0 skipped, 2 failed", result.stderr)
        # The command line and the program's own complaint from its standard error.
        self.assertRegex(result.stderr, r"FAILED a4_\S*_0k_")
        self.assertRegex(result.stderr, r"command: cd \S+ && \S+/rknn_query 300 uniform 4 5 0 300")
        self.assertIn("| rknn_query: parameter 5 (k) must be at least 1", result.stderr)
        self.assertEqual(len(result_files(os.path.join(ws, "results"))), 2)

    def test_a_data_set_that_cannot_be_made_fails_its_experiments_only(self):
        ws = self.path("ws")
        result = sweep(ws, *TINY, "--facility-distribution", "uniform,nosuchshape",
                       "--algorithms", "4")
        self.assertEqual(result.returncode, 1)
        self.assertIn("FAILED data set 300_2d_nosuchshape", result.stderr)
        # The facilities, their own users and the one experiment on them.
        self.assertIn("FAILED data set 300_2d_nosuchshape-users", result.stderr)
        # The generator's own complaint, not the end of its usage text.
        self.assertIn("| " + os.path.join(BIN, "rknn_datagen") + ": ", result.stderr)
        self.assertIn("1 run, 0 skipped, 3 failed", result.stderr)

    def test_emitted_job_lines_and_sbatch_script_run_the_experiments(self):
        ws = self.path("ws")
        jobs = self.path("jobs.txt")
        emitted = sweep(ws, *TINY, "--k", "2", "--algorithms", "1,9", "--emit-jobs", jobs, check=0)
        with open(jobs) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2, emitted.stderr)
        self.assertEqual(result_files(os.path.join(ws, "results")), [])
        if shutil.which("parallel"):
            run(["parallel", "--will-cite", "-j", "2", "-a", jobs], check=0)
        else:
            for line in lines:
                run(["sh", "-c", line], check=0)
        self.assertEqual(len(result_files(os.path.join(ws, "results"))), 2)
        # Complete results are left out of the next emission.
        sweep(ws, *TINY, "--k", "2,3", "--algorithms", "1,9", "--emit-jobs", jobs, check=0)
        with open(jobs) as f:
            self.assertEqual(len(f.read().splitlines()), 2)

        sbatch = self.path("sweep.sbatch")
        sweep(ws, *TINY, "--k", "2,3", "--algorithms", "1,9", "--emit-slurm", sbatch,
              "--slurm-option=--time=00:10:00", check=0)
        with open(sbatch) as f:
            text = f.read()
        self.assertIn("#SBATCH --array=1-2", text)
        self.assertIn("#SBATCH --time=00:10:00", text)
        # Outside Slurm the #SBATCH lines are comments: run array task 2 by hand.
        env = dict(os.environ, SLURM_ARRAY_TASK_ID="2")
        done = subprocess.run(["sh", sbatch], env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(result_files(os.path.join(ws, "results"))), 3)

    def test_array_tasks_run_chunks_of_a_frozen_job_list_read_by_content(self):
        ws = self.path("ws")
        sbatch = self.path("a.sbatch")
        grid = [*TINY, "--algorithms", "4,9"]
        emitted = sweep(ws, *grid, "--k", "1,2,3", "--emit-slurm", sbatch, "--chunk", "4",
                        "--slurm-throttle", "2", check=0)
        self.assertIn("6 experiments in 2 tasks of up to 4", emitted.stderr)
        with open(sbatch) as f:
            text = f.read()
        self.assertIn("#SBATCH --array=1-2%2\n", text)
        frozen = re.search(r"--run-task (\S+jobs-[0-9a-f]{16}\.json)", text).group(1)
        with open(frozen) as f:
            listed = json.load(f)["experiments"]
        self.assertEqual(len(listed), 6)
        with open(sbatch + ".jobs") as f:
            self.assertEqual(len(f.read().splitlines()), 2)

        # Emitted again for another grid while the first array waits: a new list, and the first
        # script's task 2 still runs the last two experiments of its own list.
        other = self.path("b.sbatch")
        sweep(ws, *grid, "--k", "5,1,2,3", "--emit-slurm", other, check=0)
        with open(other) as f:
            self.assertNotIn(frozen, f.read())
        env = dict(os.environ, SLURM_ARRAY_JOB_ID="41", SLURM_ARRAY_TASK_ID="2")
        done = subprocess.run(["sh", sbatch], env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        by_number = {a.number: a for a in wb.list_algorithms(BIN)}
        expected = sorted(os.path.basename(wb.Workspace(ws, BIN).result_path(
            wb.experiment_from_arguments(a), by_number)) for a in listed[4:])
        ran = result_files(os.path.join(ws, "results"))
        self.assertEqual(sorted(ran), expected)
        for name in ran:
            with open(os.path.join(ws, "results", name + wb.SIDECAR_SUFFIX)) as f:
                data = json.load(f)
            self.assertEqual(data["task"], "41_2")
            self.assertTrue(data["host"] and data["cpu_model"] and data["started"])
        _, rows = CollectPlotTest.collect(self, ws, check=0)
        self.assertEqual({r["run_task"] for r in rows}, {"41_2"})

        # A list whose bytes no longer give its name is refused, and runs nothing.
        os.chmod(frozen, 0o644)
        with open(frozen, "a") as f:
            f.write(" ")
        env["SLURM_ARRAY_TASK_ID"] = "1"
        done = subprocess.run(["sh", sbatch], env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn("no longer matches its name", done.stderr)
        self.assertEqual(len(result_files(os.path.join(ws, "results"))), 2)
        for args, message in ((["--chunk", "0", "--emit-jobs", self.path("j")],
                               "--chunk must be at least 1"),
                              (["--chunk", "2"], "--chunk belongs to --emit-jobs"),
                              (["--run-task", frozen], "--run-task needs --task T")):
            with self.subTest(args=args):
                refused = sweep(ws, *grid, *args)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(message, refused.stderr)

    def test_export_refuses_what_would_break_a_job_line_or_the_sbatch_script(self):
        # A line break in the workspace (as a shared sweep.toml may carry it) used to run the text
        # after it from the sbatch script and split the experiment over two job lines.
        injected = self.path("INJECTED")
        evil = self.path("ws\ntouch " + injected)
        cases = [(["--workspace", evil, "--emit-slurm", self.path("a.sbatch")], "the workspace"),
                 (["--workspace", evil, "--emit-jobs", self.path("a.jobs")], "the workspace"),
                 (["--workspace", self.path("ws"), "--emit-slurm", self.path("a.sbatch"),
                   "--slurm-option=--time=1\ntouch " + injected], "the sbatch option"),
                 (["--workspace", self.path("ws"), "--emit-jobs", self.path("a\nb.jobs")],
                  "the output file")]
        for args, what in cases:
            with self.subTest(args=args):
                result = run([script("rknn-sweep"), "--bin", BIN, *TINY, "--algorithms", "4",
                              *args])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertRegex(result.stderr, rf"(?m)^rknn-sweep: {what} .* contains the control"
                                 r" character '\\n'")
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), [], "nothing may be made")

        # Blanks are fine: the log folder goes in double quotes, which sbatch reads itself, and
        # the script still runs a task by hand.
        ws = self.path("my ws")
        sbatch = self.path("b.sbatch")
        sweep(ws, *TINY, "--algorithms", "4", "--emit-slurm", sbatch, check=0)
        with open(sbatch) as f:
            text = f.read()
        self.assertIn(f'#SBATCH --output="{ws}/slurm/%A_%a.out"', text)
        with open(sbatch + ".jobs") as f:
            self.assertEqual(len(f.read().splitlines()), 1)
        env = dict(os.environ, SLURM_ARRAY_TASK_ID="1")
        done = subprocess.run(["sh", sbatch], env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(result_files(os.path.join(ws, "results"))), 1)
        self.assertFalse(os.path.exists(injected))

    def test_two_sweeps_into_one_workspace_run_each_experiment_once(self):
        ws = self.path("ws")
        args = [script("rknn-sweep"), "--workspace", ws, "--bin", BIN, *TINY, "--k", "1,2",
                "--jobs", "2"]
        both = [subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(2)]
        outputs = [p.communicate() for p in both]
        experiments = 2 * len(numbers_with_driver())
        ran = 0
        for p, (_, err) in zip(both, outputs):
            self.assertEqual(p.returncode, 0, err)
            self.assertNotIn("Traceback", err)
            self.assertNotIn("FAILED", err)
            ran += int(err.rsplit("rknn-sweep: ", 1)[1].split(" run,")[0])
        # Each experiment ran in one of the two; the other found its result complete.
        self.assertEqual(ran, experiments)
        results = result_files(os.path.join(ws, "results"))
        self.assertEqual(len(results), experiments)
        for name in results:
            self.assertTrue(wb.report_is_complete(os.path.join(ws, "results", name)), name)

    def test_a_folder_at_a_result_path_fails_that_experiment_only(self):
        ws = self.path("ws")
        sweep(ws, *TINY, "--algorithms", "4,9", check=0)
        results = os.path.join(ws, "results")
        victim = result_files(results)[0]
        os.remove(os.path.join(results, victim))
        os.mkdir(os.path.join(results, victim))
        result = sweep(ws, *TINY, "--algorithms", "4,9")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        self.assertIn(f"{victim} is a folder, not a result file", result.stderr)
        self.assertIn("0 run, 1 skipped, 1 failed", result.stderr)

    def test_grid_from_a_toml_file_and_its_errors(self):
        config = self.path("sweep.toml")
        with open(config, "w") as f:
            f.write(f'workspace = "{self.path("ws")}"\njobs = 2\n'
                    '[grid]\nfacilities = [300]\nqueries = [5]\nk = [1, 2]\nalgorithms = [4]\n')
        result = run([script("rknn-sweep"), "--config", config, "--bin", BIN], check=0)
        self.assertIn("2 run, 0 skipped, 0 failed", result.stderr)
        # The command line overrides the file.
        result = run([script("rknn-sweep"), "--config", config, "--bin", BIN, "--k", "2,4"], check=0)
        self.assertIn("1 run, 1 skipped", result.stderr)

        cases = [('[grid]\nkay = [1]\n', "unknown grid parameter 'kay'"),
                 ('[grid]\nk = [1.5]\n', "k: '1.5' is not an integer"),
                 ('[grid]\nfacility_distribution = ["../x"]\n', "is not a plain name"),
                 ('workers = 3\n', "unknown setting 'workers'"),
                 ('[grid\n', "sweep.toml")]
        for text, message in cases:
            with self.subTest(text=text):
                with open(config, "w") as f:
                    f.write(text)
                result = run([script("rknn-sweep"), "--config", config, "--bin", BIN])
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)


class CollectPlotTest(TempDirTest):
    @classmethod
    def setUpClass(cls):
        cls.ws = tempfile.mkdtemp(prefix="rknn-collect-")
        sweep(cls.ws, *TINY, "--k", "1,2,5", "--jobs", "4", check=0)
        # One experiment timed again, alone and repeated: its row has the spread columns.
        sweep(cls.ws, *TINY, "--k", "1", "--algorithms", "9", "--timing", "--repeat", "2",
              "--force", check=0)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.ws, ignore_errors=True)

    def collect(self, *paths, check=None):
        out = self.path("out.csv")
        result = run([script("rknn-collect"), "--bin", BIN, *paths, "-o", out], check=check)
        rows = []
        if os.path.exists(out):
            with open(out, newline="") as f:
                rows = list(csv.DictReader(f))
        return result, rows

    def test_the_readme_documents_every_column_collect_writes(self):
        # Every registered number ran (8 adds the TPL comparison columns): the CSV's header is
        # every column there is, and the README's table must name each one, and only those.
        result, rows = self.collect(self.ws, check=0)
        self.assertTrue(rows, result.stderr)
        written = list(rows[0].keys())
        with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
            text = f.read()
        table = re.search(r"<!-- csv-columns begin -->\n(.*?)<!-- csv-columns end -->", text, re.S)
        self.assertIsNotNone(table, "README.md has no csv-columns table")
        documented = re.findall(r"^\| `([a-z0-9_]+)` \| [^|]+ \| [^|]+ \|$", table.group(1), re.M)
        self.assertEqual(documented, written)

    def test_one_row_per_result_with_parameters_report_and_per_query_figures(self):
        result, rows = self.collect(self.ws, check=0)
        numbers = numbers_with_driver()
        self.assertEqual(len(rows), 3 * len(numbers), result.stderr)
        self.assertEqual(sorted({int(r["algorithm"]) for r in rows}), numbers)
        self.assertEqual(sorted({int(r["k"]) for r in rows}), [1, 2, 5])
        for row in rows:
            with self.subTest(file=row["file"]):
                self.assertEqual((row["facilities"], row["users"], row["queries"], row["buffer"],
                                  row["partitions"], row["facility_distribution"]),
                                 ("300", "300", "5", "10", "4", "uniform"))
                with open(row["file"]) as f:
                    report = f.read()
                self.assertIn(f"Avg number of RkNN:  {float(row['avg_rknn']):.3f}\n", report)
                self.assertIn(f"Total IO:  {row['total_io']}\n", report)
                self.assertAlmostEqual(float(row["total_ms_per_query"]),
                                       float(row["total_time_s"]) * 1000 / 5)
                self.assertAlmostEqual(float(row["total_io_per_query"]),
                                       int(row["total_io"]) / 5)
        kinds = {int(r["algorithm"]): r["kind"] for r in rows}
        self.assertEqual(kinds.get(20), "bound")

    def test_times_taken_side_by_side_are_pointed_out(self):
        result, rows = self.collect(self.ws, check=0)
        side_by_side = sum(r["run_concurrency"] == "4" for r in rows)
        self.assertEqual(side_by_side, len(rows) - 1)
        self.assertIn(f"times of {side_by_side} of {len(rows)} results were taken with up to 4"
                      " experiments at a time", result.stderr)
        timed = [r for r in rows if r["run_concurrency"] == "1"]
        self.assertEqual(self.collect(timed[0]["file"], check=0)[0].stderr.count("inflated"), 0)
        csv_path = self.path("c.csv")
        run([script("rknn-collect"), "--bin", BIN, self.ws, "-o", csv_path], check=0)
        for path in run([script("rknn-plot"), csv_path, "--out-dir", self.path("p")],
                        check=0).stdout.split():
            if path.endswith("_time.svg"):
                with open(path) as f:
                    self.assertIn("NOTE: times of", f.read())

    def test_truncated_and_foreign_files_are_listed_and_skipped(self):
        results = os.path.join(self.ws, "results")
        good = result_files(results)[0]
        mixed = self.path("mixed")
        os.makedirs(mixed)
        shutil.copy(os.path.join(results, good), mixed)
        with open(os.path.join(results, good)) as f:
            text = f.read()
        cut = "TPL_MONO_" + good[good.index("300f_"):]
        with open(os.path.join(mixed, cut), "w") as f:
            f.write(text[:len(text) // 2])
        with open(os.path.join(mixed, "notes_2d.txt"), "w") as f:
            f.write(text)
        result, rows = self.collect(mixed, check=0)
        self.assertEqual([os.path.basename(r["file"]) for r in rows], [good])
        self.assertIn(f"skipped {os.path.join(mixed, cut)}: ", result.stderr)
        self.assertIn("notes_2d.txt: the name is not a result file name", result.stderr)
        self.assertIn("1 results collected", result.stderr)

        os.remove(os.path.join(mixed, good))
        result, rows = self.collect(mixed)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(rows, [])

    def test_result_names_with_underscores_and_unknown_prefixes(self):
        known = ["TPL_OPT1_BRNN_", "TPL_BRNN_CMP_", "SIX_MONO_"]
        cases = [
            ("TPL_OPT1_BRNN_100f_my_data_04K_12Partition_FTree_5queries_3k_70u_other_set_8K_"
             "UTree_1buffer_2d.txt", "TPL_OPT1_BRNN_",
             {"facilities": "100", "facility_distribution": "my_data", "node_size_k": "04",
              "partitions": "12", "queries": "5", "k": "3", "users": "70",
              "user_distribution": "other_set", "user_node_size_k": "8", "buffer": "1"}),
            ("NEW_ALGO_MONO_10f_uniform_4K_2Partition_FTree_1queries_1k_10u_uniform_4K_UTree_"
             "1buffer_2d.txt", "NEW_ALGO_MONO_", None),
            ("10f_uniform_4K_2Partition_FTree_1queries_1k_10u_uniform_4K_UTree_1buffer_2d.txt",
             "", None),
        ]
        for name, prefix, params in cases:
            with self.subTest(name=name):
                parsed = wb.parse_result_name(name, known)
                self.assertIsNotNone(parsed)
                self.assertEqual(parsed[0], prefix)
                if params:
                    self.assertEqual(parsed[1], params)
        self.assertIsNone(wb.parse_result_name("SIX_MONO_10f_uniform_2d.txt", known))
        self.assertEqual(wb.name_from_prefix("NEW_ALGO_MONO_"), ("NEW_ALGO_MONO", "mono"))

    def assert_png(self, path, min_width=400):
        with open(path, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", path)
        width, height = struct.unpack(">II", head[16:24])
        self.assertGreaterEqual(width, min_width)
        self.assertGreaterEqual(height, 300)
        self.assertGreater(os.path.getsize(path), 20000, path)

    def test_plots_against_the_varying_parameter_and_the_bar_chart(self):
        csv_path = self.path("sweep.csv")
        run([script("rknn-collect"), "--bin", BIN, self.ws, "-o", csv_path], check=0)
        out = run([script("rknn-plot"), csv_path], check=0).stdout.split()
        self.assertEqual([os.path.basename(p) for p in out],
                         ["sweep_time.png", "sweep_time.svg", "sweep_time.pdf", "sweep_io.png",
                          "sweep_io.svg", "sweep_io.pdf"])
        for path in out:
            if path.endswith(".png"):
                self.assert_png(path)
        # The SVG carries every text (as a comment beside its glyphs): the axis label, the bound.
        with open(self.path("sweep_io.svg")) as f:
            svg = f.read()
        self.assertIn("node reads per query", svg)
        self.assertIn("lower bound (mode 20", svg)

        # One k only: nothing varies, so the bar chart of the demo.
        with open(csv_path, newline="") as f:
            rows = [r for r in csv.DictReader(f) if r["k"] == "2"]
        one = self.path("one.csv")
        with open(one, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(rows[0]))
            writer.writeheader()
            writer.writerows(rows)
        out = run([script("rknn-plot"), one, "--out-dir", self.path("plots")], check=0).stdout.split()
        self.assertEqual([os.path.basename(p) for p in out], ["one.png", "one.svg", "one.pdf"])
        self.assert_png(out[0])

    def test_the_bound_stands_against_facility_tree_reads_and_repetitions_get_error_bars(self):
        # The mode-20 bound counts facility-tree reads: its panel draws each bichromatic
        # algorithm's facility-tree reads, never its reads of both trees.
        sys.path.insert(0, SCRIPTS)
        import rknn_plots
        csv_path = self.path("sweep.csv")
        run([script("rknn-collect"), "--bin", BIN, self.ws, "-o", csv_path], check=0)
        rows = wb.read_csv(csv_path)
        plt = rknn_plots.pyplot()
        bi = [r for r in rows if r["kind"] == "bi"]
        bound = [r for r in rows if r["kind"] == "bound"]
        panel = rknn_plots.Panel("facility", "", bi + bound, "facility_tree_io_per_query", "",
                                 bound=True)
        fig, ax = plt.subplots()
        rknn_plots._draw_panel(ax, panel, "k", [1, 2, 5], rknn_plots.STYLES["screen"], None,
                               rows)
        drawn = {line.get_label(): list(line.get_ydata()) for line in ax.get_lines()}
        plt.close(fig)
        infzone = sorted((r for r in bi if r["algorithm"] == 9), key=lambda r: r["k"])
        self.assertEqual(drawn["9 InfZone_BRNN"],
                         [r["facility_tree_io"] / r["queries"] for r in infzone])
        self.assertNotEqual(drawn["9 InfZone_BRNN"], [r["total_io_per_query"] for r in infzone])
        self.assertEqual(drawn[rknn_plots.LOWER_BOUND_LABEL],
                         [r["prune_io_per_query"] for r in sorted(bound, key=lambda r: r["k"])])

        # The row timed with repetitions has its minimum-to-maximum bar, the others none.
        timed = [r for r in rows if r.get("total_ms_per_query_min") is not None]
        self.assertEqual([r["algorithm"] for r in timed], [9])
        panel = rknn_plots.Panel("bi", "", [r for r in bi if r["algorithm"] == 9],
                                 "total_ms_per_query", "")
        fig, ax = plt.subplots()
        rknn_plots._draw_panel(ax, panel, "k", [1, 2, 5], rknn_plots.STYLES["screen"], None,
                               rows)
        self.assertEqual(len(ax.containers), 0, "k = 2 and 5 were not repeated: no bars")
        plt.close(fig)
        panel.rows = timed
        fig, ax = plt.subplots()
        rknn_plots._draw_panel(ax, panel, "k", [1], rknn_plots.STYLES["screen"], None, rows)
        self.assertEqual(len(ax.containers), 1)
        plt.close(fig)

    def test_paper_style_one_panel_per_file_with_display_names(self):
        csv_path = self.path("sweep.csv")
        run([script("rknn-collect"), "--bin", BIN, self.ws, "-o", csv_path], check=0)
        names = self.path("names.toml")
        with open(names, "w") as f:
            f.write('[names]\n10 = "SLICE (ours)"\n')
        out = run([script("rknn-plot"), csv_path, "--style", "paper", "--names", names,
                   "--out-dir", self.path("paper")], check=0).stdout.split()
        self.assertEqual(sorted({os.path.basename(p).rsplit(".", 1)[0] for p in out}),
                         ["sweep_io_bi", "sweep_io_facility", "sweep_io_mono", "sweep_time_bi",
                          "sweep_time_mono"])
        self.assertEqual(len(out), 15)
        for path in out:
            if path.endswith(".pdf"):
                with open(path, "rb") as f:
                    self.assertEqual(f.read(5), b"%PDF-")
            if path.endswith(".png"):
                with open(path, "rb") as f:
                    width = struct.unpack(">I", f.read(24)[16:20])[0]
                # 3.3 inches at 300 dpi, with the legend below the panel.
                self.assertLess(width, 1400, path)
                self.assertGreater(width, 800, path)
        with open(self.path("paper", "sweep_io_bi.svg")) as f:
            svg = f.read()
        self.assertIn("InfZone", svg)
        self.assertIn("SLICE (ours)", svg)
        self.assertNotIn("InfZone_BRNN", svg)
        with open(names, "w") as f:
            f.write('[names]\nten = "x"\n')
        refused = run([script("rknn-plot"), csv_path, "--names", names])
        self.assertEqual(refused.returncode, 2)
        self.assertIn("needs a [names] table", refused.stderr)

    def test_repeated_and_non_finite_report_lines_are_skipped(self):
        results = os.path.join(self.ws, "results")
        k1 = next(n for n in result_files(results) if "_1k_" in n)
        k5 = k1.replace("_1k_", "_5k_")
        with open(os.path.join(results, k1)) as f:
            report1 = f.read()
        with open(os.path.join(results, k5)) as f:
            report5 = f.read()
        bad = self.path("bad")
        os.makedirs(bad)
        cases = [("a k = 1 report appended to a k = 5 file", report5 + report1,
                  'the report line "Phase 1 time (Pruning the space using FTree):" appears twice'),
                 ("NaN", report5.replace("Total IO:  ", "Total IO:  nan  # "),
                  'the report line "Total IO:" has the value nan'),
                 ("inf", report5.replace("Avg number of RkNN:  ", "Avg number of RkNN:  inf  # "),
                  "has the value inf, not a finite number")]
        for what, text, message in cases:
            with self.subTest(what=what):
                for name in os.listdir(bad):
                    os.remove(os.path.join(bad, name))
                with open(os.path.join(bad, k5), "w") as f:
                    f.write(text.replace("  # ", "\n# "))
                result, rows = self.collect(bad)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(rows, [])
                self.assertIn(message, result.stderr)

    def test_plot_refuses_a_csv_it_would_draw_empty(self):
        csv_path = self.path("sweep.csv")
        run([script("rknn-collect"), "--bin", BIN, self.ws, "-o", csv_path], check=0)
        with open(csv_path, newline="") as f:
            rows = list(csv.DictReader(f))

        def variant(name, change):
            path = self.path(name + ".csv")
            with open(path, "w", newline="") as f:
                writer = csv.DictWriter(f, fieldnames=list(rows[0]))
                writer.writeheader()
                writer.writerows(change(dict(r)) for r in rows)
            return path

        def without(column, value=""):
            return lambda r: {**r, column: value}

        cases = [("notime", without("total_ms_per_query"), "nothing to plot for the time per query"),
                 ("nanio", without("total_io_per_query", "nan"),
                  "nothing to plot for the node reads per query"),
                 ("kinds", without("kind", "strange"), "nothing to plot: no row is of kind")]
        for name, change, message in cases:
            with self.subTest(name=name):
                result = run([script("rknn-plot"), variant(name, change)])
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(f for f in os.listdir(self.dir) if not f.endswith(".csv")),
                                 [], "no plot may be written")
        one = [r for r in rows if r["k"] == "2"]
        rows = [{**r, "total_io_per_query": ""} if r is one[0] else r for r in one]
        result = run([script("rknn-plot"), variant("bars", lambda r: r)])
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertIn("its row has no number in 'total_io_per_query'", result.stderr)

    def test_two_varying_parameters_need_an_x_axis(self):
        ws = self.path("ws2")
        sweep(ws, *TINY, "--k", "1,2", "--buffer", "1,10", "--algorithms", "4,9", check=0)
        csv_path = self.path("two.csv")
        run([script("rknn-collect"), "--bin", BIN, ws, "-o", csv_path], check=0)
        refused = run([script("rknn-plot"), csv_path])
        self.assertEqual(refused.returncode, 2)
        self.assertIn("more than one parameter varies (k, buffer)", refused.stderr)
        out = run([script("rknn-plot"), csv_path, "--x", "k"], check=0).stdout.split()
        self.assertEqual(sorted(os.path.basename(p) for p in out if p.endswith(".png")),
                         ["two_buffer-10_io.png", "two_buffer-10_time.png",
                          "two_buffer-1_io.png", "two_buffer-1_time.png"])


    def test_users_that_follow_the_facilities_do_not_count_as_a_second_parameter(self):
        ws = self.path("ws3")
        sweep(ws, *TINY[2:], "--facilities", "200,400", "--algorithms", "4,9,20", check=0)
        csv_path = self.path("n.csv")
        run([script("rknn-collect"), "--bin", BIN, ws, "-o", csv_path], check=0)
        out = run([script("rknn-plot"), csv_path], check=0).stdout.split()
        self.assertIn(self.path("n_io.svg"), out)
        with open(self.path("n_io.svg")) as f:
            self.assertIn("number of facilities (= number of users)", f.read())


class DemoTableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo = load_demo()

    def row(self, number, name, kind, answers, prune=7.0):
        row = {"algorithm": number, "name": name, "kind": kind, "avg_rknn": answers,
               "prune_io_per_query": prune}
        for _, column in self.demo.TIME_COLUMNS + self.demo.IO_COLUMNS:
            row.setdefault(column, 1.0)
        return row

    def test_agreement_line_names_the_algorithms_that_differ(self):
        demo = self.demo
        agree = [self.row(1, "SIX_MONO", "mono", 9.7), self.row(4, "InfZone_MONO", "mono", 9.7),
                 self.row(9, "InfZone_BRNN", "bi", 9.69), self.row(20, "Theoretical", "bound", 9.69)]
        self.assertEqual(demo.agreement_line(agree),
                         "answers: all 2 monochromatic agree (9.700 answers per query); "
                         "all 2 bichromatic (with mode 20) agree (9.690 answers per query)")
        differ = agree + [self.row(3, "TPL_MONO", "mono", 9.65)]
        self.assertIn("monochromatic DISAGREE: 9.700 (1 SIX_MONO, 4 InfZone_MONO); "
                      "9.650 (3 TPL_MONO)", demo.agreement_line(differ))
        self.assertIn("no monochromatic algorithm ran", demo.agreement_line(agree[2:]))

    def test_lower_bound_stands_beside_the_bichromatic_rows_only(self):
        demo = self.demo
        rows = [self.row(1, "SIX_MONO", "mono", 9.7), self.row(9, "InfZone_BRNN", "bi", 9.69),
                self.row(20, "Theoretical", "bound", 9.69, prune=5.25)]
        lines = demo.table_lines(rows)
        body = {line.split()[0]: line for line in lines[3:]}
        self.assertNotIn("5.25", body["1"])
        self.assertIn("5.25", body["9"])
        self.assertTrue(all(len(line) <= len(lines[1]) for line in lines))


if __name__ == "__main__":
    unittest.main()
