"""The AC optimal power flow from Python: options, results, the two drivers, their errors."""

import os

import numpy as np
import pytest
from pypower.api import case14, case57

import tarvikpa as tv
from power_flow_grids import three_bus_grid
from pypower_case import circuit_from_case

PF_PART = ("Scalc", "voltage", "Sf", "St", "Losses", "Loading", "hvdc_Pf", "hvdc_Pt", "hvdc_loading")
OPF_PART = ("bus_shadow_prices", "bus_voltage_deviation", "generator_p", "generator_q", "generator_shedding",
            "generator_cost", "battery_p", "battery_q", "battery_cost", "load_p", "load_q", "load_shedding",
            "load_shedding_cost", "branch_overload", "rates", "contingency_rates", "branch_shadow_prices")


def test_options_defaults_and_properties():
    options = tv.NonlinearOpfOptions()
    assert options.tolerance == 1e-06
    assert options.max_iter == 20
    assert options.mu0 == 1.0
    assert options.control_q_mode == tv.ReactivePowerControlMode.Direct
    assert options.flow_control is True and options.voltage_control is True
    assert options.verbose == 0 and type(options.verbose) is int
    assert options.solver == tv.LpSolvers.Highs
    assert options.initialize_with_existing_solution is False

    options.max_iter = 5
    options.verbose = True
    options.solver = tv.LpSolvers.Scip
    options.control_q_mode = tv.ReactivePowerControlMode.NoControl
    assert (options.max_iter, options.verbose, options.solver) == (5, 1, tv.LpSolvers.Scip)
    assert options.control_q_mode == tv.ReactivePowerControlMode.NoControl


@pytest.mark.parametrize(
    "name, value",
    [("max_iter", -1), ("control_q_mode", 1), ("solver", 1), ("verbose", 2**31), ("cost_segments", 2.5)],
)
def test_options_refuse_wrong_types_and_keep_the_value(name, value):
    options = tv.NonlinearOpfOptions()
    before = getattr(options, name)
    with pytest.raises(TypeError):
        setattr(options, name, value)
    assert getattr(options, name) == before


def test_cost_segments_option():
    options = tv.NonlinearOpfOptions()
    assert options.cost_segments == 20 == tv.LinearOpfOptions().cost_segments
    options.cost_segments = 3
    assert options.cost_segments == 3
    for bad in (0, -4):
        with pytest.raises(ValueError, match="cost_segments must be at least 1"):
            options.cost_segments = bad
    assert options.cost_segments == 3


def test_options_bounds_are_constructor_only():
    options = tv.NonlinearOpfOptions(max_vm=0.2, max_va=1.0, max_iter=3)
    assert options.max_iter == 3
    for name in ("max_vm", "max_va"):
        with pytest.raises(AttributeError):
            getattr(options, name)


def priced(grid, unit_costs, load_cost=1000.0, overload_cost=10000.0):
    """Linear unit prices (€/MWh), shedding and overloads priced far above them."""
    for unit, cost in zip(grid.generators, unit_costs):
        unit.cost_1 = np.full(grid.time_steps, float(cost))
    for load in grid.loads:
        load.cost_1 = np.full(grid.time_steps, load_cost)
    for line in grid.ac_lines:
        line.overload_cost = np.full(grid.time_steps, overload_cost)
    return grid


def opf_grid(time_steps=1, load_profile=None):
    """The three-bus grid with its units priced (the PV unit cheaper) and wide reactive limits."""
    grid = priced(three_bus_grid(time_steps, load_profile), [30.0, 20.0])
    for unit in grid.generators:
        unit.Pmax, unit.Qmin, unit.Qmax = 200.0, -200.0, 200.0
    return grid


def two_bus_grid():
    """A slack bus feeding, over one line, a PQ bus with a 60 MVAr capacitor, no load, vm_max 1.02
    and a unit that does not control the voltage (its reactive power costs 1 €/MWh)."""
    grid = tv.HybridCircuit(name="two", time_steps=1)
    a = tv.CalculationNode(name="a", time_steps=1, nominal_voltage=110.0, slack=True)
    b = tv.CalculationNode(name="b", time_steps=1, nominal_voltage=110.0, vm_max=1.02)
    for node in (a, b):
        grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name="grid", calc_node=a, time_steps=1, Vset=1.0, Pmax=500.0,
                                   Qmin=-500.0, Qmax=500.0))
    grid.addGenerator(tv.Generator(name="unit", calc_node=b, time_steps=1, Pmax=10.0, Qmin=-50.0, Qmax=50.0,
                                   controllable_default=0))
    grid.addCapacitor(tv.Capacitor(name="cap", calc_node=b, time_steps=1, B=60.0))
    grid.addAcLine(tv.AcLine(name="line", calc_node_from=a, calc_node_to=b, time_steps=1, r=0.01, x=0.1,
                             rate=100.0))
    return priced(grid, [10.0, 1.0])


