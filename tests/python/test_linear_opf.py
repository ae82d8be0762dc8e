"""The linear optimal power flow: the options and results classes (defaults, views and copies,
refused enum values, sizes, copies on every read, per-row flags) and runLinearOpf on hand-built
cases whose optimum is known: unit commitment, a battery over two steps, a post-contingency limit,
an infeasible unit, time groups on threads and the time-index rules."""
import re

import numpy as np
import pytest

import tarvikpa as tv

SHED_COST = 1000.0  # EUR/MWh: dearer than any unit, so load is shed only when nothing else serves


def one_bus(steps=1, load=50.0):
    c = tv.HybridCircuit(name="one bus", time_steps=steps)
    bus = tv.CalculationNode(name="bus", time_steps=steps, slack=True)
    c.addCalculationNode(bus)
    demand = tv.Load(name="load", calc_node=bus, time_steps=steps, P=load)
    demand.setAllCost1(SHED_COST)
    c.addLoad(demand)
    return c, bus


def three_bus_loop(steps=1, load=150.0, reverse=False):
    """Cheap unit (10 EUR/MWh) at bus 1, dear unit (50) and the load at bus 3, three equal lines
    (the third drawn from bus 3 to bus 1 when reverse); line 1-2 has a contingency rate of 80 MW and
    a group opens line 1-3."""
    c = tv.HybridCircuit(name="loop", time_steps=steps)
    buses = [tv.CalculationNode(name=f"bus {i + 1}", time_steps=steps, slack=(i == 0)) for i in range(3)]
    for bus in buses:
        c.addCalculationNode(bus)
    c.addGenerator(tv.Generator(name="cheap", calc_node=buses[0], time_steps=steps, cost_b=10.0))
    c.addGenerator(tv.Generator(name="dear", calc_node=buses[2], time_steps=steps, cost_b=50.0))
    demand = tv.Load(name="load", calc_node=buses[2], time_steps=steps, P=load)
    demand.setAllCost1(SHED_COST)
    c.addLoad(demand)
    lines = []
    for f, t in [(0, 1), (1, 2), (2, 0) if reverse else (0, 2)]:
        line = tv.AcLine(name=f"line {f + 1}-{t + 1}", calc_node_from=buses[f], calc_node_to=buses[t],
                         time_steps=steps, r=0.01, x=0.1)
        line.setAllOverloadCost(1e4)
        c.addAcLine(line)
        lines.append(line)
    lines[0].setAllContingencyrates(80.0)
    group = tv.ContingenciesGroup("", "", "line 1-3 out", steps, "")
    c.addContingenciesGroup(group)
    c.addContingency(tv.Contingency("", "", "open 1-3", steps, lines[2].uuid, "active", 0.0, group))
    return c, demand


def lp_options(**switches):
    options = tv.LinearOpfOptions(unit_commitment=False)
    for name, value in switches.items():
        setattr(options, name, value)
    return options


def run(circuit, options, **kwargs):
    return tv.runLinearOpf(circuit, options, mute_pg_bar=True, **kwargs)


def test_options_defaults_views_and_copies():
    o = tv.LinearOpfOptions()
    assert (o.solver, o.grouping) == (tv.LpSolvers.Highs, tv.TimeGrouping.NoGrouping)
    assert o.unit_commitment and o.compute_flows and o.check_with_power_flow
    assert not (o.add_contingencies or o.skip_generation_limits or o.maximize_area_exchange
                or o.use_ramp_constraints)
    assert o.lodf_threshold == 0.01 and o.areas_from == [] and o.areas_to == []

    o.pf_options.use_contingency_ratings = True
    assert o.pf_options.use_contingency_ratings
    mine = tv.PowerFlowOptions()
    o.pf_options = mine
    assert not o.pf_options.use_contingency_ratings
    mine.use_contingency_ratings = True
    assert not o.pf_options.use_contingency_ratings

    areas = [tv.Area("", "", "north", 1), tv.Area("", "", "south", 1)]
    o.areas_from = areas
    assert o.areas_from[0] is areas[0] and len(o.areas_from) == 2
    with pytest.raises(TypeError):
        o.areas_to = "north"
    with pytest.raises(TypeError):
        o.areas_to = [areas[0], None]
    assert o.areas_to == []

    given = tv.LinearOpfOptions(tv.LpSolvers.Scip, tv.TimeGrouping.Daily, False, False, False)
    assert (given.solver, given.grouping, given.unit_commitment, given.compute_flows,
            given.check_with_power_flow) == (tv.LpSolvers.Scip, tv.TimeGrouping.Daily, False, False, False)


