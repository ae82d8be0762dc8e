"""Power flow of grids with controlled branches through runPowerFlow."""
import numpy as np
import pytest

import tarvikpa as tv


def phase_shifter_grid(pfset_mw):
    """A load fed from the slack over a line and a phase shifter that holds its active flow."""
    grid = tv.HybridCircuit(name="phase shifter", time_steps=1, Sbase=100.0)
    a = tv.CalculationNode(name="A", time_steps=1, nominal_voltage=132.0, slack=True)
    b = tv.CalculationNode(name="B", time_steps=1, nominal_voltage=132.0)
    grid.addCalculationNode(a)
    grid.addCalculationNode(b)
    grid.addAcLine(tv.AcLine(name="L", calc_node_from=a, calc_node_to=b, time_steps=1,
                             r=0.01, x=0.1, b=0.02))
    shifter = tv.Transformer2WPhaseShifter(
        name="PS", calc_node_from=a, calc_node_to=b, time_steps=1, Vhigh=132.0, Vlow=132.0,
        r=0.005, x=0.1, g=0.0, b=0.0, phase=0.0, phase_min=-0.5, phase_max=0.5)
    shifter.setControlModeAt(0, tv.BranchPf)
    shifter.Pfset = np.array([pfset_mw])
    grid.addTransformersPhaseShifter(shifter)
    grid.addGenerator(tv.Generator(name="G", calc_node=a, time_steps=1, P=0.0, Vset=1.0))
    grid.addLoad(tv.Load(name="D", calc_node=b, time_steps=1, P=100.0, Q=30.0))
    return grid


def run(grid, solver):
    options = tv.PowerFlowOptions(solver_type=solver, retry_with_other_methods=False)
    return tv.runPowerFlow(grid, options, [0], 1, True)


def test_newton_raphson_holds_the_phase_shifter_flow_and_reports_the_solved_angle():
    results = run(phase_shifter_grid(70.0), tv.NR)
    assert results.converged[0]
    assert results.Sf[0, 1].real == pytest.approx(70.0, abs=1e-4)  # 1e-6 p.u. on 100 MVA
    assert results.tap_angle[0, 1] < -0.01
    # the rest of the load goes over the line
    assert results.Sf[0, 0].real + results.Sf[0, 1].real > 100.0
    assert not any("controls ignored" in line for line in results.logger)


def test_a_method_without_controls_says_it_ignored_them():
    results = run(phase_shifter_grid(70.0), tv.IWAMOTO)
    assert results.converged[0]
    assert results.tap_angle[0, 1] == 0.0
    assert any("controls ignored" in line for line in results.logger)
