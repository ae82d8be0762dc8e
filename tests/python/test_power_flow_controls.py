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


def two_area_acdc_grid(mode, other_mode, vac_set=1.02):
    """Two AC areas joined by lines and by a DC link: converter A (DC bus 4 to AC bus 2) in `mode`,
    converter B (DC bus 5 to AC bus 3) in `other_mode`; the slack at bus 0 holds 1.0 p.u."""
    grid = tv.HybridCircuit(name="two areas", time_steps=1, Sbase=100.0)
    nodes = [tv.CalculationNode(name=f"bus {i}", time_steps=1, nominal_voltage=220.0, dc=(i >= 4),
                                slack=(i == 0)) for i in range(6)]
    for node in nodes:
        grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name="G", calc_node=nodes[0], time_steps=1, P=0.0, Vset=1.0))
    for bus, p, q in [(1, 40, 10), (2, 30, 15), (3, 20, 5), (4, 10, 0), (5, 15, 0)]:
        grid.addLoad(tv.Load(name=f"load {bus}", calc_node=nodes[bus], time_steps=1, P=p, Q=q))
    for n, (f, t, r, x, b) in enumerate([(0, 1, .01, .1, .02), (1, 2, .02, .08, .02), (0, 2, .005, .1, 0),
                                         (1, 3, .005, .12, 0), (2, 3, .01, .1, .01)]):
        grid.addAcLine(tv.AcLine(name=f"line {n}", calc_node_from=nodes[f], calc_node_to=nodes[t],
                                 time_steps=1, r=r, x=x, b=b))
    grid.addDcLine(tv.DcLine(name="DC", calc_node_from=nodes[4], calc_node_to=nodes[5], time_steps=1, r=0.02))
    for name, dc, ac, m in [("A", 4, 2, mode), ("B", 5, 3, other_mode)]:
        grid.addAcDcConverter(tv.AcDcConverter(
            name=name, calc_node_from=nodes[dc], calc_node_to=nodes[ac], time_steps=1, r=0.002, x=0.05,
            Pdc_set=-10.0, Vac_set=vac_set, Vdc_set=1.0, control_mode=m))
    return grid


@pytest.mark.parametrize("mode,other_mode,without_control", [
    (tv.ConverterVac, tv.ConverterVdc, tv.ConverterVdc),
    (tv.ConverterVdcVac, tv.Fixed, tv.ConverterVdcQac),
])
def test_converter_holds_its_ac_bus_at_the_voltage_set_point(mode, other_mode, without_control):
    results = run(two_area_acdc_grid(mode, other_mode), tv.NR)
    assert results.converged[0]
    assert abs(results.voltage[0, 2]) == pytest.approx(1.02, abs=1e-6)
    # the set point reaches the numeric circuit beside the DC-side one
    nc = tv.compile(two_area_acdc_grid(mode, other_mode), 0)[0]
    converters = [k for k, t in enumerate(nc.branch_data.device_types) if t == tv.DeviceTypeAcDcConverter]
    assert nc.branch_data.Vmtset[converters].tolist() == [1.02, 1.02]
    # without the AC voltage control the bus settles elsewhere
    free = run(two_area_acdc_grid(without_control, other_mode), tv.NR)
    assert free.converged[0]
    assert abs(abs(free.voltage[0, 2]) - 1.02) > 1e-3