@pytest.mark.parametrize("kind, name", [(tv.LpSolvers, "solver"), (tv.TimeGrouping, "grouping")])
def test_options_refuse_values_outside_their_enums(kind, name):
    with pytest.raises(ValueError):
        tv.LinearOpfOptions(**{name: kind(9)})
    o = tv.LinearOpfOptions()
    before = getattr(o, name)
    with pytest.raises(ValueError):
        setattr(o, name, kind(-1))
    assert getattr(o, name) == before
    with pytest.raises(TypeError):
        setattr(o, name, 1)


def test_results_sized_by_their_counts_and_read_as_copies():
    r = tv.LinearOpfResults(2, 3, 4, 5, 6, 7, 8)
    shapes = {"generator_power": (2, 5), "generator_cost": (2, 5), "battery_energy": (2, 7),
              "load_shedding": (2, 6), "voltage_module": (2, 3), "voltage_angle": (2, 3),
              "nodal_shadow_prices": (2, 3), "branch_flows": (2, 4), "branch_shadow_prices": (2, 4),
              "hvdc_loading": (2, 8)}
    for name, shape in shapes.items():
        assert getattr(r, name).shape == shape, name
    assert np.all(r.voltage_module == 1.0) and np.all(r.voltage_angle == 0.0)
    assert r.optimal.dtype == np.bool_ and r.optimal.shape == (2,) and not r.optimal.any()
    assert r.relaxed.shape == (2,) and r.log == []

    first = r.generator_power
    with pytest.raises(ValueError, match="read-only"):
        first[:] = 7.0
    assert np.all(r.generator_power == 0.0) and np.shares_memory(first, r.generator_power)

    empty = tv.LinearOpfResults(0, 0, 0, 0, 0, 0, 0)
    assert empty.branch_flows.shape == (0, 0)
    with pytest.raises(TypeError):
        tv.LinearOpfResults(-1, 0, 0, 0, 0, 0, 0)


def test_unit_commitment_starts_the_unit_whose_fixed_cost_pays():
    c, bus = one_bus()
    c.addGenerator(tv.Generator(name="A", calc_node=bus, cost_b=30.0))
    c.addGenerator(tv.Generator(name="B", calc_node=bus, cost_b=10.0, cost_c=300.0, cost_a=0.1, Pmin=10.0))
    r = run(c, tv.LinearOpfOptions())
    np.testing.assert_allclose(r.generator_power, [[0.0, 50.0]], atol=1e-9)
    # 300 + 10 * 50 + 0.1 * 50^2: every term priced at the MW value; nothing for the idle unit.
    np.testing.assert_allclose(r.generator_cost, [[0.0, 1050.0]], atol=1e-9)
    assert r.generator_active[0, 1] == 1.0
    assert r.optimal.all() and not r.relaxed.any()
    # A problem with integer variables has no duals: its prices are unknown, not zero.
    assert np.isnan(r.nodal_shadow_prices).all()

    r = run(c, lp_options())
    np.testing.assert_allclose(r.generator_power, [[0.0, 50.0]], atol=1e-9)
    # B's cost model: 20 segments of 2.05 MW from 10 MW to half a segment past the 50 MW it can
    # reach; the price is the chord slope of the segment in use, [48.95, 51]: 10 + 0.1 (48.95 + 51).
    np.testing.assert_allclose(r.nodal_shadow_prices, [[19.995]], atol=1e-9)
    assert not r.generator_active.any() and np.all(r.voltage_module == 1.0)

    # Both units count as on before the first step: keeping B needs no start-up, and A, whose
    # fixed cost now buys nothing, is shut down.
    c.generators[0].setAllCost0(5.0)
    r = run(c, tv.LinearOpfOptions())
    assert r.generator_active.tolist() == [[0.0, 1.0]]
    assert r.generator_shutting_down.tolist() == [[1.0, 0.0]]
    assert not r.generator_starting_up.any()


def test_battery_stores_for_the_dear_hour_through_its_efficiency():
    c, bus = one_bus(steps=2)
    unit = tv.Generator(name="G", calc_node=bus, time_steps=2)
    unit.cost_1 = np.array([10.0, 100.0])
    c.addGenerator(unit)
    battery = tv.Battery(name="battery", calc_node=bus, time_steps=2, Pmin=-20.0, Pmax=20.0, nominal_energy=30.0)
    battery.discharge_efficiency = 0.8
    c.addBattery(battery)
    r = run(c, lp_options(), time_indices=[])
    # 30 MWh at the start: 20 MW in the dear hour take 25 MWh, the other 5 MWh give 4 MW first.
    np.testing.assert_allclose(r.battery_power[:, 0], [4.0, 20.0], atol=1e-7)
    np.testing.assert_allclose(r.battery_energy[:, 0], [25.0, 0.0], atol=1e-7)
    np.testing.assert_allclose(r.generator_power[:, 0], [46.0, 30.0], atol=1e-7)
    np.testing.assert_allclose(r.nodal_shadow_prices[:, 0], [10.0, 100.0], atol=1e-7)


