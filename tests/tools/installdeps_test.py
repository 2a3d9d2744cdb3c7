#!/usr/bin/env python3
"""scripts/install-deps --list: each profile names only its own packages, the dev suite needs no
Wine, mingw-w64 or clang, only the profiles that build from Debian's sources add deb-src entries,
and each script asks for the profiles it needs."""
import pathlib
import re
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FOREIGN = re.compile(r"wine|mingw|clang|xvfb|xdotool|imagemagick")


def listed(*profiles):
    result = subprocess.run([str(ROOT / "scripts" / "install-deps"), "--list", *profiles],
                            capture_output=True, text=True, check=True, timeout=60)
    return set(result.stdout.split())


def profiles_asked_by(script):
    """The profiles of every install-deps call in `script`."""
    calls = re.findall(r"scripts/install-deps\b([^\n;&|]*)", (ROOT / script).read_text())
    return [call.split() for call in calls]


class InstallDepsTest(unittest.TestCase):
    def test_profiles(self):
        # (profiles, packages that must be listed, whether deb-src entries are added)
        cases = [
            ((), {"cmake", "qt6-base-dev", "libgtest-dev", "docker.io"}, False),
            (("dev",), {"cmake", "qt6-base-dev", "libgtest-dev", "docker.io"}, False),
            (("build",), {"cmake", "libcurl4-openssl-dev"}, False),
            (("fuzz",), {"clang-14", "libclang-rt-14-dev"}, False),
            (("tidy",), {"clang-tidy-14"}, False),
            (("portable",), {"dpkg-dev", "libzstd-dev"}, True),
            (("windows",), {"g++-mingw-w64-x86-64-posix", "wine64", "xvfb", "xdotool",
                            "imagemagick"}, True),
            (("bench",), {"fd-find", "pigz"}, False),
        ]
        for profiles, wanted, sources in cases:
            with self.subTest(profiles=profiles):
                packages = listed(*profiles)
                self.assertLessEqual(wanted, packages)
                self.assertEqual("deb-src" in packages, sources)
                if "windows" not in profiles and "fuzz" not in profiles and "tidy" not in profiles:
                    self.assertEqual({p for p in packages if FOREIGN.search(p)}, set())

    def test_unknown_profile_is_refused(self):
        result = subprocess.run([str(ROOT / "scripts" / "install-deps"), "--list", "nope"],
                                capture_output=True, text=True, check=False, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown profile", result.stderr)

    def test_each_script_asks_for_its_own_profiles(self):
        cases = [
            ("scripts/test", [["dev", "portable"], ["dev"]]),
            ("scripts/demo", [["build"]]),
            ("scripts/fuzz", [["fuzz"]]),
            ("scripts/build-portable", [["portable"]]),
            ("scripts/test-windows", [["dev", "windows"]]),
        ]
        for script, calls in cases:
            with self.subTest(script):
                self.assertEqual(profiles_asked_by(script), calls)


if __name__ == "__main__":
    unittest.main()