def test_unit_at_a_pq_bus_absorbs_to_hold_the_voltage_limit():
    grid = two_bus_grid()
    free = tv.runPowerFlow(grid, mute_pg_bar=True)
    assert abs(free.voltage[0, 1]) > 1.06  # the capacitor alone lifts the bus

    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    assert abs(r.voltage[0, 1]) <= 1.02 + 1e-6
    # per unit: the unit absorbs, within its limit (absorbing there also spares the line's losses)
    assert -0.5 - 1e-9 <= r.generator_q[0, 1] < -0.3
    assert r.bus_voltage_deviation[0, 1] == 0.0
    # The bus's balance holds: capacitor minus absorption is what the bus sends into the line.
    assert r.Scalc[0, 1].imag == pytest.approx(r.generator_q[0, 1] * 100.0, abs=1e-4)


def test_free_flow_slacks_show_no_overload():
    """Overloads priced at 0 on a lightly loaded grid: no flow comes near a rate, so nothing is
    reported as overloaded and the step converges."""
    grid = priced(three_bus_grid(), [30.0, 20.0], overload_cost=0.0)
    for unit in grid.generators:
        unit.Pmax, unit.Qmin, unit.Qmax = 200.0, -200.0, 200.0
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    assert np.all(np.abs(r.Sf[0].real) < r.rates[0]) and np.all(np.abs(r.St[0].real) < r.rates[0])
    np.testing.assert_array_equal(r.branch_overload[0], 0.0)


def test_an_overload_the_grid_cannot_avoid_is_named_and_not_converged():
    """A rate below what the load needs over its only line: the overload (worse end) is reported and
    the step is not converged."""
    grid = two_bus_grid()
    node = grid.calculation_nodes[1]
    grid.addLoad(tv.Load(name="load", calc_node=node, time_steps=1, P=50.0, Q=0.0))
    grid.generators[1].Pmax = 0.0
    grid.ac_lines[0].rates = np.array([20.0])
    for load in grid.loads:
        load.cost_1 = np.full(1, 1000.0)
    grid.ac_lines[0].overload_cost = np.full(1, 10.0)  # cheaper than shedding
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [False]
    worst = max(abs(r.Sf[0, 0].real), abs(r.St[0, 0].real))
    assert worst > 20.0 + 1.0
    assert r.branch_overload[0, 0] * 100.0 == pytest.approx(worst - 20.0, abs=1e-6)


def test_results_class_names_and_shapes():
    grid = opf_grid()
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert isinstance(r, tv.PowerFlowResults) and issubclass(tv.NonlinearOpfResults, tv.PowerFlowResults)
    with pytest.raises(TypeError):
        tv.NonlinearOpfResults()
    assert r.generator_names == ["slack unit", "pv unit"]
    assert r.load_names == ["load 2", "load 1"]
    assert r.battery_names == [] and r.battery_p.shape == (1, 0)
    assert r.generator_p.shape == (1, 2) and r.load_p.shape == (1, 2) and r.rates.shape == (1, 3)
    assert np.array_equal(r.load_p, r.load_shedding) and np.all(r.load_shedding == 0)
    # The rates used are reported (MW).
    assert np.array_equal(r.rates[0], [line.rates[0] for line in grid.ac_lines])
    assert np.all(r.branch_shadow_prices == 0) and np.all(r.hvdc_losses == 0)
    assert r.stats[0][0].solver == [tv.SolverType.NR] and r.stats[0][0].iterations[0] >= 1


def test_dispatch_is_the_grids_power_flow():
    r = tv.runNonlinearOpf(opf_grid(), mute_pg_bar=True)
    assert r.converged == [True] and r.error[0] < 1e-6
    p = r.generator_p[0]
    # The cheaper unit covers the load and the losses (its limit binds nowhere); the slack unit
    # stays at its Pmin.
    assert p[0] == pytest.approx(0.0, abs=1e-6)
    assert p[1] - 80.0 == pytest.approx(r.Losses[0].real.sum(), abs=1e-6)
    assert p[0] == pytest.approx(r.Scalc[0, 0].real, abs=1e-6)
    # A PV unit's reactive power is its bus's injection plus the local load (5 MVAr).
    assert r.generator_q[0, 1] * 100.0 == pytest.approx(r.Scalc[0, 1].imag + 5.0, abs=1e-6)
    assert np.allclose(r.generator_cost[0], [30.0 * p[0], 20.0 * p[1]])
    # The PV unit's bus price is the marginal cost there (per unit of power).
    assert r.bus_shadow_prices[0, 1] != 0.0