def test_battery_charges_through_its_charge_efficiency():
    c, bus = one_bus(steps=3)
    unit = tv.Generator(name="G", calc_node=bus, time_steps=3, Pmax=80.0)
    unit.cost_1 = np.array([100.0, 10.0, 100.0])
    c.addGenerator(unit)
    battery = tv.Battery(name="battery", calc_node=bus, time_steps=3, Pmin=-20.0, Pmax=20.0, nominal_energy=30.0,
                         soc_max=0.5)
    battery.charge_efficiency = 0.9
    battery.discharge_efficiency = 1.0
    c.addBattery(battery)
    r = run(c, lp_options(), time_indices=[])
    # Full (15 MWh) at the start, empty after the dear hour, refilled in the cheap one: 15 MWh
    # stored take 15 / 0.9 MW from the grid.
    np.testing.assert_allclose(r.battery_power[:, 0], [15.0, -15.0 / 0.9, 15.0], atol=1e-7)
    np.testing.assert_allclose(r.battery_energy[:, 0], [0.0, 15.0, 0.0], atol=1e-7)
    np.testing.assert_allclose(r.generator_power[:, 0], [35.0, 50.0 + 15.0 / 0.9, 35.0], atol=1e-7)


def test_post_contingency_rate_holds_the_cheap_unit():
    c, _ = three_bus_loop()
    r = run(c, lp_options())
    np.testing.assert_allclose(r.generator_power, [[150.0, 0.0]], atol=1e-7)
    np.testing.assert_allclose(r.branch_flows, [[50.0, 50.0, 100.0]], atol=1e-7)

    r = run(c, lp_options(add_contingencies=True))
    # With line 1-3 open, everything the cheap unit makes flows over line 1-2 (80 MW at most).
    np.testing.assert_allclose(r.generator_power, [[80.0, 70.0]], atol=1e-7)
    np.testing.assert_allclose(r.branch_flows[0, 2], 2 * r.branch_flows[0, 0], atol=1e-7)
    np.testing.assert_allclose(r.branch_overloads, 0.0, atol=1e-9)
    assert r.optimal.all() and not r.relaxed.any() and r.log == []


def test_unit_above_the_load_is_reported_relaxed():
    c, bus = one_bus()
    c.addGenerator(tv.Generator(name="G", calc_node=bus, Pmin=80.0, cost_b=10.0))
    r = run(c, lp_options())
    assert r.relaxed.tolist() == [True]
    assert np.isnan(r.nodal_shadow_prices).all()
    assert any("relaxed" in line for line in r.log)


def hourly_grid(steps, coupled):
    """A three-bus loop over `steps` hours with a daily load shape, a ramp-limited unit and, when
    coupled, a battery, so steps of one day depend on each other."""
    c, demand = three_bus_loop(steps=steps, load=100.0)
    hours = np.arange(steps)
    demand.P = 100.0 + 40.0 * np.sin(2 * np.pi * hours / 24.0)
    c.generators[1].cost_1 = 50.0 + 5.0 * np.cos(2 * np.pi * hours / 24.0)
    if coupled:
        battery = tv.Battery(name="store", calc_node=c.calculation_nodes[2], time_steps=steps, Pmin=-15.0,
                             Pmax=15.0, nominal_energy=60.0)
        c.addBattery(battery)
    return c


@pytest.mark.parametrize("coupled", [True, False])
def test_time_groups_on_threads_give_the_serial_results_bit_for_bit(coupled):
    c = hourly_grid(48, coupled)
    options = lp_options(grouping=tv.TimeGrouping.Daily, add_contingencies=True)
    runs = [run(c, options, time_indices=[], n_threads=n) for n in (1, 0, 3)]
    names = ["generator_power", "battery_power", "battery_energy", "branch_flows", "voltage_angle",
             "nodal_shadow_prices", "branch_shadow_prices", "generator_cost", "load_shedding"]
    for other in runs[1:]:
        for name in names:
            np.testing.assert_array_equal(getattr(other, name), getattr(runs[0], name), err_msg=name)
    assert runs[0].generator_power.shape == (48, 2) and runs[0].optimal.all()
    if not coupled:
        # Nothing links the steps: one problem per step costs the same as one per day.
        single = run(c, lp_options(grouping=tv.TimeGrouping.MAX, add_contingencies=True), time_indices=[],
                     n_threads=3)
        np.testing.assert_allclose(single.generator_cost.sum(axis=1), runs[0].generator_cost.sum(axis=1),
                                   rtol=1e-9, atol=1e-6)


