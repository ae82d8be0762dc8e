"""The AC optimal power flow's Python face: its options class."""

import pytest

import tarvikpa as tv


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
    [("max_iter", -1), ("control_q_mode", 1), ("solver", 1), ("verbose", 2**31)],
)
def test_options_refuse_wrong_types_and_keep_the_value(name, value):
    options = tv.NonlinearOpfOptions()
    before = getattr(options, name)
    with pytest.raises(TypeError):
        setattr(options, name, value)
    assert getattr(options, name) == before


def test_options_bounds_are_constructor_only():
    options = tv.NonlinearOpfOptions(max_vm=0.2, max_va=1.0, max_iter=3)
    assert options.max_iter == 3
    for name in ("max_vm", "max_va"):
        with pytest.raises(AttributeError):
            getattr(options, name)
