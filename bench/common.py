"""Helpers shared by the benchmarks: timing by best-of-N, instruction counts
under callgrind, and ratio tables."""
import os
import shutil
import subprocess
import sys
import timeit

# Set by `bench/run.py --quick`: every case is timed by one call and no
# instruction is counted, to check that the benchmarks run, not to measure.
QUICK = os.environ.get("WENDREL_BENCH_QUICK") == "1"


def best_time(fn, number=None, repeat=7):
    """Seconds per call, the best of `repeat` runs of `number` calls."""
    timer = timeit.Timer(fn)
    if QUICK:
        number, repeat = 1, 1
    elif number is None:
        number, _ = timer.autorange()
    return min(timer.repeat(repeat=repeat, number=number)) / number


def best_times(fns, repeat=15):
    """Seconds per call of each of `fns` ({name: function}), the best of
    `repeat` rounds. Each round times every function once, in turn, so that
    a change of load on a shared machine falls on all of them alike rather
    than on whichever was being timed."""
    timers = {name: timeit.Timer(fn) for name, fn in fns.items()}
    if QUICK:
        repeat = 1
        numbers = {name: 1 for name in timers}
    else:
        numbers = {name: t.autorange()[0] for name, t in timers.items()}
    best = {name: float("inf") for name in fns}
    for _ in range(repeat):
        for name, t in timers.items():
            best[name] = min(best[name], t.timeit(numbers[name]) / numbers[name])
    return best


def report(title, rows, baseline_names):
    """Prints one table: each case's time per call and its ratio to each baseline.

    rows: list of (case, {implementation: seconds}). Returns the ratios,
    {case: {baseline: ratio}}.
    """
    print(f"\n{title}")
    impls = list(rows[0][1])
    header = f"{'case':<28}" + "".join(f"{name:>16}" for name in impls)
    header += "".join(f"{'vs ' + b:>16}" for b in baseline_names)
    print(header)
    ratios = {}
    for case, times in rows:
        line = f"{case:<28}" + "".join(f"{times[i] * 1e9:>13.0f} ns" for i in impls)
        ratios[case] = {b: times[b] / times["wendrel"] for b in baseline_names}
        for b in baseline_names:
            line += f"{ratios[case][b]:>15.2f}x"
        print(line)
    return ratios


# --- instruction counts ---------------------------------------------------------------------
# Timings on a shared machine are noisy; instruction counts are not. Each count
# runs a case in two fresh interpreters under callgrind, alike but for `calls`
# more calls in one of them, so start-up, imports and warm-up cancel out.

_CHILD = """
import runpy, sys
g = runpy.run_path(sys.argv[1])
f = eval(sys.argv[2], g)
for _ in range(int(sys.argv[4])):
    f()
for _ in range(int(sys.argv[3])):
    f()
"""


def _collected(script, case, calls, warmup):
    env = dict(os.environ, PYTHONHASHSEED="0")
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
         sys.executable, "-c", _CHILD, script, case, str(calls), str(warmup)],
        env=env, capture_output=True, text=True, check=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    raise RuntimeError("callgrind printed no count:\n" + run.stderr[-2000:])


def instructions_per_call(script, case, calls=500, warmup=20):
    """Instructions per call of `case`, an expression over the globals of the
    benchmark `script` that gives a function taking no argument, after
    `warmup` calls."""
    return (_collected(script, case, calls, warmup) - _collected(script, case, 0, warmup)) / calls


def report_instructions(title, script, rows, baseline_names, calls=500, warmup=20):
    """Prints one table of instruction counts per call, with ratios.

    rows: list of (case, {implementation: expression}). Returns the ratios
    as `report` does; without valgrind the table says so and is skipped
    (no ratios). A case that takes long per call counts fewer `calls`
    after fewer `warmup` calls."""
    print(f"\n{title}")
    if QUICK:
        print("(quick run: no instruction counts)")
        return {}
    if shutil.which("valgrind") is None:
        print("(valgrind is not installed: no instruction counts)")
        return {}
    impls = list(rows[0][1])
    header = f"{'case':<28}" + "".join(f"{name:>16}" for name in impls)
    header += "".join(f"{'vs ' + b:>16}" for b in baseline_names)
    print(header)
    ratios = {}
    for case, exprs in rows:
        counts = {name: instructions_per_call(script, expr, calls, warmup)
                  for name, expr in exprs.items()}
        line = f"{case:<28}" + "".join(f"{counts[i]:>16,.0f}" for i in impls)
        ratios[case] = {b: counts[b] / counts["wendrel"] for b in baseline_names}
        for b in baseline_names:
            line += f"{ratios[case][b]:>15.2f}x"
        print(line)
    return ratios


def report_aims(aims, time_ratios, instruction_ratios):
    """Prints each aim beside the ratios measured for it, by time and by
    instruction count, and whether each meets it.

    aims: list of (case, baseline, ratio wanted); the ratio dicts are what
    `report` and `report_instructions` returned (a missing count shows as
    "-")."""
    print("\nAims (wendrel at least this many times faster)")
    print(f"{'case':<28}{'vs':>12}{'aim':>8}{'time':>10}{'':>9}{'instr.':>10}{'':>9}")
    for case, baseline, wanted in aims:
        line = f"{case:<28}{baseline:>12}{wanted:>7.1f}x"
        for ratios in (time_ratios, instruction_ratios):
            got = ratios.get(case, {}).get(baseline)
            if got is None:
                line += f"{'-':>10}{'':>9}"
            else:
                line += f"{got:>9.2f}x{'met' if got >= wanted else 'not met':>9}"
        print(line)
