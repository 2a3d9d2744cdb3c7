#!/usr/bin/env python3
""".ci/run --dry-run under several time budgets: the steps that find faults come before the
builds for other platforms, a step skipped for time still prints its line, and the run fails
when a step that finds faults was skipped."""
import os
import pathlib
import re
import signal
import subprocess
import unittest

CI_RUN = pathlib.Path(__file__).resolve().parents[2] / ".ci" / "run"
CHECKS = ["suite (dev)", "clang-tidy", "suite (asan", "fuzz", "window and worker tests (tsan"]
BUILDS = ["suite (portable", "Windows program"]


def run_ci(args, budget_minutes=85):
    """Runs .ci/run in a session of its own; should it start real steps instead of describing
    them, the whole session is ended after a minute."""
    env = dict(os.environ, CI_BUDGET_MINUTES=str(budget_minutes))
    with subprocess.Popen([str(CI_RUN), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env, start_new_session=True) as process:
        try:
            out, err = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            raise
        return subprocess.CompletedProcess(process.args, process.returncode, out, err)


def dry_run(budget_minutes):
    return run_ci(["--dry-run"], budget_minutes)


def step_lines(output):
    """The line each step printed as it came, before the summary."""
    return output.split("ci: summary")[0].splitlines()


class CiRunTest(unittest.TestCase):
    def test_fault_finding_steps_run_first(self):
        lines = step_lines(dry_run(1000).stdout)
        self.assertEqual(len(lines), len(CHECKS) + len(BUILDS), lines)
        for line, start in zip(lines, CHECKS + BUILDS):
            self.assertTrue(line.startswith("ci: " + start), line)

    def test_budget_decides_the_outcome(self):
        # (budget in minutes, steps expected to be skipped, exit status)
        cases = [
            (1000, [], 0),
            (1, CHECKS + BUILDS, 1),
            # Room for the dev suite, clang-tidy and the fuzzers only: asan and tsan are skipped.
            (35, ["suite (asan", "window and worker tests (tsan"] + BUILDS, 1),
        ]
        for budget, skipped, status in cases:
            with self.subTest(budget=budget):
                result = dry_run(budget)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                lines = step_lines(result.stdout)
                self.assertEqual(len(lines), len(CHECKS) + len(BUILDS), lines)
                got = [start for line, start in zip(lines, CHECKS + BUILDS) if "SKIPPED" in line]
                self.assertEqual(got, skipped)
                failed = [l for l in result.stdout.splitlines() if l.startswith("ci: FAILED")]
                if status == 0:
                    self.assertEqual(failed, [])
                else:
                    self.assertEqual(len(failed), 1, result.stdout)
                    for start in skipped:
                        if start in CHECKS:
                            self.assertIn(start, failed[0])

    def test_skipped_builds_alone_do_not_fail_the_run(self):
        # Enough for the four fault-finding steps and the portable suite, not for Windows: find
        # the budget from the minutes the steps carry.
        lines = "\n".join(step_lines(dry_run(1000).stdout))
        minutes = [int(m) for m in re.findall(r"about (\d+) min", lines)]
        budget = sum(minutes[: len(CHECKS) + 1])
        result = dry_run(budget)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("ci: Windows program", result.stdout)
        self.assertIn("SKIPPED", step_lines(result.stdout)[-1])

    def test_unknown_argument_is_refused(self):
        result = run_ci(["--no-such-option"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage", result.stderr)


if __name__ == "__main__":
    unittest.main()
