"""Helpers shared by the benchmarks: timing by best-of-N and ratio tables."""
import timeit


def best_time(fn, number=None, repeat=7):
    """Seconds per call, the best of `repeat` runs of `number` calls."""
    timer = timeit.Timer(fn)
    if number is None:
        number, _ = timer.autorange()
    return min(timer.repeat(repeat=repeat, number=number)) / number


def report(title, rows, baseline_names):
    """Prints one table: each case's time per call and its ratio to each baseline.

    rows: list of (case, {implementation: seconds}).
    """
    print(f"\n{title}")
    impls = list(rows[0][1])
    header = f"{'case':<28}" + "".join(f"{name:>16}" for name in impls)
    header += "".join(f"{'vs ' + b:>16}" for b in baseline_names)
    print(header)
    for case, times in rows:
        line = f"{case:<28}" + "".join(f"{times[i] * 1e9:>13.0f} ns" for i in impls)
        for b in baseline_names:
            line += f"{times[b] / times['wendrel']:>15.2f}x"
        print(line)