def test_time_indices_select_rows_in_request_order_and_are_checked_first():
    c = hourly_grid(5, coupled=False)
    both = run(c, lp_options(), time_indices=[3, 1])
    assert both.generator_power.shape == (2, 2)
    for row, t in enumerate([3, 1]):
        alone = run(c, lp_options(), time_indices=[t])
        np.testing.assert_allclose(both.generator_power[row], alone.generator_power[0], atol=1e-7)
    assert run(c, lp_options()).generator_power.shape == (1, 2)  # the default list is [0]
    assert run(c, lp_options(), time_indices=[]).generator_power.shape == (5, 2)
    with pytest.raises(IndexError, match="time index 5 out of range for a circuit of 5 time steps"):
        run(c, lp_options(), time_indices=[0, 5])
    assert tv.runLinearOpf(c, mute_pg_bar=True).generator_power.shape == (1, 2)


def meshed_grid(hvdc_mode=tv.HvdcControlMode.HvdcControlPfix):
    """Four buses: a dispatchable unit at bus 0, a fixed 30 MW unit at bus 1, loads at buses 2 and 3,
    four lines, a phase shifter 1-3 (0.05 rad) and an HVDC link 0-3 (20 MW set point, 5 MW/deg)."""
    c = tv.HybridCircuit(name="meshed", time_steps=1)
    buses = [tv.CalculationNode(name=f"bus {i}", time_steps=1, slack=(i == 0)) for i in range(4)]
    for bus in buses:
        c.addCalculationNode(bus)
    c.addGenerator(tv.Generator(name="unit", calc_node=buses[0], cost_b=10.0))
    c.addGenerator(tv.Generator(name="fixed unit", calc_node=buses[1], P=30.0, cost_b=5.0, dispatchable_default=0))
    for i, p in [(2, 80.0), (3, 40.0)]:
        demand = tv.Load(name=f"load {i}", calc_node=buses[i], P=p)
        demand.setAllCost1(SHED_COST)
        c.addLoad(demand)
    for f, t, x in [(0, 1, .1), (1, 2, .2), (0, 2, .15), (2, 3, .1)]:
        c.addAcLine(tv.AcLine(name=f"line {f}-{t}", calc_node_from=buses[f], calc_node_to=buses[t], r=0.01, x=x))
    shifter = tv.Transformer2WPhaseShifter(name="shifter", calc_node_from=buses[1], calc_node_to=buses[3], r=0.005,
                                           x=0.1, phase=0.05, phase_min=-0.3, phase_max=0.3)
    c.addTransformersPhaseShifter(shifter)
    link = tv.HvdcLine(name="link", calc_node_from=buses[0], calc_node_to=buses[3], P=20.0, rate=100.0,
                       control_mode=hvdc_mode, angle_droop=5.0)
    link.setAllDispatchable(0)
    c.addHvdcLine(link)
    return c


ENDS = [(0, 1), (1, 2), (0, 2), (2, 3), (1, 3)]  # the branches of meshed_grid, in branch order
X = [0.1, 0.2, 0.15, 0.1, 0.1]


def assert_balanced(r, c):
    """Every bus: what its units make, less its loads, plus what the link brings, leaves by its branches."""
    net = np.zeros(4)
    net[0] += r.generator_power[0, 0] - r.hvdc_flows[0, 0]
    net[1] += r.generator_power[0, 1]
    net[2] -= 80.0 - r.load_shedding[0, 0] * c.Sbase
    net[3] -= 40.0 - r.load_shedding[0, 1] * c.Sbase
    net[3] += r.hvdc_flows[0, 0]
    for (f, t), flow in zip(ENDS, r.branch_flows[0]):
        net[f] -= flow
        net[t] += flow
    np.testing.assert_allclose(net, 0.0, atol=1e-7)


def test_network_flows_follow_the_angles_and_balance_every_bus():
    c = meshed_grid()
    r = run(c, lp_options())
    assert_balanced(r, c)
    theta = r.voltage_angle[0]
    tau = r.branch_tap_angle[0]
    assert tau[4] == pytest.approx(0.05) and not tau[:4].any()
    # flow = (theta_f - theta_t - tau) / x, in MW: the shift the power flow applies, the same sign.
    expected = [(theta[f] - theta[t] - tau[k]) / X[k] * c.Sbase for k, (f, t) in enumerate(ENDS)]
    np.testing.assert_allclose(r.branch_flows[0], expected, atol=1e-7)
    np.testing.assert_allclose(r.hvdc_flows, [[20.0]], atol=1e-9)

    # The same injections in the DC power flow give the same line flows.
    c.generators[0].setAllP(float(r.generator_power[0, 0]))
    pf = tv.runPowerFlow(c, tv.PowerFlowOptions(tv.SolverType.DC), mute_pg_bar=True)
    np.testing.assert_allclose(pf.Sf.real[0, :4], r.branch_flows[0, :4], atol=1e-6)


