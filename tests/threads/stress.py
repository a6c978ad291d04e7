"""The shared harness of the thread-stress tests.

`hammer(work)` runs `work(k)` on THREADS threads at once, k = 0 .. THREADS-1,
all released by one barrier so that they really overlap, and returns their
results in order of k. An exception in any thread is re-raised in the
caller after every thread has finished. A test shares one object between
the workers, lets each run a bounded number of mixed operations, and checks
what it gets back against what those operations allow: a serial model of
the thread's own part of the state, counts that add up, reprs that parse.

`rounds(count, setup, work, finish)` is the same for objects that go
through phases: `setup(r)` runs alone, then every worker runs `work(r, k)`
at once, then `finish(r, results)` runs alone, `count` times over, with the
threads kept alive across rounds.
"""
import threading

THREADS = 8


def hammer(work, threads=THREADS):
    return rounds(1, None, lambda r, k: work(k), None, threads)[0]


def rounds(count, setup, work, finish, threads=THREADS):
    start = threading.Barrier(threads + 1)
    done = threading.Barrier(threads + 1)
    results = [[None] * threads for _ in range(count)]
    errors = []

    def worker(k):
        try:
            for r in range(count):
                start.wait()
                try:
                    results[r][k] = work(r, k)
                except BaseException as e:  # re-raised by the caller
                    errors.append(e)
                done.wait()
        except threading.BrokenBarrierError:  # the caller gave up on a failed round
            return

    pool = [threading.Thread(target=worker, args=(k,)) for k in range(threads)]
    for t in pool:
        t.start()
    finished = []
    try:
        for r in range(count):
            if setup is not None:
                setup(r)
            start.wait()
            done.wait()
            if errors:
                raise errors[0]
            finished.append(results[r] if finish is None else finish(r, results[r]))
    finally:
        # A failed round (in setup, a worker or finish) releases the workers.
        if len(finished) < count:
            start.abort()
            done.abort()
        for t in pool:
            t.join()
    return finished
