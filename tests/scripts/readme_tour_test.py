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


def tour_commands():
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Tour\n(.*?)(?=^## )", text, re.S | re.M)
    if section is None:
        raise AssertionError("README.md has no '## Tour' section")
    # Blocks may sit indented inside the numbered steps.
    blocks = re.findall(r"^([ ]*)```sh\n(.*?)^\1```", section.group(1), re.S | re.M)
    return [line for _, block in blocks for line in textwrap.dedent(block).splitlines()]


class ReadmeTourTest(unittest.TestCase):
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
        script = "set -e\n" + "\n".join(lines) + "\n"
        done = subprocess.run(["sh", "-c", script], cwd=root, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, f"{script}\n--- stdout\n{done.stdout[-3000:]}"
                                             f"\n--- stderr\n{done.stderr[-3000:]}")

        tour = os.path.join(root, "tour")
        results = os.listdir(os.path.join(tour, "results"))
        self.assertEqual(len(results), 1, results)
        self.assertIn("Avg number of RkNN:", done.stdout)
        if has_verify:
            self.assertRegex(done.stdout + done.stderr, r"rknn_verify: 0 of \d+ queries differ")
        for name in ("sweep.csv", "sweep_time.png", "sweep_time.svg", "sweep_io.png",
                     "sweep_io.svg"):
            path = os.path.join(tour, name)
            self.assertTrue(os.path.exists(path) and os.path.getsize(path) > 1000, path)


if __name__ == "__main__":
    sys.exit(unittest.main())