def test_cheap_slack_unit_stops_at_its_pmax():
    """The slack unit is the cheaper one: it runs at its Pmax (50 MW) and the PV unit covers the
    rest of the load (80 MW) and every loss, instead of the slack taking the losses beyond its
    limit."""
    grid = priced(three_bus_grid(), [20.0, 30.0])
    for unit in grid.generators:
        unit.Pmax, unit.Qmin, unit.Qmax = 200.0, -200.0, 200.0
    grid.generators[0].Pmax = 50.0
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    p = r.generator_p[0]
    assert p[0] == pytest.approx(50.0, abs=1e-6)
    assert p[1] - 30.0 == pytest.approx(r.Losses[0].real.sum(), abs=1e-6)
    assert r.Scalc[0, 0].real == pytest.approx(50.0, abs=1e-4)  # what the slack bus really sends out


def test_flow_limit_moves_the_dispatch():
    grid = opf_grid()
    free = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert np.abs(free.Sf[0, 1].real) > 30.0
    grid.ac_lines[1].rates = np.array([25.0])
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    assert np.abs(r.Sf[0, 1].real) == pytest.approx(25.0, abs=1e-6)
    assert r.generator_p[0, 1] < free.generator_p[0, 1] - 1.0  # the cheap unit behind the line gives way
    assert np.all(r.branch_overload == 0)


def test_battery_dispatched_by_its_price():
    grid = opf_grid()
    battery = tv.Battery(name="battery", calc_node=grid.calculation_nodes[2], time_steps=1, Pmin=-15.0, Pmax=15.0,
                         Qmin=-30.0, Qmax=30.0, controllable_default=0)
    battery.setAllCost1(10.0)  # cheaper than both units
    grid.addBattery(battery)
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True] and r.battery_names == ["battery"]
    assert r.battery_p[0, 0] == pytest.approx(15.0, abs=1e-6) and r.battery_cost[0, 0] == pytest.approx(150.0)
    assert r.generator_p[0].sum() + 15.0 - 80.0 == pytest.approx(r.Losses[0].real.sum(), abs=1e-5)
    # At its PQ bus the battery's reactive power is part of the bus balance (60 + j25 MVA load).
    assert r.Scalc[0, 2].imag == pytest.approx(r.battery_q[0, 0] * 100.0 - 25.0, abs=1e-4)


PFIX, DROOP = tv.HvdcControlMode.HvdcControlPfix, tv.HvdcControlMode.HvdcControlAngleDroop


@pytest.mark.parametrize("mode, dispatchable, P", [(PFIX, 0, 50.0), (PFIX, 1, 0.0), (DROOP, 1, 5.0)])
def test_hvdc_link_carries_power_into_the_balance(mode, dispatchable, P):
    """A 20 MW link from the slack bus to the loaded bus: held at its set point cut to the rate, free
    within its rate, or in angle droop (10 MW per degree) around its set point."""
    grid = opf_grid()
    nodes = grid.calculation_nodes
    link = tv.HvdcLine(name="link", calc_node_from=nodes[0], calc_node_to=nodes[2], time_steps=1, rate=20.0,
                       P=P, angle_droop=10.0, control_mode=mode)
    link.dispatchable = np.array([dispatchable], dtype=np.uint64)
    grid.addHvdcLine(link)
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    flow = r.hvdc_Pf[0, 0]
    assert r.hvdc_Pt[0, 0] == -flow and r.hvdc_losses[0, 0] == 0.0
    assert r.hvdc_loading[0, 0] == pytest.approx(flow / 20.0)
    if mode == DROOP:
        va = np.angle(r.voltage[0], deg=True)
        assert flow == pytest.approx(P + 10.0 * (va[0] - va[2]), abs=1e-6)
    elif dispatchable == 0:
        assert flow == 20.0
    assert abs(flow) <= 20.0 + 1e-9
    # The link takes its flow from bus 0 and delivers it to bus 2 (60 MW load there).
    assert r.Scalc[0, 2].real == pytest.approx(flow - 60.0, abs=1e-4)
    assert r.generator_p[0, 0] == pytest.approx(r.Scalc[0, 0].real + flow, abs=1e-6)


def test_single_time_equals_the_row_of_the_time_series():
    grid = opf_grid(time_steps=3, load_profile=[1.0, 0.6, 1.3])
    options = tv.NonlinearOpfOptions()
    series = tv.runNonlinearOpf(grid, options, time_indices=[], mute_pg_bar=True)
    assert series.converged == [True, True, True]
    for t in range(3):
        single = tv.runSingleTimeNonlinearOpf(tv.compileAt(grid, t), options)
        assert single.time_indices.tolist() == [0]
        for name in PF_PART + OPF_PART:
            assert np.array_equal(getattr(single, name)[0], getattr(series, name)[t]), name


