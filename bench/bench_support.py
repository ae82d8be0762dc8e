"""What the benchmarks share: the best-of timer and the core count."""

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
