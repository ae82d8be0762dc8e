"""Every iterative solver, chosen alone through runPowerFlow, reaches the Newton-Raphson solution."""
import numpy as np
import pytest

import tarvikpa as tv


def solve(grid, solver):
    # HELM's max_iter is the order of its series: 40 terms reach 1e-6 on this grid
    options = tv.PowerFlowOptions(solver_type=solver, retry_with_other_methods=False,
                                  max_iter=40 if solver == tv.HELM else 15)
    return tv.runPowerFlow(grid, options, [0], 1, True)


@pytest.mark.parametrize("solver", [tv.IWAMOTO, tv.LM, tv.FD, tv.HELM])
def test_solver_alone_agrees_with_newton_raphson(ieee14, solver):
    grid = ieee14.build_ieee14()
    reference = solve(grid, tv.NR)
    results = solve(grid, solver)
    assert results.converged[0]
    np.testing.assert_allclose(np.abs(results.voltage), np.abs(reference.voltage), atol=1e-6)
    np.testing.assert_allclose(np.angle(results.voltage), np.angle(reference.voltage), atol=1e-6)
