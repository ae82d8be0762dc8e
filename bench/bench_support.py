"""What the benchmarks share: the best-of timers and the core count."""

import gc
import math
import os
import time

CORES = os.cpu_count() or 1


def timed(fn, repeat=1):
    """The shortest wall-clock time of `repeat` calls of fn(), in seconds."""
    return best_of(fn, repeat)[0]


def best_of(fn, repeat=1):
    """The shortest wall-clock time of `repeat` calls of fn(), in seconds, and the last call's result.
    As timeit does, Python's garbage collector does not run during a call: garbage left by whatever
    ran before is collected first instead of in the middle of the call timed."""
    best, result = math.inf, None
    for _ in range(repeat):
        result = None
        gc.collect()
        gc.disable()
        try:
            start = time.perf_counter()
            result = fn()
            best = min(best, time.perf_counter() - start)
        finally:
            gc.enable()
    return best, result
