import pytest

import tarvikpa as tv


def test_defaults_in_member_order():
    options = tv.PowerFlowOptions()
    assert options.solver_type == tv.SolverType.NR
    assert options.retry_with_other_methods is True
    assert options.verbose is False
    assert options.initialize_with_existing_solution is False
    assert options.tolerance == 1e-06
    assert options.max_iter == 15
    assert options.control_q_mode == tv.ReactivePowerControlMode.NoControl
    assert options.tap_control_mode == tv.TapsControlMode.NoControl
    assert options.distributed_slack is False
    assert options.ignore_single_node_islands is False
    assert options.correction_parameter == 0.5
    assert options.mu0 == 1.0
    assert options.use_real_flow_for_loading is False
    assert options.use_contingency_ratings is False


def test_keywords_set_only_their_field():
    assert tv.PowerFlowOptions(verbose=True).verbose is True
    assert tv.PowerFlowOptions(verbose=True).retry_with_other_methods is True
    assert tv.PowerFlowOptions(retry_with_other_methods=False).verbose is False
    options = tv.PowerFlowOptions(solver_type=tv.SolverType.LM, tolerance=1, max_iter=40,
                                  control_q_mode=tv.ReactivePowerControlMode.Direct)
    assert options.solver_type == tv.SolverType.LM
    assert options.tolerance == 1.0
    assert options.max_iter == 40
    assert options.control_q_mode == tv.ReactivePowerControlMode.Direct


@pytest.mark.parametrize("kwargs", [{"max_iter": 20.0}, {"max_iter": -1}, {"tolerance": "x"},
                                    {"solver_type": 1}])
def test_wrong_kinds_are_type_errors(kwargs):
    with pytest.raises(TypeError):
        tv.PowerFlowOptions(**kwargs)


def test_values_outside_the_enums_are_refused():
    with pytest.raises(ValueError):
        tv.PowerFlowOptions(solver_type=tv.SolverType(9))
    with pytest.raises(ValueError):
        tv.PowerFlowOptions(control_q_mode=tv.ReactivePowerControlMode(2))


def test_only_the_loading_flags_can_change():
    options = tv.PowerFlowOptions()
    options.use_contingency_ratings = 1
    assert options.use_contingency_ratings is True
    options.use_real_flow_for_loading = True
    assert options.use_real_flow_for_loading is True
    with pytest.raises(AttributeError):
        options.tolerance = 1e-3
    assert options.tolerance == 1e-06


def test_enum_comparisons():
    assert tv.SolverType.FD == 6
    assert tv.TapsControlMode.Direct != 1
    assert tv.NoControl == tv.TapsControlMode.NoControl
    assert tv.NoControl != tv.ReactivePowerControlMode.NoControl
    assert [name for name in tv.SolverType.__members__] == ["NR", "DC", "HELM", "IWAMOTO", "LM",
                                                            "LACPF", "FD"]