def test_threaded_rows_are_bitwise_the_serial_ones(capfd):
    profile = [1.0, 0.6, 1.3, 0.8, 1.1, 0.9, 0.7]
    grid = opf_grid(time_steps=len(profile), load_profile=profile)
    serial = tv.runNonlinearOpf(grid, time_indices=[], n_threads=1)
    assert "Non linear OPF (7 steps, single thread)" in capfd.readouterr().out
    threaded = tv.runNonlinearOpf(grid, time_indices=[], n_threads=3)
    assert "Non linear OPF (7 steps @3 threads)" in capfd.readouterr().out
    for name in PF_PART + OPF_PART:
        assert np.array_equal(getattr(serial, name), getattr(threaded, name)), name
    assert serial.converged == threaded.converged == [True] * 7
    picked = tv.runNonlinearOpf(grid, time_indices=[5, 1], n_threads=2, mute_pg_bar=True)
    assert picked.time_indices.tolist() == [18000, 3600]
    assert np.array_equal(picked.voltage, serial.voltage[[5, 1]])


def test_islands_are_dispatched_each_with_its_own_balance():
    grid = opf_grid()
    c = tv.CalculationNode(name="c", time_steps=1, nominal_voltage=20.0, slack=True)
    d = tv.CalculationNode(name="d", time_steps=1, nominal_voltage=20.0)
    for node in (c, d):
        grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name="c unit", calc_node=c, time_steps=1, Vset=1.0, Pmax=100.0))
    grid.addLoad(tv.Load(name="d load", calc_node=d, time_steps=1, P=15.0, Q=3.0))
    grid.addAcLine(tv.AcLine(name="c-d", calc_node_from=c, calc_node_to=d, time_steps=1, r=0.02, x=0.08,
                             rate=100.0))
    priced(grid, [30.0, 20.0, 40.0])
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    p = r.generator_p[0]
    assert p[2] - 15.0 == pytest.approx(r.Losses[0, 3].real, abs=1e-6)  # the island's own losses
    assert p[0] + p[1] - 80.0 == pytest.approx(r.Losses[0, :3].real.sum(), abs=1e-6)


def test_quadratic_costs_are_feasible_and_reported_on_the_curve():
    case = case14()
    case["bus"][:, 11] = 1.1  # vm_max: the set points of the units at buses 6 and 8 lift their neighbours
    grid = circuit_from_case(case)
    for unit, row in zip(grid.generators, case["gencost"]):
        unit.cost_2, unit.cost_1, unit.cost_0 = (np.array([row[4]]), np.array([row[5]]), np.array([row[6]]))
        unit.Qmin, unit.Qmax = -9999.0, 9999.0
    for load in grid.loads:
        load.cost_1 = np.array([1000.0])
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    p = r.generator_p[0]
    gen = case["gen"]
    assert np.all(p >= gen[:, 9] - 1e-6) and np.all(p <= gen[:, 8] + 1e-6)
    assert p.sum() - case["bus"][:, 2].sum() == pytest.approx(r.Losses[0].real.sum(), abs=1e-6)
    pq = np.array([t == tv.BusType.PQ for t in r.bus_types[0]])
    vm = np.abs(r.voltage[0])
    assert np.all(vm[pq] <= case["bus"][pq, 11] + 1e-6) and np.all(vm[pq] >= case["bus"][pq, 12] - 1e-6)
    cost = case["gencost"]
    assert np.allclose(r.generator_cost[0], cost[:, 4] * p**2 + cost[:, 5] * p + cost[:, 6], rtol=1e-12)


def quadratic_grid():
    """The three-bus grid with rising marginal costs: slack unit 10 + 0.2 P, PV unit 12 + 0.1 P,
    both on [0, 200] MW, 80 MW of load. A unit can produce at most the load with a quarter more for
    the losses, 100 MW: its 20 segments cut [0, 102.5] MW (half a segment past it) into widths of
    5.125 MW, and one more segment runs on to 200 MW."""
    grid = opf_grid()
    for unit, (b, a) in zip(grid.generators, [(10.0, 0.1), (12.0, 0.05)]):
        unit.setAllCost1(b)
        unit.setAllCost2(a)
    return grid


