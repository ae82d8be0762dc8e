"""Runs a check in a forked child with a deadline, so that an engine call that never returns (it
holds the interpreter lock, so no in-process timeout can stop it) fails its test instead of
stalling the run."""

import multiprocessing
import traceback

import pytest


def run_isolated(fn, timeout=60.0):
    """Calls fn() in a forked child; returns ("ok", result repr) or (exception type name, message)."""
    ctx = multiprocessing.get_context("fork")
    queue = ctx.Queue()

    def child():
        try:
            queue.put(("ok", repr(fn())))
        except BaseException as error:  # noqa: BLE001 - the parent judges every outcome
            queue.put((type(error).__name__, str(error) or traceback.format_exc()))

    process = ctx.Process(target=child)
    process.start()
    process.join(timeout)
    if process.is_alive():
        process.kill()
        process.join()
        pytest.fail(f"no answer within {timeout} s")
    return queue.get(timeout=10)
