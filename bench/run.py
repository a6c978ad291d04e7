"""Lists and runs the benchmarks: every bench/bench_*.py and the C++ HPACK
benchmark (build-bench/hpack_bench, configured and built here when needed).

Run: PYTHONPATH=python /usr/bin/python3 bench/run.py [--list] [--quick] [NAME ...]
With no NAME every benchmark runs, each in a fresh process, one after the
other. --quick times each case once and skips the instruction counts: a
check that every benchmark still runs, not a measurement.
"""
import argparse
import ast
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD_DIR = os.path.join(ROOT, "build-bench")
HPACK = "hpack_bench"
# The configuration of the C++ benchmark's build: the cores in Release,
# without the module and the tests.
CONFIGURE = ["cmake", "-S", ROOT, "-B", BUILD_DIR, "-G", "Ninja", "-DWENDREL_BENCH=ON",
             "-DWENDREL_MODULE=OFF", "-DWENDREL_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release"]


def summary_of(text):
    """The opening of `text` up to its first colon or full stop."""
    text = " ".join(text.split())
    match = re.match(r"(.+?)[.:](\s|$)", text)
    return match.group(1) if match else text


def python_benchmarks():
    """{name: (path, summary)} of bench/bench_*.py, each summed up by the
    opening of its docstring."""
    found = {}
    for entry in sorted(os.listdir(HERE)):
        if entry.startswith("bench_") and entry.endswith(".py"):
            path = os.path.join(HERE, entry)
            with open(path, encoding="utf-8") as f:
                doc = ast.get_docstring(ast.parse(f.read())) or ""
            found[entry[:-3]] = (path, summary_of(doc))
    return found


def cpp_summary():
    """The opening of the comment that heads hpack_bench.cpp."""
    lines = []
    with open(os.path.join(HERE, HPACK + ".cpp"), encoding="utf-8") as f:
        for line in f:
            if not line.startswith("//"):
                break
            lines.append(line[2:])
    return summary_of(" ".join(lines))


def catalogue():
    """Every benchmark: {name: (kind, path, summary)}."""
    out = {name: ("python", path, summary)
           for name, (path, summary) in python_benchmarks().items()}
    out[HPACK] = ("c++", os.path.join(BUILD_DIR, HPACK), cpp_summary())
    return out


def build_hpack_bench():
    """Configures build-bench on first use and brings hpack_bench up to date.
    Returns an error text, or None."""
    steps = [] if os.path.exists(os.path.join(BUILD_DIR, "CMakeCache.txt")) else [CONFIGURE]
    steps.append(["cmake", "--build", BUILD_DIR, "--target", HPACK])
    for step in steps:
        run = subprocess.run(step, capture_output=True, text=True)
        if run.returncode != 0:
            return f"{' '.join(step)} failed:\n{(run.stdout + run.stderr)[-3000:]}"
    return None


def run_one(name, kind, path, env):
    """Runs one benchmark, its output going straight to ours; True if it
    ended well."""
    if kind == "c++":
        error = build_hpack_bench()
        if error:
            print(error, file=sys.stderr)
            return False
        command = [path]
    else:
        command = [sys.executable, path]
    return subprocess.run(command, env=env).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=summary_of(__doc__))
    parser.add_argument("names", nargs="*", metavar="NAME", help="benchmarks to run (default: all)")
    parser.add_argument("--list", action="store_true", help="list the benchmarks and exit")
    parser.add_argument("--quick", action="store_true",
                        help="time each case once, without instruction counts")
    args = parser.parse_args()

    benchmarks = catalogue()
    if args.list:
        width = max(map(len, benchmarks))
        for name, (kind, _, summary) in benchmarks.items():
            print(f"{name:<{width}}  {kind:<6}  {summary}")
        return 0
    unknown = [n for n in args.names if n not in benchmarks]
    if unknown:
        parser.error(f"no benchmark named {', '.join(unknown)} (see --list)")

    # Every Python benchmark measures the module this interpreter imports.
    import wendrel._wendrel as module
    print(f"module: {module.__file__}")
    env = dict(os.environ)
    if args.quick:
        env["WENDREL_BENCH_QUICK"] = "1"

    failed = []
    for name in args.names or benchmarks:
        kind, path, summary = benchmarks[name]
        print(f"\n=== {name}: {summary}", flush=True)
        start = time.monotonic()
        ok = run_one(name, kind, path, env)
        print(f"=== {name}: {'done' if ok else 'FAILED'} in {time.monotonic() - start:.0f} s",
              flush=True)
        if not ok:
            failed.append(name)
    if failed:
        print(f"\nfailed: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