def test_quadratic_costs_are_optimised_on_their_segments():
    """The segments' model lands within one segment of the optimum (400 segments), costs no more
    than it plus the model's bound (0.1 + 0.05) h^2 / 4 and prices the bus of a unit inside a
    segment at that segment's chord slope. One segment per unit (a chord over all it can produce)
    gives a different, dearer dispatch."""
    grid = quadratic_grid()
    fine = tv.NonlinearOpfOptions()
    fine.cost_segments = 400
    reference = tv.runNonlinearOpf(grid, fine, mute_pg_bar=True)
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True] and reference.converged == [True]
    p = r.generator_p[0]
    h = 5.125
    np.testing.assert_allclose(p, reference.generator_p[0], atol=h)
    true_cost = np.array([10.0, 12.0]) * p + np.array([0.1, 0.05]) * p**2
    np.testing.assert_allclose(r.generator_cost[0], true_cost, rtol=1e-12)
    assert reference.generator_cost.sum() - 1e-6 <= r.generator_cost.sum() <= (
        reference.generator_cost.sum() + 0.15 * h**2 / 4 + 1e-6)
    inside = 0
    for unit, (b, a) in enumerate([(10.0, 0.1), (12.0, 0.05)]):
        k = np.floor(p[unit] / h)
        if 1e-6 < p[unit] - h * k < h - 1e-6:  # inside segment k: its slope is the bus price
            assert abs(r.bus_shadow_prices[0, unit]) == pytest.approx(b + a * h * (2 * k + 1), abs=1e-6)
            inside += 1
    assert inside > 0

    coarse = tv.NonlinearOpfOptions()
    coarse.cost_segments = 1
    one = tv.runNonlinearOpf(grid, coarse, mute_pg_bar=True)
    assert one.converged == [True]
    assert np.abs(one.generator_p[0] - reference.generator_p[0]).max() > 15.0
    assert one.generator_cost.sum() > r.generator_cost.sum() + 10.0


def test_segments_are_spent_where_a_unit_can_run():
    """Units of Pmax 9999 MW serving 80 MW: their segments cover what they can produce (the load
    with a quarter more for the losses, half a segment past it: width 5.125 MW), not 500 MW each,
    so the dispatch stays within the model's bound (0.1 + 0.05) 5.125^2 / 4 of the optimum."""
    grid = quadratic_grid()
    for unit in grid.generators:
        unit.Pmax = 9999.0
    fine = tv.NonlinearOpfOptions()
    fine.cost_segments = 400
    reference = tv.runNonlinearOpf(grid, fine, mute_pg_bar=True)
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True] and reference.converged == [True]
    np.testing.assert_allclose(r.generator_p[0], reference.generator_p[0], atol=5.125)
    assert r.generator_cost.sum() <= reference.generator_cost.sum() + 0.15 * 5.125**2 / 4 + 1e-6


def test_reported_costs_are_the_costs_of_the_dispatch():
    """A unit in service left at 0 MW pays its cost_0; a battery pays b P + a P^2 and no constant;
    a unit out of service pays nothing."""
    grid = opf_grid()
    grid.generators[1].setAllCost1(500.0)  # dearer than shedding nothing: it stays at 0 MW
    grid.generators[1].setAllCost0(7.0)
    battery = tv.Battery(name="battery", calc_node=grid.calculation_nodes[2], time_steps=1, Pmin=-15.0, Pmax=15.0,
                         Qmin=-30.0, Qmax=30.0, controllable_default=0)
    battery.setAllCost1(10.0)
    battery.setAllCost2(0.5)  # marginal cost 10 + P meets the slack unit's 30 beyond Pmax: 15 MW
    battery.setAllCost0(3.0)
    grid.addBattery(battery)
    idle = tv.Generator(name="idle", calc_node=grid.calculation_nodes[2], time_steps=1, Pmax=50.0)
    idle.setAllCost0(11.0)
    idle.active = np.array([0], dtype=np.uint64)
    grid.addGenerator(idle)
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [True]
    assert r.generator_p[0, 1] == pytest.approx(0.0, abs=1e-6)
    p0 = r.generator_p[0, 0]
    np.testing.assert_allclose(r.generator_cost[0], [30.0 * p0, 7.0 + 500.0 * r.generator_p[0, 1], 0.0], atol=1e-9)
    assert r.battery_p[0, 0] == pytest.approx(15.0, abs=1e-6)
    assert r.battery_cost[0, 0] == pytest.approx(10.0 * 15.0 + 0.5 * 15.0**2, abs=1e-4)


def capacitive_load_grid(vm_max):
    """A slack unit at 1.0 p.u. feeding, over one line, a bus with no unit whose only load sends
    40 MVAr into the grid (P 10 MW, Q -40 MVAr), lifting the bus to about 1.037 p.u.; shedding
    is priced at 1000 per MW or MVAr."""
    grid = tv.HybridCircuit(name="capacitive", time_steps=1)
    a = tv.CalculationNode(name="a", time_steps=1, nominal_voltage=110.0, slack=True)
    b = tv.CalculationNode(name="b", time_steps=1, nominal_voltage=110.0, vm_max=vm_max)
    for node in (a, b):
        grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name="grid", calc_node=a, time_steps=1, Vset=1.0, Pmax=500.0,
                                   Qmin=-500.0, Qmax=500.0))
    grid.addLoad(tv.Load(name="load", calc_node=b, time_steps=1, P=10.0, Q=-40.0))
    grid.addAcLine(tv.AcLine(name="line", calc_node_from=a, calc_node_to=b, time_steps=1, r=0.01, x=0.1,
                             rate=100.0))
    return priced(grid, [10.0])


