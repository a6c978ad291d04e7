import gc
import os
import sys

import pytest

# The reference-leak run (scripts/test, on Debian's debug interpreter): with
# WENDREL_REFLEAK set, each test runs a few times in full (fixtures made and
# torn down) before its reported run, and the interpreter's total reference
# count and number of allocated blocks are compared between the later runs
# (the first fill caches). A count that grows in every compared run is a
# leak and fails the test.
REFLEAK_WARMUPS, REFLEAK_COMPARED = 1, 2


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "leak_refs_only: the reference-leak run compares only the reference count of this test, "
        "whose imports, interpreters or libraries it loads fill the interpreter's own caches",
    )

if os.environ.get("WENDREL_REFLEAK"):
    from _pytest.runner import runtestprotocol

    if not hasattr(sys, "gettotalrefcount"):
        raise RuntimeError("WENDREL_REFLEAK needs a debug interpreter (sys.gettotalrefcount)")

    def _counts():
        gc.collect()
        return sys.gettotalrefcount(), sys.getallocatedblocks()

    def pytest_collection_finish(session):
        # What exists before the first test is left out of every later
        # collection, which then walks only what the tests made.
        gc.collect()
        gc.freeze()

    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_protocol(item, nextitem):
        runs = REFLEAK_WARMUPS + REFLEAK_COMPARED
        # Filled in place: the bookkeeping itself makes no lasting object.
        refs, blocks = [0] * runs, [0] * runs
        before = _counts()
        for i in range(runs):
            reports = runtestprotocol(item, nextitem=None, log=False)
            # Captured output piles up on the item with every run.
            item._report_sections.clear()
            after = _counts()
            refs[i], blocks[i] = after[0] - before[0], after[1] - before[1]
            before = after
            if any(r.failed for r in reports):
                return None  # the reported run shows the failure itself
        refs, blocks = refs[REFLEAK_WARMUPS:], blocks[REFLEAK_WARMUPS:]
        if item.get_closest_marker("leak_refs_only"):
            blocks = [0]
        if all(d > 0 for d in refs) or all(d > 0 for d in blocks):
            item.refleak = f"leak: references {refs}, blocks {blocks} in the compared runs"
        return None

    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_call(item):
        leak = getattr(item, "refleak", None)
        if leak:
            raise AssertionError(leak)
