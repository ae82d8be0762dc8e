"""The linear optimal power flow classes: options defaults, views and copies, refused enum values;
results sized by their counts, copies on every read, per-row flags."""
import numpy as np
import pytest

import tarvikpa as tv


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
    first[:] = 7.0
    assert np.all(r.generator_power == 0.0) and r.generator_power is not r.generator_power

    empty = tv.LinearOpfResults(0, 0, 0, 0, 0, 0, 0)
    assert empty.branch_flows.shape == (0, 0)
    with pytest.raises(TypeError):
        tv.LinearOpfResults(-1, 0, 0, 0, 0, 0, 0)