@pytest.mark.parametrize("vm_max, shed", [(1.02, True), (1.1, False)])
def test_shedding_keeps_the_loads_power_factor_and_is_reported_and_costed(vm_max, shed):
    """Shedding part of the load is the only way to hold vm_max 1.02 at bus b: it sheds active and
    reactive power together at the load's own power factor (10 MW to -40 MVAr), shown in
    load_shedding (MW) and load_q (p.u.), charged per MVAr as per MW in load_shedding_cost and named
    in the log. With room up to 1.1 nothing is shed, charged or logged."""
    r = tv.runNonlinearOpf(capacitive_load_grid(vm_max), mute_pg_bar=True)
    assert r.converged == [True]
    assert abs(r.voltage[0, 1]) <= vm_max + 1e-6
    shed_mw, shed_mvar = r.load_shedding[0, 0], r.load_q[0, 0] * 100.0
    assert shed_mvar == pytest.approx(-4.0 * shed_mw, abs=1e-9)
    # What the bus sends into the line is the load's 40 MVAr less the reactive part shed.
    assert r.Scalc[0, 1].imag == pytest.approx(40.0 + shed_mvar, abs=1e-4)
    assert r.Scalc[0, 1].real == pytest.approx(-10.0 + shed_mw, abs=1e-4)
    if shed:
        assert abs(r.voltage[0, 1]) == pytest.approx(1.02, abs=1e-6)
        assert -40.0 < shed_mvar < -5.0
        assert r.logger == [f"Time step 0: load load shed {shed_mw:.6g} MW and {shed_mvar:.6g} MVAr"]
    else:
        assert shed_mvar == 0.0 and shed_mw == 0.0
        assert r.logger == []
    np.testing.assert_allclose(r.load_shedding_cost[0], [1000.0 * (abs(shed_mw) + abs(shed_mvar))],
                               rtol=1e-12, atol=0.0)


def demand_grid(load_mw, load_cost):
    """One slack unit of 150 MW and one PV unit of 100 MW feeding one load of load_mw + j load_mw/4
    over two lines; the load's shedding price is load_cost (0 = the default, unpriced)."""
    grid = tv.HybridCircuit(name="demand", time_steps=1)
    nodes = [tv.CalculationNode(name=f"bus {i}", time_steps=1, nominal_voltage=110.0, slack=(i == 0), vm_min=0.5)
             for i in range(3)]
    for node in nodes:
        grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name="slack unit", calc_node=nodes[0], time_steps=1, Vset=1.02, Pmax=150.0,
                                   Qmin=-300.0, Qmax=300.0))
    grid.addGenerator(tv.Generator(name="pv unit", calc_node=nodes[1], time_steps=1, Vset=1.02, Pmax=100.0,
                                   Qmin=-300.0, Qmax=300.0))
    grid.addLoad(tv.Load(name="big load", calc_node=nodes[2], time_steps=1, P=load_mw, Q=load_mw / 4))
    for i, (f, t) in enumerate([(0, 2), (1, 2)]):
        grid.addAcLine(tv.AcLine(name=f"line {i}", calc_node_from=nodes[f], calc_node_to=nodes[t], time_steps=1,
                                 r=0.002, x=0.01, rate=1000.0))
    return priced(grid, [20.0, 30.0], load_cost=load_cost)


def test_a_load_without_a_shedding_price_is_never_shed():
    """Unpriced loads that the units can serve are served in full (shedding them is not free)."""
    r = tv.runNonlinearOpf(demand_grid(120.0, 0.0), mute_pg_bar=True)
    assert r.converged == [True]
    np.testing.assert_array_equal(r.load_shedding[0], 0.0)
    np.testing.assert_array_equal(r.load_q[0], 0.0)
    assert r.generator_p[0].sum() > 120.0  # the load and the losses
    assert r.logger == []


def test_demand_the_units_cannot_serve():
    """400 MW on 250 MW of units. Unpriced: nothing is shed, the step is not converged and its log
    names the imbalance and its bus. Priced: 150 MW and more is shed with its reactive part at the
    load's power factor, the step converges and the log names the load's MW and MVAr."""
    r = tv.runNonlinearOpf(demand_grid(400.0, 0.0), mute_pg_bar=True)
    assert r.converged == [False]
    np.testing.assert_array_equal(r.load_shedding[0], 0.0)
    assert any(line.startswith("Time step 0: not converged: largest imbalance") and "at bus" in line
               for line in r.logger), r.logger

    r = tv.runNonlinearOpf(demand_grid(400.0, 1000.0), mute_pg_bar=True)
    assert r.converged == [True]
    shed_mw, shed_mvar = r.load_shedding[0, 0], r.load_q[0, 0] * 100.0
    assert 150.0 < shed_mw < 170.0
    assert shed_mvar == pytest.approx(shed_mw / 4, rel=1e-9)
    np.testing.assert_allclose(r.generator_p[0], [150.0, 100.0], atol=1e-4)
    assert r.logger == [f"Time step 0: load big load shed {shed_mw:.6g} MW and {shed_mvar:.6g} MVAr"]