def test_controlled_phase_shift_and_angle_droop_link():
    c = meshed_grid(tv.HvdcControlMode.HvdcControlAngleDroop)
    c.transformers_phase_shifters[0].setAllControlMode(tv.BranchControlModes.BranchPt)
    # Line 2-3 at 10 MW: only the phase shifter can keep it there without shedding.
    c.ac_lines[3].setAllRates(10.0)
    c.ac_lines[3].setAllOverloadCost(1e4)
    r = run(c, lp_options())
    assert_balanced(r, c)
    theta, tau = r.voltage_angle[0], r.branch_tap_angle[0, 4]
    assert -0.3 <= tau <= 0.3 and abs(r.branch_flows[0, 3]) <= 10.0 + 1e-7
    assert r.branch_flows[0, 4] == pytest.approx((theta[1] - theta[3] - tau) / 0.1 * c.Sbase, abs=1e-7)
    np.testing.assert_allclose(r.load_shedding, 0.0, atol=1e-9)
    np.testing.assert_allclose(r.branch_overloads, 0.0, atol=1e-9)
    # The link follows the power flow's rule: Pset + droop (MW/deg) x the angle difference in degrees.
    assert r.hvdc_flows[0, 0] == pytest.approx(20.0 + 5.0 * np.degrees(theta[0] - theta[3]), abs=1e-7)


@pytest.mark.parametrize("reverse", [False, True])
def test_congested_line_prices_the_buses_and_its_rating(reverse):
    c, _ = three_bus_loop(reverse=reverse)  # reversed, the line's lower limit binds
    c.ac_lines[2].setAllRates(60.0)
    r = run(c, lp_options())
    # 2/3 of the cheap unit's power takes line 1-3: 90 MW fill it.
    np.testing.assert_allclose(r.generator_power, [[90.0, 60.0]], atol=1e-7)
    np.testing.assert_allclose(abs(r.branch_flows[0, 2]), 60.0, atol=1e-7)
    np.testing.assert_allclose(r.nodal_shadow_prices, [[10.0, 30.0, 50.0]], atol=1e-6)
    # One more MW of rating lets 1.5 MW more of the cheap unit replace the dear one: 60 EUR/MWh.
    np.testing.assert_allclose(r.branch_shadow_prices, [[0.0, 0.0, 60.0]], atol=1e-6)
    np.testing.assert_allclose(r.branch_loading[0, 2], -1.0 if reverse else 1.0, atol=1e-9)


def test_overload_shedding_and_their_costs():
    c, _ = three_bus_loop()
    line = c.ac_lines[2]
    line.setAllRates(60.0)
    line.setAllOverloadCost(20.0)  # cheaper than the 60 EUR/MWh the rating is worth
    r = run(c, lp_options())
    np.testing.assert_allclose(r.generator_power, [[150.0, 0.0]], atol=1e-7)
    # Flow 100 MW on a 60 MW line; the excess above the rating counts negative (it is the upper one).
    np.testing.assert_allclose(r.branch_overloads, [[0.0, 0.0, -40.0]], atol=1e-7)
    np.testing.assert_allclose(r.branch_overloads_cost, [[0.0, 0.0, 800.0]], atol=1e-6)

    c, bus = one_bus()
    c.addGenerator(tv.Generator(name="small", calc_node=bus, Pmax=30.0, cost_b=10.0))
    r = run(c, lp_options())
    # Shedding stays per unit; its cost is MW x price.
    np.testing.assert_allclose(r.load_shedding, [[0.2]], atol=1e-9)
    np.testing.assert_allclose(r.load_shedding_cost, [[20.0 * SHED_COST]], atol=1e-6)
    np.testing.assert_allclose(r.nodal_shadow_prices, [[SHED_COST]], atol=1e-6)


def test_ramps_link_the_steps_of_a_group_only():
    c, bus = one_bus(steps=2)
    c.loads[0].P = np.array([50.0, 100.0])
    cheap = tv.Generator(name="cheap", calc_node=bus, time_steps=2, Pmax=200.0, cost_b=10.0)
    cheap.ramp_up, cheap.ramp_down = 30.0, 100.0
    c.addGenerator(cheap)
    c.addGenerator(tv.Generator(name="dear", calc_node=bus, time_steps=2, cost_b=40.0))
    r = run(c, lp_options(use_ramp_constraints=True), time_indices=[])
    np.testing.assert_allclose(r.generator_power, [[50.0, 0.0], [80.0, 20.0]], atol=1e-7)
    for switches in [{}, {"use_ramp_constraints": True, "grouping": tv.TimeGrouping.MAX}]:
        r = run(c, lp_options(**switches), time_indices=[])
        np.testing.assert_allclose(r.generator_power, [[50.0, 0.0], [100.0, 0.0]], atol=1e-7)


