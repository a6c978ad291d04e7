"""What the table generators share: each writes its file, or, given --check,
only compares the file on disk with what it would write and fails when they
differ (ctest runs the checks)."""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def write_or_check(out, text):
    if sys.argv[1:] == ["--check"]:
        if out.read_text() != text:
            sys.exit(f"{out.relative_to(ROOT)} is out of date: run {sys.argv[0]}")
        return
    out.write_text(text)
