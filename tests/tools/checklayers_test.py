#!/usr/bin/env python3
"""tools/check-layers.py on small planted trees: each include form that points up or across the
layers is found, the forms that point down pass, and a root with nothing to check fails."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check-layers.py"

# The files of a small tree that follows the layers, one per layered folder.
CLEAN_TREE = {
    "tarvimedic/util/strings.hpp": "#pragma once\n#include <string>\n",
    "tarvimedic/core/errors.hpp": '#pragma once\n#include "tarvimedic/util/strings.hpp"\n',
    "tarvimedic/core/buildconfig.hpp.in": "#pragma once\n",
    "tarvimedic/net/curl.hpp": "#pragma once\n#include <curl/curl.h>\n",
    "tarvimedic/archive/zipwriter.hpp": '#pragma once\n#include "../core/errors.hpp"\n',
    "tarvimedic/pipeline/tarvimedic.hpp": "#pragma once\n",
    "tarvimedic/pipeline/tarvimedic.cpp": (
        '#include "tarvimedic/pipeline/tarvimedic.hpp"\n'
        "#include <tarvimedic/net/curl.hpp>\n"
        '#include "tarvimedic/core/buildconfig.hpp"\n'
        '#include "tarvimedic.hpp" // beside the file\n'
    ),
    "gui/window.hpp": '#pragma once\n#include <QWidget>\n#include "tarvimedic/pipeline/tarvimedic.hpp"\n',
    "app/start.hpp": "#pragma once\n",
    "app/start.cpp": '#include "start.hpp"\n#include "gui/window.hpp"\n',
    "app/main.cpp": '#include "start.hpp"\n#include "app/start.hpp"\n',
}

# (name, file, its text, what the offence line must say). Each plants one violation in the
# clean tree.
PLANTED = [
    ("quoted path from the root", "tarvimedic/pipeline/up.cpp", '#include "app/start.hpp"\n',
     "pipeline must not include app"),
    ("quoted name found through app/", "tarvimedic/core/up.cpp", '#include "start.hpp"\n',
     "core must not include app"),
    ("angle brackets", "tarvimedic/net/up.cpp", "#include <tarvimedic/pipeline/tarvimedic.hpp>\n",
     "net must not include pipeline"),
    ("relative path", "tarvimedic/archive/up.cpp", '#include "../pipeline/tarvimedic.hpp"\n',
     "archive must not include pipeline"),
    ("relative path that leaves tarvimedic/", "tarvimedic/util/up.cpp",
     '#include "../../gui/window.hpp"\n', "util must not include gui"),
    ("the window", "tarvimedic/pipeline/up.cpp", '#include "gui/window.hpp"\n',
     "pipeline must not include gui"),
    ("across one layer", "tarvimedic/net/across.cpp", '#include "tarvimedic/archive/zipwriter.hpp"\n',
     "net must not include archive"),
    ("the window includes the entry", "gui/up.cpp", '#include "app/start.hpp"\n',
     "gui must not include app"),
    ("a generated header from below", "tarvimedic/util/up.cpp",
     '#include "tarvimedic/core/buildconfig.hpp"\n', "util must not include core"),
    ("a Qt class header", "tarvimedic/core/qt.cpp", "#include <QString>\n",
     "tarvimedic/ must not include Qt (QString)"),
    ("a Qt module header", "tarvimedic/net/qt.cpp", "#include <QtCore/QObject>\n",
     "tarvimedic/ must not include Qt (QtCore/QObject)"),
    ("a lower-case Qt header", "tarvimedic/util/qt.cpp", "#include <qglobal.h>\n",
     "tarvimedic/ must not include Qt (qglobal.h)"),
    ("a quoted name that is no file", "tarvimedic/util/missing.cpp", '#include "nowhere.hpp"\n',
     "nowhere.hpp resolves to no file"),
    ("a name that is neither quoted nor bracketed", "app/macro.cpp", "#include HEADER\n",
     "an include that names no file"),
    ("a file outside the layers", "tarvimedic/core/tests.cpp", '#include "tests/fixture.hpp"\n',
     "core must not include tests/fixture.hpp, outside the layers"),
    ("spaces after the hash", "tarvimedic/util/spaced.cpp", '#  include "app/start.hpp"\n',
     "util must not include app"),
]


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def check(root):
    return subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True,
                          text=True, check=False)


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            write_tree(root, CLEAN_TREE)
            result = check(root)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn(f"({len(CLEAN_TREE)} files)", result.stdout)

    def test_each_planted_violation_is_reported(self):
        for name, path, text, expected in PLANTED:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                root = pathlib.Path(scratch)
                write_tree(root, CLEAN_TREE | {"tests/fixture.hpp": "#pragma once\n", path: text})
                result = check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{path}:1: {expected}", result.stdout)
                self.assertIn("1 include(s) break the layers", result.stdout)

    def test_nothing_to_check_fails(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            for name, tree in [("missing root", None), ("empty root", {}),
                               ("no app/", {k: v for k, v in CLEAN_TREE.items()
                                            if not k.startswith("app/")})]:
                with self.subTest(name):
                    where = root / name.replace(" ", "-")
                    if tree is not None:
                        where.mkdir()
                        write_tree(where, tree)
                    result = check(where)
                    self.assertEqual(result.returncode, 2, result.stdout)
                    self.assertIn("nothing checked", result.stdout)


if __name__ == "__main__":
    unittest.main()
