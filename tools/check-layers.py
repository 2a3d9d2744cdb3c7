#!/usr/bin/env python3
"""Checks that every #include in tarvimedic/, app/ and gui/ points down the layers, never up.

Layers, lowest first: util <- core <- {collect, install, archive, net} <- {startup, pipeline}
<- gui <- app (the entry hands over to the window). A file may include its own folder and the
folders of lower layers only; folders of the same layer do not include each other. Prints each
offending line and exits 1 when any exists.
"""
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
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of_source(root, path):
    parts = path.relative_to(root).parts
    if parts[0] == "tarvimedic":
        return parts[1]
    return parts[0]


def folder_of_include(target):
    parts = target.split("/")
    if parts[0] == "tarvimedic" and len(parts) > 2:
        return parts[1]
    if parts[0] == "gui":
        return "gui"
    return None


def offences(root):
    for top in ("tarvimedic", "app", "gui"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in {".hpp", ".cpp", ".in"}:
                continue
            source = folder_of_source(root, path)
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = folder_of_include(match.group(1))
                if target is None or target == source:
                    continue
                if target not in RANK or RANK[target] >= RANK[source]:
                    yield f"{path.relative_to(root)}:{number}: {source} must not include {target}: {line.strip()}"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(offences(root))
    for offence in found:
        print(offence)
    if found:
        print(f"{len(found)} include(s) point up or across the layers")
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
