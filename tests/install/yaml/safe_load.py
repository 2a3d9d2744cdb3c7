"""Reads each file named on the command line with Python's yaml.safe_load and prints one line
per file: the value in the notation of yamldifferential_test.cpp, or "error" when the loader
(or the UTF-8 decoding of the file) refuses it, "cycle" for a value that contains itself, or
"timeout" when loading takes longer than two seconds. After a tab follows the same for PyYAML's
loader on libyaml's parser (yaml.CSafeLoader: the same constructor), or "none" without it."""

import datetime
import signal
import sys

import yaml


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def hexed(data):
    return data.hex()


def notation(value, depth=0):
    if depth > 5000:
        raise RecursionError()
    if value is None:
        return "~"
    if value is True:
        return "T"
    if value is False:
        return "F"
    if isinstance(value, int):
        return "i" + str(value)
    if isinstance(value, float):
        return "f" + repr(value)
    if isinstance(value, str):
        return "s" + hexed(value.encode("utf-8"))
    if isinstance(value, bytes):
        return "b" + hexed(value)
    if isinstance(value, datetime.datetime):
        return "t" + str(value)
    if isinstance(value, datetime.date):
        return "d" + str(value)
    if isinstance(value, (list, tuple)):
        return "[" + ",".join(notation(item, depth + 1) for item in value) + "]"
    if isinstance(value, set):
        return "{" + ",".join(sorted(notation(item, depth + 1) for item in value)) + "}"
    if isinstance(value, dict):
        return "(" + ",".join(notation(k, depth + 1) + ":" + notation(v, depth + 1)
                              for k, v in value.items()) + ")"
    return "?" + type(value).__name__


def load(text, loader):
    signal.alarm(2)
    try:
        try:
            value = yaml.load(text, Loader=loader)
        except RecursionError:
            return "error"  # nesting deeper than Python's own recursion limit
        limit = sys.getrecursionlimit()
        sys.set_int_max_str_digits(0)
        sys.setrecursionlimit(20000)
        try:
            return notation(value)
        finally:
            sys.set_int_max_str_digits(4300)
            sys.setrecursionlimit(limit)
    except Timeout:
        return "timeout"
    except RecursionError:
        return "cycle"
    except Exception:  # every refusal of the loader, whatever its kind
        return "error"
    finally:
        signal.alarm(0)


def main():
    signal.signal(signal.SIGALRM, on_alarm)
    loaders = [yaml.SafeLoader, getattr(yaml, "CSafeLoader", None)]
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            print("error\terror", flush=True)
            continue
        print("\t".join(load(text, loader) if loader else "none" for loader in loaders),
              flush=True)


main()