def test_non_dispatchable_unit_runs_at_its_schedule_unless_shed():
    c, bus = one_bus(load=50.0)
    c.addGenerator(tv.Generator(name="wind", calc_node=bus, P=30.0, dispatchable_default=0))
    c.addGenerator(tv.Generator(name="unit", calc_node=bus, cost_b=10.0))
    r = run(c, lp_options())
    np.testing.assert_allclose(r.generator_power, [[30.0, 20.0]], atol=1e-7)
    np.testing.assert_allclose(r.generator_shedding, [[0.0, 0.0]], atol=1e-9)
    c.loads[0].setAllP(20.0)
    r = run(c, lp_options())
    np.testing.assert_allclose(r.generator_power, [[20.0, 0.0]], atol=1e-7)
    np.testing.assert_allclose(r.generator_shedding, [[0.1, 0.0]], atol=1e-9)


def test_area_exchange_is_rewarded_up_to_the_tie_rating():
    c = tv.HybridCircuit(name="areas", time_steps=1)
    north, south = tv.Area("", "", "north", 1), tv.Area("", "", "south", 1)
    c.addArea(north)
    c.addArea(south)
    buses = [tv.CalculationNode(name="n", slack=True, area=north), tv.CalculationNode(name="s", area=south)]
    for bus in buses:
        c.addCalculationNode(bus)
        c.addGenerator(tv.Generator(name=f"unit {bus.name}", calc_node=bus, cost_b=10.0))
        demand = tv.Load(name=f"load {bus.name}", calc_node=bus, P=50.0)
        demand.setAllCost1(SHED_COST)
        c.addLoad(demand)
    tie = tv.AcLine(name="tie", calc_node_from=buses[1], calc_node_to=buses[0], r=0.01, x=0.1, rate=40.0)
    tie.setAllOverloadCost(1e4)
    c.addAcLine(tie)
    options = lp_options(maximize_area_exchange=True)
    options.areas_from, options.areas_to = [north], [south]
    r = run(c, options)
    # The tie is drawn south to north, so the export north -> south is its negative flow.
    np.testing.assert_allclose(r.branch_flows, [[-40.0]], atol=1e-7)
    np.testing.assert_allclose(r.generator_power, [[90.0, 10.0]], atol=1e-7)

    options.areas_to = [tv.Area("", "", "elsewhere", 1)]
    with pytest.raises(IndexError, match="invalid map<K, T> key"):
        run(c, options)


def test_cost_segments_option():
    o = tv.LinearOpfOptions()
    assert o.cost_segments == 20
    o.cost_segments = 3
    assert o.cost_segments == 3
    with pytest.raises(ValueError, match="cost_segments must be at least 1"):
        o.cost_segments = 0
    assert o.cost_segments == 3


def test_quadratic_cost_decides_commitment_and_dispatch():
    """A: 400 + 10 P + 0.05 P^2 on [20, 150] MW; B: 20 P. For 150 MW the optimum runs A where its
    marginal cost 10 + 0.1 P meets B's 20 (A 100 MW, B 50 MW: 2900 against 3000 for B alone). The
    model cuts A's whole range (it could serve all 150 MW) into 20 segments of 6.5 MW, chord slopes
    12 + 0.325 (2k + 1): below 20 up to k = 11, so A fills them up to the breakpoint 98 MW, within
    the bound 0.05 * 6.5^2 / 4 of the optimum."""
    c, bus = one_bus(load=150.0)
    c.addGenerator(tv.Generator(name="A", calc_node=bus, Pmin=20.0, Pmax=150.0, cost_a=0.05, cost_b=10.0,
                                cost_c=400.0))
    c.addGenerator(tv.Generator(name="B", calc_node=bus, cost_b=20.0))
    for options in (tv.LinearOpfOptions(), lp_options()):
        r = run(c, options)
        assert r.optimal.all()
        np.testing.assert_allclose(r.generator_power, [[98.0, 52.0]], atol=1e-6)
        np.testing.assert_allclose(r.generator_cost, [[400 + 980 + 0.05 * 98.0**2, 1040.0]], atol=1e-6)
        assert 0.0 <= r.generator_cost.sum() - 2900.0 <= 0.05 * 6.5**2 / 4
    # Without commitment the price is B's, the unit inside its (only) segment.
    np.testing.assert_allclose(r.nodal_shadow_prices, [[20.0]], atol=1e-9)
    # Dearer to keep on (3100.2 against 3000): A is shut down (it counted as on before the step).
    c.generators[0].setAllCost0(600.0)
    r = run(c, tv.LinearOpfOptions())
    np.testing.assert_allclose(r.generator_power, [[0.0, 150.0]], atol=1e-6)
    assert r.generator_active.tolist() == [[0.0, 1.0]] and r.generator_shutting_down[0, 0] == 1.0


