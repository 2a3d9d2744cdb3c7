#!/usr/bin/env python3
"""Checks that every #include in tarvimedic/, app/ and gui/ points down the layers, never up.

Layers, lowest first: util <- core <- {collect, install, archive, net} <- {startup, pipeline}
<- gui <- app (the entry hands over to the window). A file may include its own folder and the
folders of lower layers only; folders of the same layer do not include each other. Nothing in
tarvimedic/ includes a Qt header.

Every include is resolved to a file as the compiler would find it: a quoted name first beside
the including file, then, quoted or in angle brackets, under the include directories of the build
(the checkout's root, app/, and the generated headers, which stand as their NAME.in templates,
or, for a form's header ui_NAME.h that uic generates, as the form NAME.ui).
The layer of an include is the folder of the file it resolves to, whatever its spelling
("../pipeline/x.hpp", <tarvimedic/pipeline/x.hpp>, "app/x.hpp"). A quoted include that resolves
to no file, an include of a file outside the layered folders, and an #include whose name is
neither quoted nor in angle brackets count as offences too. An angle-bracket name that resolves
to no file is a system or library header.

Usage: check-layers.py [ROOT]. Prints each offending line and exits 1 when any exists; exits 2
when ROOT holds no source file to check in one of the three folders.
"""
import os
import pathlib
import re
import sys

LAYERS = [
    {"util"},
    {"core"},
    {"collect", "install", "archive", "net"},
    {"startup", "pipeline"},
    {"gui"},
    {"app"},
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
TOPS = ("tarvimedic", "app", "gui")
SUFFIXES = {".hpp", ".cpp", ".h", ".in"}
# The include directories of the build, relative to the root ("" is the root itself).
INCLUDE_DIRS = ("", "app")
INCLUDE = re.compile(r"^\s*#\s*include\b\s*(.*?)\s*(//.*|/\*.*)?$")
QUOTED = re.compile(r'^"([^"]+)"$')
ANGLED = re.compile(r"^<([^>]+)>$")
# Qt's class headers (<QWidget>), module-qualified ones (<QtCore/QString>) and its lower-case
# ones (<qglobal.h>).
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9]*/.*|q[a-z0-9_]*\.h)$")


def folder_of(root, path):
    """The layered folder of `path` (relative to `root`), or None outside every one."""
    parts = path.relative_to(root).parts
    if len(parts) > 2 and parts[0] == "tarvimedic" and parts[1] in RANK:
        return parts[1]
    if len(parts) > 1 and parts[0] in ("app", "gui"):
        return parts[0]
    return None


def resolve(root, including, name, quoted):
    """The file of the checkout that `name` names, or None."""
    bases = [including.parent] if quoted else []
    bases += [root / d for d in INCLUDE_DIRS]
    for base in bases:
        candidate = pathlib.Path(os.path.normpath(base / name))
        # A header that uic generates from a form, ui_NAME.h, stands as its form NAME.ui.
        form = re.match(r"^ui_(.+)\.h$", candidate.name)
        stand_ins = [candidate.with_name(form.group(1) + ".ui")] if form else []
        for path in [candidate, candidate.with_name(candidate.name + ".in")] + stand_ins:
            if path.is_file() and path.is_relative_to(root):
                return path
    return None


def offence_of(root, path, source, spelled):
    """What is wrong with one include's spelling `spelled` in `path`, or None."""
    quoted, angled = QUOTED.match(spelled), ANGLED.match(spelled)
    if not quoted and not angled:
        return "an include that names no file"
    name = (quoted or angled).group(1)
    target = resolve(root, path, name, quoted is not None)
    if target is None:
        if quoted:
            return f"{name} resolves to no file"
        if path.is_relative_to(root / "tarvimedic") and QT_HEADER.match(name):
            return f"tarvimedic/ must not include Qt ({name})"
        return None
    folder = folder_of(root, target)
    if folder is None:
        return f"{source} must not include {target.relative_to(root)}, outside the layers"
    if folder != source and RANK[folder] >= RANK[source]:
        return f"{source} must not include {folder}"
    return None


def sources(root):
    """The files to check, by top folder."""
    return {
        top: sorted(p for p in (root / top).rglob("*") if p.suffix in SUFFIXES and p.is_file())
        for top in TOPS
    }


def offences(root, files):
    for path in files:
        source = folder_of(root, path)
        if source is None:
            yield f"{path.relative_to(root)}: not in a layered folder"
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            offence = offence_of(root, path, source, match.group(1))
            if offence:
                yield f"{path.relative_to(root)}:{number}: {offence}: {line.strip()}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    by_top = sources(root)
    empty = [top for top, files in by_top.items() if not files]
    if empty:
        print(f"no source files under {', '.join(str(root / top) for top in empty)}: nothing checked")
        return 2
    files = [path for top in TOPS for path in by_top[top]]
    found = list(offences(root, files))
    for offence in found:
        print(offence)
    if found:
        print(f"{len(found)} include(s) break the layers")
        return 1
    print(f"includes follow the layers ({len(files)} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