def test_a_step_stopped_by_its_iteration_limit_says_so():
    options = tv.NonlinearOpfOptions(max_iter=2)
    r = tv.runNonlinearOpf(circuit_from_case(case14()), options, mute_pg_bar=True)
    assert r.converged == [False]
    assert any("not converged: stopped at the iteration limit (max_iter 2)" in line for line in r.logger), r.logger


@pytest.mark.parametrize("name", ["tolerance", "mu0", "max_vm", "max_va"])
@pytest.mark.parametrize("value", [float("nan"), 0.0, -1.0, float("inf")])
def test_options_outside_their_range_are_refused_by_name(name, value):
    with pytest.raises(ValueError, match=f"^{name} must be a finite number above 0, not "):
        tv.NonlinearOpfOptions(**{name: value})
    if name in ("tolerance", "mu0"):
        options = tv.NonlinearOpfOptions()
        before = getattr(options, name)
        with pytest.raises(ValueError, match=f"^{name} must be a finite number above 0"):
            setattr(options, name, value)
        assert getattr(options, name) == before


def test_a_voltage_limit_that_cannot_be_held_is_reported():
    case = case14()  # vm_max 1.06 everywhere, 1.09 set at the PV bus 8 next to the PQ bus 7
    grid = circuit_from_case(case)
    priced(grid, [20.0, 25.0, 40.0, 45.0, 50.0])
    r = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert r.converged == [False]  # a limit is not held
    over = np.abs(r.voltage[0]) - 1.06
    # The PQ bus 7 is held at its limit; the PV bus 8 stays at its set point, above it.
    assert over[6] <= 1e-6 and over[7] == pytest.approx(0.03)
    # The correction that would bring each magnitude within its limit, zero where it holds.
    np.testing.assert_allclose(r.bus_voltage_deviation[0], np.where(over > 1e-6, -over, 0.0), atol=1e-12)
    assert any(line.startswith("Time step 0: not converged: bus 8 at 1.09 p.u., outside [0.94, 1.06]")
               for line in r.logger), r.logger


def test_voltage_set_points_as_decisions_move_within_the_bus_limits():
    """The same case with optimize_voltage_set_points: bus 8's set point of 1.09 comes within its
    limit of 1.06, every held magnitude stays within its bus's limits, the units' Q within theirs,
    and the step converges."""
    case = case14()
    grid = circuit_from_case(case)
    priced(grid, [20.0, 25.0, 40.0, 45.0, 50.0])
    options = tv.NonlinearOpfOptions(max_iter=30)  # moving set points take more programs
    assert options.optimize_voltage_set_points is False
    options.optimize_voltage_set_points = True
    r = tv.runNonlinearOpf(grid, options, mute_pg_bar=True)
    assert r.converged == [True], r.logger
    vm = np.abs(r.voltage[0])
    assert np.all(vm <= case["bus"][:, 11] + 1e-6) and np.all(vm >= case["bus"][:, 12] - 1e-6)
    Q = r.generator_q[0] * case["baseMVA"]
    assert np.all(Q <= case["gen"][:, 3] + 1e-4) and np.all(Q >= case["gen"][:, 4] - 1e-4)
    # The moved set points are what the voltages report: bus 8 no longer at 1.09.
    assert vm[7] <= 1.06 + 1e-6


def test_no_file_is_written(tmp_path, monkeypatch, capfd):
    monkeypatch.chdir(tmp_path)
    big = circuit_from_case(case57())  # the iteration reports of large grids go to the console too
    tv.runNonlinearOpf(big, tv.NonlinearOpfOptions(verbose=2, max_iter=3), mute_pg_bar=True)
    tv.runNonlinearOpf(opf_grid(), tv.NonlinearOpfOptions(verbose=3), mute_pg_bar=True)
    out = capfd.readouterr().out
    assert ">Iteration: 1" in out and "Total generation cost" in out
    assert os.listdir(tmp_path) == []


def test_start_voltages():
    grid = opf_grid()
    solved = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    V = solved.voltage[0]
    ignored = tv.runNonlinearOpf(grid, V0=V * 0.5, mute_pg_bar=True)  # only checked for its length
    assert np.array_equal(ignored.voltage, solved.voltage)
    options = tv.NonlinearOpfOptions(initialize_with_existing_solution=True)
    warm = tv.runNonlinearOpf(grid, options, V0=V, mute_pg_bar=True)
    assert warm.converged == [True]
    assert np.allclose(warm.voltage, V, atol=1e-6)
    single = tv.runSingleTimeNonlinearOpf(tv.compileAt(grid, 0), options, V)
    assert np.array_equal(single.voltage, warm.voltage)