def test_quadratic_cost_of_a_battery_is_optimised():
    """A battery whose cost rises with its output: 0.5 P^2 against a unit at 20 EUR/MWh. Its
    marginal cost 1 P meets 20 at 20 MW; with segments of 2 MW on [-10, 30] the chords cross 20 at
    the breakpoint 20 MW, exactly."""
    c, bus = one_bus(load=50.0)
    c.addGenerator(tv.Generator(name="G", calc_node=bus, cost_b=20.0))
    battery = tv.Battery(name="store", calc_node=bus, Pmin=-10.0, Pmax=30.0, nominal_energy=100.0)
    battery.setAllCost2(0.5)
    c.addBattery(battery)
    r = run(c, lp_options())
    np.testing.assert_allclose(r.battery_power, [[20.0]], atol=1e-6)
    np.testing.assert_allclose(r.battery_cost, [[0.5 * 20.0**2]], atol=1e-6)


@pytest.mark.parametrize("commitment", [False, True])
def test_reported_costs_are_what_the_dispatch_is_charged(commitment):
    """A unit in service left at 0 MW pays its cost_0 where the objective charges it: always
    without commitment; with commitment the unit is shut down and pays nothing. A battery pays its
    constant only while committed. The battery (0.5 P^2) meets G's 20 EUR/MWh at 20 MW."""
    c, bus = one_bus(load=50.0)
    c.addGenerator(tv.Generator(name="G", calc_node=bus, cost_b=20.0))
    c.addGenerator(tv.Generator(name="D", calc_node=bus, cost_b=500.0, cost_c=7.0))
    battery = tv.Battery(name="store", calc_node=bus, Pmin=-10.0, Pmax=30.0, nominal_energy=100.0)
    battery.setAllCost2(0.5)
    battery.setAllCost0(3.0)
    c.addBattery(battery)
    r = run(c, tv.LinearOpfOptions() if commitment else lp_options())
    assert r.optimal.all()
    np.testing.assert_allclose(r.generator_power, [[30.0, 0.0]], atol=1e-6)
    np.testing.assert_allclose(r.battery_power, [[20.0]], atol=1e-6)
    np.testing.assert_allclose(r.generator_cost, [[600.0, 0.0 if commitment else 7.0]], atol=1e-6)
    np.testing.assert_allclose(r.battery_cost, [[200.0 + (3.0 if commitment else 0.0)]], atol=1e-6)
    if commitment:
        assert r.generator_active.tolist() == [[1.0, 0.0]] and r.battery_active.tolist() == [[1.0]]


def two_bus(rate=100.0, overload_cost=1e4):
    """A unit at bus 0 serving a 50 MW load at bus 1 over one line."""
    c = tv.HybridCircuit(name="two", time_steps=1)
    buses = [tv.CalculationNode(name=f"bus {i}", slack=(i == 0)) for i in range(2)]
    for bus in buses:
        c.addCalculationNode(bus)
    c.addGenerator(tv.Generator(name="G", calc_node=buses[0], cost_b=10.0, cost_a=0.01))
    demand = tv.Load(name="L", calc_node=buses[1], P=50.0)
    demand.setAllCost1(SHED_COST)
    c.addLoad(demand)
    line = tv.AcLine(name="line", calc_node_from=buses[0], calc_node_to=buses[1], r=0.01, x=0.1, rate=rate)
    line.setAllOverloadCost(overload_cost)
    c.addAcLine(line)
    battery = tv.Battery(name="store", calc_node=buses[1], Pmin=-10.0, Pmax=10.0, nominal_energy=20.0)
    c.addBattery(battery)
    link = tv.HvdcLine(name="link", calc_node_from=buses[0], calc_node_to=buses[1], P=0.0, rate=100.0,
                       control_mode=tv.HvdcControlMode.HvdcControlPfix)
    link.setAllDispatchable(0)
    c.addHvdcLine(link)
    return c


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("change, message", [
    (lambda c: c.generators[0].setAllCost1(NAN), "Generator G: cost_1 is not a finite number (nan)"),
    (lambda c: c.generators[0].setAllCost2(NAN), "Generator G: cost_2 is not a finite number (nan)"),
    (lambda c: c.generators[0].setAllCost0(INF), "Generator G: cost_0 is not a finite number (inf)"),
    (lambda c: c.generators[0].setAllCost2(-0.01), "Generator G: cost_2 is negative (-0.01): the cost curve is not convex"),
    (lambda c: setattr(c.generators[0], "Pmax", NAN), "Generator G: Pmax is not a finite number (nan)"),
    (lambda c: (setattr(c.generators[0], "Pmax", 100.0), setattr(c.generators[0], "Pmin", 200.0)),
     "Generator G: Pmin (200) is above Pmax (100)"),
    (lambda c: c.batteries[0].setAllCost1(NAN), "Battery store: cost_1 is not a finite number (nan)"),
    (lambda c: setattr(c.batteries[0], "Pmin", 20.0), "Battery store: Pmin (20) is above Pmax (10)"),
    (lambda c: c.loads[0].setAllCost1(NAN), "Load L: shedding price (cost_1) is not a finite number (nan)"),
    (lambda c: c.loads[0].setAllCost1(-1.0), "Load L: shedding price (cost_1) is negative (-1)"),
    (lambda c: c.ac_lines[0].setAllRates(-10.0), "AC Line line (*): rates must be a finite rating in MVA of at least 0, not -10"),
    (lambda c: c.ac_lines[0].setAllRates(NAN), "AC Line line (*): rates must be a finite rating in MVA of at least 0, not nan"),
    (lambda c: c.ac_lines[0].setAllOverloadCost(NAN), "Branch line: overload cost is not a finite number (nan)"),
    (lambda c: c.ac_lines[0].setAllOverloadCost(-5.0), "Branch line: overload cost is negative (-5)"),
    (lambda c: c.hvdc_lines[0].setAllRates(-1.0), "HVDC line link (*): rates must be a finite rating in MW above 0, not -1"),
])
def test_inputs_no_dispatch_can_honour_are_refused_naming_device_and_value(change, message):
    c = two_bus()
    assert run(c, lp_options()).optimal.all()
    change(c)
    for options in (lp_options(), tv.LinearOpfOptions()):
        # (*) stands for the device's identifier.
        with pytest.raises(ValueError, match="^" + re.escape(message).replace(r"\(\*\)", r"\([^)]*\)") + "$"):
            run(c, options)


