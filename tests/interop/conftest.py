"""The interop tests drive the module through the example drivers of
examples/, which are its drivers of record: they import from there."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