@pytest.mark.parametrize("call", ["series", "single"])
def test_errors_come_before_any_work(call, capfd):
    grid = opf_grid(time_steps=2)
    nc = tv.compileAt(grid, 0)
    run = ((lambda o, V0=None: tv.runNonlinearOpf(grid, o, [0], V0=V0)) if call == "series"
           else (lambda o, V0=None: tv.runSingleTimeNonlinearOpf(nc, o, V0)))
    for max_iter in (0, 1):
        with pytest.raises(ValueError, match=f"^max_iter must be at least 2, not {max_iter}$"):
            run(tv.NonlinearOpfOptions(max_iter=max_iter))
    with pytest.raises(RuntimeError, match="V0 size must match the number of calculation nodes"):
        run(tv.NonlinearOpfOptions(), np.ones(2, dtype=complex))
    for V0, entry in (([1.0, np.nan, 1.0], r"1 is \(nan,0\)"), ([1.0, 1.0, complex(1.0, np.inf)], r"2 is \(1,inf\)")):
        with pytest.raises(ValueError, match=f"^V0 must hold finite voltages: entry {entry}$"):
            run(tv.NonlinearOpfOptions(), np.array(V0, dtype=complex))
    if call == "series":
        with pytest.raises(IndexError) as opf_error:
            tv.runNonlinearOpf(grid, time_indices=[0, 2])
        with pytest.raises(IndexError) as pf_error:
            tv.runPowerFlow(grid, time_indices=[0, 2])
        assert str(opf_error.value) == str(pf_error.value)
    assert "Non linear OPF" not in capfd.readouterr().out


@pytest.mark.parametrize("voltage_control", [True, False])
def test_a_bus_out_of_service_takes_its_devices_with_it(voltage_control):
    grid = opf_grid()
    off = tv.CalculationNode(name="off", time_steps=1, nominal_voltage=110.0, active_default=0)
    grid.addCalculationNode(off)
    grid.addLoad(tv.Load(name="off load", calc_node=off, time_steps=1, P=5.0, Q=1.0))
    grid.addAcLine(tv.AcLine(name="off line", calc_node_from=grid.calculation_nodes[2], calc_node_to=off,
                             time_steps=1, r=0.01, x=0.05, rate=100.0))
    options = tv.NonlinearOpfOptions(voltage_control=voltage_control)
    reference = tv.runNonlinearOpf(opf_grid(), options, mute_pg_bar=True)
    for r in (tv.runNonlinearOpf(grid, options, mute_pg_bar=True),
              tv.runSingleTimeNonlinearOpf(tv.compileAt(grid, 0), options)):
        assert r.converged == [True]
        assert np.allclose(r.generator_p, reference.generator_p, atol=1e-6)
        assert np.allclose(r.voltage[0, :3], reference.voltage[0], atol=1e-8) and r.voltage[0, 3] == 0
        assert np.all(r.load_shedding == 0) and r.Sf[0, 3] == 0


def test_steps_and_circuits_without_active_buses():
    grid = opf_grid(time_steps=2)
    for node in grid.calculation_nodes:
        node.setActiveAt(1, 0)
    r = tv.runNonlinearOpf(grid, time_indices=[0, 1], mute_pg_bar=True)
    assert r.converged == [True, True] and np.all(r.voltage[1] == 0) and np.all(r.generator_p[1] == 0)

    nc = tv.compileAt(grid, 1)
    empty = tv.runSingleTimeNonlinearOpf(nc, tv.NonlinearOpfOptions())
    assert empty.voltage.shape == (0, 0) and empty.generator_p.shape == (0, 0) and empty.load_names == []
    assert nc.logger[-1] == "runSingleTimeNonlinearOpf(): NO ISLANDS !"


def test_iteration_limit_counts_the_steps_made(capfd):
    grid = opf_grid()
    one = tv.runNonlinearOpf(grid, tv.NonlinearOpfOptions(max_iter=2, verbose=1), mute_pg_bar=True)
    out = capfd.readouterr().out
    assert out.count(">Iteration:") == 1 and "(OPF)" in out
    # One step lands on a power flow of its dispatch but cannot show that it is the optimum.
    assert one.stats[0][0].iterations == [1] and one.converged == [False]
    full = tv.runNonlinearOpf(grid, mute_pg_bar=True)
    assert 1 < full.stats[0][0].iterations[0] < 19 and full.converged == [True]


def test_zero_time_steps_give_zero_rows():
    r = tv.runNonlinearOpf(opf_grid(time_steps=0), time_indices=[], mute_pg_bar=True)
    assert r.voltage.shape == (0, 3) and r.generator_p.shape == (0, 2) and r.elapsed >= 0.0
