#!/usr/bin/python3
"""Runs the shell blocks of the README's tour, as written, in a temporary folder laid out like
the repository (build/bin and scripts/ linked to this build's programs and the scripts), and
checks what each step leaves behind. The verify step is left out while the build has no
rknn_verify.

Run with RKNN_BIN set to the build's bin folder.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.abspath(os.environ.get("RKNN_BIN", os.path.join(REPO, "build", "bin")))


def tour_commands(title="Tour"):
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## )", text, re.S | re.M)
    if section is None:
        raise AssertionError(f"README.md has no '## {title}' section")
    # Blocks may sit indented inside the numbered steps.
    blocks = re.findall(r"^([ ]*)```sh\n(.*?)^\1```", section.group(1), re.S | re.M)
    return [line for _, block in blocks for line in textwrap.dedent(block).splitlines()]


class ReadmeTourTest(unittest.TestCase):
    def run_tour(self, root, lines, env=None):
        script = "set -e\n" + "\n".join(lines) + "\n"
        done = subprocess.run(["sh", "-c", script], cwd=root, capture_output=True, text=True,
                              env=env)
        self.assertEqual(done.returncode, 0, f"{script}\n--- stdout\n{done.stdout[-3000:]}"
                                             f"\n--- stderr\n{done.stderr[-3000:]}")
        tour = os.path.join(root, "tour")
        # The result, and beside it nothing but the sweep's sidecars (the tour's one experiment is
        # run by hand, so it has none).
        results = [f for f in os.listdir(os.path.join(tour, "results"))
                   if not f.endswith(".run.json")]
        self.assertEqual(len(results), 1, results)
        self.assertIn("Avg number of RkNN:", done.stdout)
        return done

    def check_outputs(self, root):
        tour = os.path.join(root, "tour")
        for name in ("sweep.csv", "sweep_time.png", "sweep_time.svg", "sweep_io.png",
                     "sweep_io.svg"):
            path = os.path.join(tour, name)
            self.assertTrue(os.path.exists(path) and os.path.getsize(path) > 1000, path)

    def test_the_tour_runs_as_written(self):
        lines = tour_commands()
        self.assertTrue(any(line.startswith("rknn-sweep") for line in lines))
        has_verify = os.access(os.path.join(BIN, "rknn_verify"), os.X_OK)
        verify_lines = [line for line in lines if line.startswith("rknn_verify ")]
        self.assertEqual(len(verify_lines), 1, "the tour verifies its one experiment")
        if not has_verify:
            lines = [line for line in lines if not line.startswith("rknn_verify ")]

        root = tempfile.mkdtemp(prefix="rknn-tour-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        os.makedirs(os.path.join(root, "build"))
        os.symlink(BIN, os.path.join(root, "build", "bin"))
        os.symlink(os.path.join(REPO, "scripts"), os.path.join(root, "scripts"))
        done = self.run_tour(root, lines)
        if has_verify:
            self.assertRegex(done.stdout + done.stderr, r"rknn_verify: 0 of \d+ queries differ")
        self.check_outputs(root)

    def test_the_real_data_path_runs_as_written(self):
        # Two CSV files imported through one transform, a sweep on them, a verified run and a
        # query of chosen places through the written frame.
        lines = tour_commands("Real data")
        if not os.access(os.path.join(BIN, "rknn_verify"), os.X_OK):
            self.skipTest("the build has no rknn_verify")
        root = tempfile.mkdtemp(prefix="rknn-real-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        os.makedirs(os.path.join(root, "build"))
        os.symlink(BIN, os.path.join(root, "build", "bin"))
        os.symlink(os.path.join(REPO, "scripts"), os.path.join(root, "scripts"))
        script = "set -e\n" + "\n".join(lines) + "\n"
        done = subprocess.run(["sh", "-c", script], cwd=root, capture_output=True, text=True)
        said = done.stdout + done.stderr
        self.assertEqual(done.returncode, 0, f"{script}\n{said[-4000:]}")
        self.assertIn("transform: x' = (x - ", said)
        self.assertRegex(said, r"rknn-sweep: 6 run, 0 skipped, 0 failed")
        self.assertRegex(said, r"rknn_verify: 0 of 50 queries differ")
        ws = os.path.join(root, "real", "ws")
        with open(os.path.join(ws, "Raw_files", "2000_2d_out"), "rb") as a, \
                open(os.path.join(ws, "Raw_files", "2000_2d_shops"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertTrue(any(name.startswith("InfZone_BRNN_2000f_out_") and "2queries" in name
                            for name in os.listdir(os.path.join(ws, "results"))))
        with open(os.path.join(root, "real", "real.csv"), encoding="utf-8") as f:
            self.assertEqual(len(f.read().splitlines()), 1 + 6)

    @unittest.skipUnless(os.environ.get("RKNN_BUILD_DIR"), "RKNN_BUILD_DIR names the build")
    def test_the_tour_runs_from_an_installation(self):
        # Installed into a fresh prefix, with only its bin on the path (no checkout, no build
        # folder): the scripts find the installed programs and their modules by themselves.
        root = tempfile.mkdtemp(prefix="rknn-installed-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        prefix = os.path.join(root, "prefix")
        installed = subprocess.run(["cmake", "--install", os.environ["RKNN_BUILD_DIR"],
                                    "--prefix", prefix], capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        work = os.path.join(root, "work")
        os.makedirs(work)
        lines = [line for line in tour_commands() if not line.startswith("export PATH=")]
        env = dict(os.environ, PATH=os.path.join(prefix, "bin") + ":/usr/bin:/bin")
        for program in ("rknn_query", "rknn-sweep", "rtree_gen"):
            version = subprocess.run([program, "--version"], capture_output=True, text=True,
                                     env=env)
            self.assertEqual(version.returncode, 0, version.stderr)
            self.assertIn("(rknn workbench)", version.stdout)
        done = self.run_tour(work, lines, env)
        self.assertRegex(done.stdout + done.stderr, r"rknn_verify: 0 of \d+ queries differ")
        self.check_outputs(work)
        for doc in ("README.md", "LICENSE"):
            self.assertTrue(os.path.exists(os.path.join(prefix, "share", "doc", "rknn-workbench",
                                                        doc)))

        # A program of its own that links the installed libraries through the CMake package.
        consumer = os.path.join(root, "consumer")
        os.makedirs(consumer)
        with open(os.path.join(consumer, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.20)\nproject(consumer LANGUAGES CXX)\n"
                    "set(CMAKE_CXX_STANDARD 20)\nfind_package(rknn_workbench 0.9 REQUIRED)\n"
                    "add_executable(consumer main.cpp)\n"
                    "target_link_libraries(consumer PRIVATE rknn::rknn_driver)\n")
        with open(os.path.join(consumer, "main.cpp"), "w") as f:
            f.write('#include <iostream>\n#include "common/version.h"\n'
                    '#include "driver/registry.h"\n'
                    'int main() { std::cout << rknn::findAlgorithm(9)->name << " "\n'
                    '                       << rknn::versionNumber() << "\\n"; }\n')
        build = os.path.join(consumer, "build")
        for args in (["cmake", "-S", consumer, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}"],
                     ["cmake", "--build", build]):
            step = subprocess.run(args, capture_output=True, text=True)
            self.assertEqual(step.returncode, 0, step.stdout + step.stderr)
        ran = subprocess.run([os.path.join(build, "consumer")], capture_output=True, text=True)
        with open(os.path.join(REPO, "VERSION"), encoding="utf-8") as f:
            version = f.read().strip()
        self.assertEqual(ran.stdout.split(), ["InfZone_BRNN", version])


if __name__ == "__main__":
    sys.exit(unittest.main())