def test_an_overload_is_named_and_the_step_not_optimal():
    # A paid overload is cheaper than shedding: the dispatch breaks the rating and says so.
    c = two_bus(rate=30.0, overload_cost=20.0)
    r = run(c, lp_options())
    flow = r.branch_flows[0, 0] + r.hvdc_flows[0, 0]
    assert r.branch_flows[0, 0] > 30.0 + 1e-6 and flow == pytest.approx(50.0 - r.battery_power[0, 0], abs=1e-6)
    np.testing.assert_allclose(r.branch_overloads, [[30.0 - r.branch_flows[0, 0]]], atol=1e-9)
    np.testing.assert_allclose(r.rates, [[30.0]])
    assert r.optimal.tolist() == [False] and not r.relaxed.any()
    assert any("branch line carries" in line and "beyond its rating of 30 MW" in line for line in r.log), r.log
    # Free slacks (overload cost 0) with the flow inside the rating show nothing.
    r = run(two_bus(rate=100.0, overload_cost=0.0), lp_options())
    assert r.optimal.all() and not r.branch_overloads.any() and r.log == []


def test_load_without_a_shedding_price_is_served_or_the_group_is_infeasible():
    """A load whose shedding price is 0 (the default) is never shed: with enough units it is served
    in full; with 250 MW of units for 400 MW the group is relaxed, not optimal, and the log names the
    row the infeasibility analysis found unmet."""
    c, bus = one_bus(load=40.0)
    c.loads[0].setAllCost1(0.0)
    c.addGenerator(tv.Generator(name="G", calc_node=bus, Pmax=100.0, cost_b=10.0))
    r = run(c, lp_options())
    assert r.optimal.all() and not r.relaxed.any() and r.log == []
    np.testing.assert_allclose(r.generator_power, [[40.0]], atol=1e-7)
    np.testing.assert_array_equal(r.load_shedding, 0.0)

    c, bus = one_bus(load=400.0)
    c.loads[0].setAllCost1(0.0)
    c.addGenerator(tv.Generator(name="G", calc_node=bus, Pmax=250.0, cost_b=10.0))
    r = run(c, lp_options())
    assert r.optimal.tolist() == [False] and r.relaxed.tolist() == [True]
    np.testing.assert_array_equal(r.load_shedding, 0.0)
    unmet = [line for line in r.log if "cannot be met" in line]
    assert unmet and all("needs a slack of" in line for line in unmet), r.log


def test_every_shed_load_is_named_with_its_mw_and_mvar():
    c, bus = one_bus(load=50.0)
    c.loads[0].Q = np.array([20.0])
    c.addGenerator(tv.Generator(name="small", calc_node=bus, Pmax=30.0, cost_b=10.0))
    r = run(c, lp_options())
    assert r.optimal.all()
    np.testing.assert_allclose(r.load_shedding, [[0.2]], atol=1e-9)
    # 20 MW of a 50 MW + 20 MVAr load: 8 MVAr at its power factor.
    lines = [line for line in r.log if "shed" in line]
    assert len(lines) == 1 and re.fullmatch(r"Time step 0: load load shed 20(\.0*)? MW and 8(\.0*)? MVAr", lines[0]), r.log


@pytest.mark.parametrize("value", [float("nan"), -0.1, float("inf")])
def test_lodf_threshold_outside_its_range_is_refused(value):
    c, bus = one_bus()
    c.addGenerator(tv.Generator(name="G", calc_node=bus, Pmax=100.0, cost_b=10.0))
    with pytest.raises(ValueError, match="lodf_threshold must be a finite number of 0 or more"):
        run(c, lp_options(lodf_threshold=value))
