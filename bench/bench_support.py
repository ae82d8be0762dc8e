"""What the benchmarks share: the best-of timers and the core count."""

import math
import os
import time

CORES = os.cpu_count() or 1


def timed(fn, repeat=1):
    """The shortest wall-clock time of `repeat` calls of fn(), in seconds."""
    best = math.inf
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def best_of(fn, repeat=1):
    """The shortest wall-clock time of `repeat` calls of fn(), in seconds, and the last call's result."""
    best, result = math.inf, None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result
