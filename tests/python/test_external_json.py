"""Documents of the outside JSON grid format opened with openFile (.json with "version": "3", .ejson3)."""

import copy
import json
import math

import numpy as np
import pytest

import tarvikpa as tv
from test_model_codec_files import snapshot

CIRCUIT_ID = "0123456789abcdef0123456789abcdef"
STEPS = 3
BCM = tv.BranchControlModes

SPARSE_OFF_AT_1 = {"type": "sparse", "base": 1, "size": 3, "indptr": [1], "data": [0]}

# Every category with every key it reads, over three steps, with dense, sparse and bare-array
# profiles.
DOCUMENT = {
    "version": "3",
    "devices": {
        "Circuit": {"id": CIRCUIT_ID, "name": "every category", "sbase": 100, "fbase": 50},
        "Area": [{"id": "A1", "name": "north", "code": "N"}, {"id": "A2"}],
        "Bus": [
            {"id": "B1", "name": "one", "name_code": '"n1"', "is_slack": True, "vnom": 110, "vmin": 0.95,
             "vmax": 1.05, "lat": 40.5, "lon": -3.5, "area": "A1"},
            {"id": "B2", "name": "two", "name_code": 2, "active": True, "vnom": 110, "area": "A2"},
            {"id": "B3", "vnom": 110, "area": "no such area"},
            {"id": "B4", "vnom": 20},
            {"id": "DC1", "is_dc": True, "vnom": 150},
            {"id": "DC2", "is_dc": True, "vnom": 150},
        ],
        "Generator": [
            {"id": "G1", "bus": "B1", "name": "unit", "name_code": "g-1", "active": 1, "is_controlled": True,
             "p": 50, "pf": 0.9, "vset": 1.02, "snom": 120, "qmin": -30, "qmax": 40, "pmax": 100, "pmin": 5,
             "cost": 3, "cost0": 1, "cost1": 4, "cost2": 0.1, "startup_cost": 10, "shutdown_cost": 11,
             "min_time_up": 2, "min_time_down": 3, "ramp_up": 20, "ramp_down": 25},
        ],
        "Battery": [
            {"id": "S1", "bus": "B2", "name": "store", "name_code": "s-1", "active": 1, "is_controlled": False,
             "p": 10, "pf": 0.6, "vset": 1.01, "snom": 30, "enom": 100, "qmin": -5, "qmax": 5, "pmax": 25,
             "pmin": -25, "min_soc": 0.1, "max_soc": 0.9, "charge_efficiency": 0.95, "discharge_efficiency": 0.97,
             "cost": 2, "cost2": 0.2, "startup_cost": 1, "shutdown_cost": 2, "min_time_up": 1, "min_time_down": 1,
             "ramp_up": 50, "ramp_down": 60},
        ],
        "Load": [
            {"id": "L1", "bus": "B2", "name": "dense", "name_code": "l-1", "active": 1, "p": 20, "q": 5, "ir": 1,
             "ii": 0.5, "g": 0.2, "b": 0.1, "shedding_cost": 300},
            {"id": "L2", "bus": "B3", "name": "sparse", "p": 30, "q": 10},
            {"id": "L3", "bus": "B4", "name": "bare", "p": 5, "q": 1},
        ],
        "Shunt": [{"id": "SH1", "bus": "B3", "name": "cap", "name_code": "c", "active": 1, "g": 0.5, "b": 12}],
        "Line": [
            {"id": "LN1", "bus_from": "B1", "bus_to": "B2", "name": "line", "name_code": "ln", "active": 1,
             "length": 12.5, "rate": 100, "contingency_factor1": 1.2, "r": 0.01, "x": 0.05, "b": 0.02,
             "alpha": 0.0039, "overload_cost": 7, "capex": 1000, "opex": 10, "build_status": "planned"},
        ],
        "DC line": [
            {"id": "DL1", "bus_from": "DC1", "bus_to": "DC2", "name": "dc", "name_code": "d", "active": 1,
             "length": 80, "rate": 500, "contingency_factor1": 1.1, "r": 0.05, "alpha": 0.004, "overload_cost": 2,
             "capex": 5, "opex": 6, "build_status": "candidate"},
        ],
        "Transformer": [
            {"id": "T0", "bus_from": "B1", "bus_to": "B4", "name": "plain", "name_code": "t0", "active": 1,
             "rate": 60, "contingency_factor1": 1.5, "r": 0.002, "x": 0.08, "g": 0.001, "b": 0.003,
             "overload_cost": 1, "capex": 2, "opex": 3, "build_status": "decommissioned", "control_mode": 1},
            {"id": "TPS", "bus_from": "B4", "bus_to": "B1", "hv": 115, "lv": 21, "tap_angle": 0.1,
             "min_tap_angle": -0.3, "max_tap_angle": 0.3, "tap_module": 1.0, "min_tap_module": 0.5,
             "control_mode": 2},
            {"id": "TVR", "bus_from": "B1", "bus_to": "B4", "tap_module": 0.95, "min_tap_module": 0.9,
             "max_tap_module": 1.1, "min_tap_angle": -1, "control_mode": "vf"},
            {"id": "TF", "bus_from": "B1", "bus_to": "B4", "tap_angle": -0.05, "tap_module": 1.02,
             "min_tap_module": 0.8, "max_tap_module": 1.2, "min_tap_angle": -0.2, "max_tap_angle": 0.2,
             "control_mode": 1.9, "build_status": "planned_decommission"},
        ],
        "HVDC Line": [
            {"id": "H1", "bus_from": "B1", "bus_to": "B3", "control_mode": "0:Free", "name": "link", "name_code": "h",
             "active": 1, "length": 200, "rate": 300, "contingency_factor1": 1.2, "r": 0.5, "angle_droop": 100,
             "Pset": 40, "vset_from": 1.02, "vset_to": 0.98, "min_firing_angle_f": -0.5, "min_firing_angle_t": -0.6,
             "max_firing_angle_f": 0.5, "max_firing_angle_t": 0.6, "capex": 9, "opex": 8, "build_status": "planned",
             "overload_cost": 4},
        ],
        "VSC": [
            {"id": "V1", "bus_from": "DC1", "bus_to": "B3", "name": "vsc", "name_code": "v", "active": 1, "rate": 200,
             "contingency_factor1": 1.3, "r": 0.001, "x": 0.01, "G0sw": 1e-4, "m": 0.98, "m_max": 1.1, "m_min": 0.9,
             "theta": 0.01, "theta_max": 0.5, "theta_min": -0.5, "Beq": 0.02, "Beq_max": 0.3, "Beq_min": -0.3,
             "alpha1": 0.0001, "alpha2": 0.015, "alpha3": 0.2, "k": 0.8, "kdp": 2.0, "Pfset": 0.5, "Qfset": 0.1,
             "vac_set": 1.01, "vdc_set": 0.99, "overload_cost": 5, "control_mode": 3, "capex": 1, "opex": 2,
             "build_status": "commissioned"},
            {"id": "V2", "bus_from": "DC2", "bus_to": "B2", "control_mode": 103},
        ],
        "Contingency Group": [{"id": "CG1", "name": "n-1", "category": "single"}, {"id": "CG2"}],
        "Contingency": [
            {"id": "C1", "group": "CG1", "name": "line out", "name_code": "c1", "prop": "active", "value": 0,
             "device_uuid": "LN1"},
            {"id": "C2", "group": "CG2", "prop": "P", "value": 1, "device_uuid": "G1"},
        ],
    },
    "profiles": {
        "Circuit": {"time": [0, 3600, 7200]},
        "Bus": [{"id": "B1"}, {"id": "B2", "active": [1, 1, 0]}, {"id": "B3"}, {"id": "B4"}, {"id": "DC1"},
                {"id": "DC2"}],
        "Generator": [{"id": "G1", "active": SPARSE_OFF_AT_1, "p": {"type": "dense", "data": [50, 60, 70]},
                       "v": [1.02, 1.03, 1.01], "vset": [9, 9, 9], "pf": [0.8, 0.9, -0.8]}],
        "Battery": [{"id": "S1", "p": [10, -10, 0]}],
        "Load": [
            {"id": "L1", "p": {"type": "dense", "data": [20, 21, 22]}, "active": [1, 1, 0]},
            {"id": "L2", "q": {"type": "sparse", "base": 10, "size": 3, "indptr": [2], "data": [12]},
             "ir": [1, 2, 3], "ii": [4, 5, 6], "g": [7, 8, 9], "b": [0, 1, 0]},
            {"id": "L3", "p": [5, 6, 7]},
            {"id": "L3", "p": [0, 0, 0]},  # a second entry of an id is not read
        ],
        "Shunt": [{"id": "SH1", "b": [12, 6, 0], "g": {"type": "dense", "data": [0.5, 0.5, 0.4]}}],
        "Line": [{"id": "LN1", "active": SPARSE_OFF_AT_1, "rate": [100, 90, 80], "overload_cost": [7, 8, 9]}],
        "DC line": [{"id": "DL1", "rate": [500, 400, 300]}],
        "Transformer": [{"id": "T0", "rate": [60, 61, 62]}, {"id": "TPS"}, {"id": "TVR", "active": [0, 1, 1]},
                        {"id": "TF", "overload_cost": [1, 2, 3]}],
        "HVDC Line": [{"id": "H1", "Pset": [40, 30, 20], "vset_from": [1.02, 1.01, 1.0], "vset_to": [0.98, 0.97, 0.96],
                       "overload_cost": [0, 0, 0]}],
        "VSC": [{"id": "V1", "rate": [200, 150, 100], "Pfset": [9, 9, 9]}, {"id": "V2"}],
    },
}


def write(path, document):
    path.write_text(json.dumps(document))
    return str(path)


def as_values(value):
    """Plain values: arrays and profiles as lists (nodes by uuid), linked objects by uuid."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (tv.CalculationNodeProfile, tv.BranchControlModeProfile, tv.HvdcControlModeProfile)):
        return [getattr(value[t], "uuid", value[t]) for t in range(len(value))]
    if hasattr(value, "uuid"):
        return value.uuid
    return value


def check(device, expected):
    for name, value in expected.items():
        got = as_values(getattr(device, name))
        if isinstance(value, list) and value and isinstance(value[0], float):
            np.testing.assert_allclose(got, value, rtol=1e-12, err_msg=f"{device.uuid}.{name}")
        else:
            assert got == value, f"{device.uuid}.{name}: {got!r} != {value!r}"


def every(value):
    return [value] * STEPS


@pytest.fixture(scope="module")
def grid(tmp_path_factory):
    return tv.openFile(write(tmp_path_factory.mktemp("json") / "grid.json", DOCUMENT))


def test_circuit_areas_and_buses(grid):
    check(grid, {"uuid": CIRCUIT_ID, "name": "every category", "Sbase": 100.0, "Fbase": 50.0, "time_steps": 3,
                 "time_array": [0, 3600, 7200]})
    a1, a2 = grid.areas
    check(a1, {"uuid": "A1", "name": "north", "secondary_id": "N"})
    check(a2, {"uuid": "A2", "name": "", "secondary_id": ""})
    b1, b2, b3, b4, dc1, _ = grid.calculation_nodes
    check(b1, {"uuid": "B1", "name": "one", "secondary_id": "n1", "slack": True, "dc": False, "nominal_voltage": 110.0,
               "vm_min": 0.95, "vm_max": 1.05, "latitude": 40.5, "longitude": -3.5, "area": "A1",
               "active": [1, 1, 1], "va_min": -6.28, "va_max": 6.28})
    check(b2, {"secondary_id": "2", "active": [1, 1, 0], "area": "A2", "slack": False})
    assert b3.area is None
    check(b4, {"nominal_voltage": 20.0, "vm_min": 0.9, "vm_max": 1.1})
    check(dc1, {"dc": True, "nominal_voltage": 150.0})


def test_generators_and_batteries(grid):
    (g,) = grid.generators
    q = [50 * 0.6 / 0.8, 60 * math.sqrt(1 - 0.81) / 0.9, -70 * 0.6 / 0.8]
    check(g, {"uuid": "G1", "name": "unit", "secondary_id": "g-1", "calc_node": every("B1"), "active": [1, 0, 1],
              "controllable": every(1), "P": [50.0, 60.0, 70.0], "Q": q, "Vset": [1.02, 1.03, 1.01],
              "nominal_power": 120.0, "Qmin": -30.0, "Qmax": 40.0, "Pmax": 100.0, "Pmin": 5.0, "cost_0": every(1.0),
              "cost_1": every(4.0), "cost_2": every(0.1), "startup_cost": 10.0, "shutdown_cost": 11.0,
              "min_time_on": 2.0, "min_time_off": 3.0, "ramp_up": 20.0, "ramp_down": 25.0})
    (s,) = grid.batteries
    # "pf" of the item: Q from the item's P (10 MW); a later "p" profile leaves it.
    check(s, {"uuid": "S1", "name": "store", "secondary_id": "s-1", "calc_node": every("B2"), "controllable": every(0),
              "P": [10.0, -10.0, 0.0], "Q": every(10 * 0.8 / 0.6), "Vset": every(1.01), "Pmax": 25.0,
              "nominal_power": 0.0, "nominal_energy": 100.0, "Qmin": -5.0, "Qmax": 5.0, "Pmin": -25.0, "soc_min": 0.1,
              "soc_max": 0.9, "charge_efficiency": 0.95, "discharge_efficiency": 0.97, "cost_1": every(2.0),
              "cost_0": every(0.0), "cost_2": every(0.2), "startup_cost": 1.0, "shutdown_cost": 2.0,
              "min_time_on": 1.0, "min_time_off": 1.0, "ramp_up": 50.0, "ramp_down": 60.0})


def test_loads_and_shunts(grid):
    l1, l2, l3 = grid.loads
    check(l1, {"uuid": "L1", "name": "dense", "secondary_id": "l-1", "calc_node": every("B2"), "active": [1, 1, 0],
               "P": [20.0, 21.0, 22.0], "Q": every(5.0), "IP": every(1.0), "IQ": every(0.5), "YP": every(0.2),
               "YQ": every(0.1), "cost_1": every(300.0)})
    check(l2, {"calc_node": every("B3"), "P": every(30.0), "Q": [10.0, 10.0, 12.0], "IP": [1.0, 2.0, 3.0],
               "IQ": [4.0, 5.0, 6.0], "YP": [7.0, 8.0, 9.0], "YQ": [0.0, 1.0, 0.0], "cost_1": every(0.0)})
    check(l3, {"name": "bare", "P": [5.0, 6.0, 7.0], "Q": every(1.0)})
    (sh,) = grid.capacitors
    check(sh, {"uuid": "SH1", "name": "cap", "secondary_id": "c", "calc_node": every("B3"), "active": every(1),
               "G": [0.5, 0.5, 0.4], "B": [12.0, 6.0, 0.0], "Bmin": -9999.0, "Bmax": 9999.0})


def test_lines_and_transformers(grid):
    (line,) = grid.ac_lines
    check(line, {"uuid": "LN1", "name": "line", "secondary_id": "ln", "calc_node_from": every("B1"),
                 "calc_node_to": every("B2"), "active": [1, 0, 1], "length": 12.5, "rates": [100.0, 90.0, 80.0],
                 "contingency_rates": every(120.0), "r": every(0.01), "r_base": 0.01, "x": 0.05, "b": 0.02,
                 "alpha": 0.0039, "overload_cost": [7.0, 8.0, 9.0], "capex": 1000.0, "opex": 10.0,
                 "build_status": tv.BuildStatusPlanned})
    (t0,) = grid.transformers_2w
    check(t0, {"uuid": "T0", "name": "plain", "secondary_id": "t0", "calc_node_from": every("B1"),
               "calc_node_to": every("B4"), "Vhigh": 110.0, "Vlow": 20.0, "rates": [60.0, 61.0, 62.0],
               "contingency_rates": every(90.0), "r": 0.002, "x": 0.08, "g": 0.001, "b": 0.003,
               "overload_cost": every(1.0), "capex": 2.0, "opex": 3.0, "build_status": tv.BuildStatusDecommissioned})
    (ps,) = grid.transformers_phase_shifters
    check(ps, {"uuid": "TPS", "calc_node_from": every("B4"), "Vhigh": 115.0, "Vlow": 21.0, "tap_phase": every(0.1),
               "tap_phase_min": -0.3, "tap_phase_max": 0.3, "control_mode": every(BCM.BranchPt)})
    (vr,) = grid.transformers_voltage_regulators
    default = tv.Transformer2WVoltageRegulator()
    check(vr, {"uuid": "TVR", "Vhigh": 110.0, "Vlow": 20.0, "tap": every(0.95), "tap_module_min": 0.9,
               "tap_module_max": 1.1, "active": [0, 1, 1], "control_mode": every(BCM.BranchVf),
               "rates": every(9999.0)})
    (full,) = grid.transformers_2w_full
    check(full, {"uuid": "TF", "tap": every(1.02), "phase": every(-0.05), "tap_min": 0.8, "tap_max": 1.2,
                 "phase_min": -0.2, "phase_max": 0.2, "control_mode": every(BCM.BranchPf),
                 "overload_cost": [1.0, 2.0, 3.0], "build_status": tv.BuildStatusPlannedDecommission})
    assert default.tap_module_min != 0.9  # the keys above did change something


def test_dc_links_and_converters(grid):
    (dc,) = grid.dc_lines
    check(dc, {"uuid": "DL1", "name": "dc", "secondary_id": "d", "calc_node_from": every("DC1"),
               "calc_node_to": every("DC2"), "length": 80.0, "rates": [500.0, 400.0, 300.0],
               "contingency_rates": every(550.0), "r": every(0.05), "r_base": 0.05, "alpha": 0.004,
               "overload_cost": every(2.0), "capex": 5.0, "opex": 6.0, "build_status": tv.BuildStatusCandidate})
    (hvdc,) = grid.hvdc_lines
    check(hvdc, {"uuid": "H1", "name": "link", "secondary_id": "h", "calc_node_to": every("B3"), "length": 200.0,
                 "rates": every(300.0), "contingency_rates": every(360.0), "r": every(0.5),
                 "angle_droop": every(100.0), "Pset": [40.0, 30.0, 20.0], "Vf": [1.02, 1.01, 1.0],
                 "Vt": [0.98, 0.97, 0.96], "min_firing_angle_f": -0.5, "min_firing_angle_t": -0.6,
                 "max_firing_angle_f": 0.5, "max_firing_angle_t": 0.6, "capex": 9.0, "opex": 8.0,
                 "build_status": tv.BuildStatusPlanned, "overload_cost": every(4.0), "dispatchable": every(1),
                 "control_mode": every(tv.HvdcControlMode.HvdcControlAngleDroop)})
    v1, v2 = grid.ac_dc_converters
    check(v1, {"uuid": "V1", "name": "vsc", "secondary_id": "v", "calc_node_from": every("DC1"),
               "calc_node_to": every("B3"), "rates": [200.0, 150.0, 100.0], "contingency_rates": every(260.0),
               "r": 0.001, "x": 0.01, "g0sw": 1e-4, "tap": every(0.98), "tap_max": 1.1, "tap_min": 0.9,
               "phase": every(0.01), "phase_max": 0.5, "phase_min": -0.5, "beq": every(0.02), "beq_max": 0.3,
               "beq_min": -0.3, "alpha1": 0.0001, "alpha2": 0.015, "alpha3": 0.2, "k": 0.8, "k_droop": 2.0,
               "Pdc_set": every(0.5), "Qac_set": every(0.1), "Vac_set": every(1.01), "Vdc_set": every(0.99),
               "overload_cost": every(5.0), "control_mode": every(BCM.ConverterPdcVac), "capex": 1.0, "opex": 2.0,
               "build_status": tv.BuildStatusCommissioned})
    check(v2, {"control_mode": every(BCM.ConverterPdcVac), "tap": every(1.0), "k": 0.866})


def test_contingencies(grid):
    g1, g2 = grid.contingency_groups
    check(g1, {"uuid": "CG1", "name": "n-1", "category": "single", "secondary_id": ""})
    check(g2, {"uuid": "CG2", "name": "", "category": ""})
    c1, c2 = grid.contingencies
    check(c1, {"uuid": "C1", "group": "CG1", "name": "line out", "secondary_id": "c1", "prop": "active",
               "value": 0.0, "device_uuid": "LN1"})
    check(c2, {"group": "CG2", "prop": "P", "value": 1.0, "device_uuid": "G1"})


def test_saved_and_reopened_grid_keeps_every_value(grid, tmp_path):
    path = tmp_path / "imported.tarvik"
    tv.saveFile(grid, str(path))
    back = tv.openFile(str(path))
    lists = {n for n in dir(grid) if isinstance(getattr(type(grid), n), property) and isinstance(getattr(grid, n), list)}
    assert "contingencies" in lists
    assert snapshot(back, skip=lists) == snapshot(grid, skip=lists)
    for name in lists:
        original, reopened = getattr(grid, name), getattr(back, name)
        assert [o.uuid for o in reopened] == [o.uuid for o in original], name
        for a, b in zip(original, reopened):
            assert snapshot(b) == snapshot(a), (name, a.uuid)


def test_versions_and_the_ejson3_variant(tmp_path):
    minimal = {"devices": {"Circuit": {"name": "v"}}}
    assert tv.openFile(write(tmp_path / "ok.json", {"version": "3", **minimal})).name == "v"
    # No version check for .ejson3.
    assert tv.openFile(write(tmp_path / "ok.ejson3", {"version": 3, **minimal})).name == "v"
    assert tv.openFile(write(tmp_path / "none.ejson3", minimal)).name == "v"
    for name, version, message in [("num.json", 3, "Json version not supported :/"),
                                   ("text.json", "3.0", "Json version not supported :/"),
                                   ("missing.json", None, r"Unrecognized json file :\(")]:
        document = dict(minimal) if version is None else {"version": version, **minimal}
        with pytest.raises(RuntimeError, match="^" + message + r" \(in the file '.*" + name + r"'\)$"):
            tv.openFile(write(tmp_path / name, document))


def test_failures_reach_python_with_their_kind(tmp_path):
    def broken(change):
        document = copy.deepcopy(DOCUMENT)
        change(document)
        return write(tmp_path / "broken.json", document)

    devices = lambda d: d["devices"]  # noqa: E731
    cases = [
        (lambda d: devices(d)["Load"][1].update(id="../L2"), RuntimeError, r"^Json Load item 1 has an invalid id \(in the file '.*broken.json'\)$"),
        (lambda d: devices(d)["Transformer"][0].update(id="LN1"), RuntimeError,
         r"^Json Transformer id LN1 is used more than once \(in the file '.*broken.json'\)$"),
        (lambda d: devices(d)["Generator"][0].update(pf=0), ValueError, r"^Json Generator G1: "),
        (lambda d: d["profiles"]["Battery"][0].update(pf=[0.9, 1.1, 0.9]), ValueError, r"^Json Battery S1: "),
        (lambda d: devices(d)["Shunt"][0].update(bus="B9"), IndexError,
         r"^invalid map<K, T> key: no item with the id 'B9' \(at the item \"SH1\", the category \"Shunt\" of "
         r"\"devices\", in the file '.*broken.json'\)$"),
        (lambda d: d["profiles"]["Load"][1]["q"].update(size=10**9), RuntimeError,
         r"^different time steps when adding component :/ \(at member \"q\", the profiles of the item \"L2\", "
         r"the category \"Load\" of \"devices\", in the file '.*broken.json'\)$"),
        (lambda d: devices(d)["VSC"][0].update(control_mode=-3), RuntimeError,
         r"IsUint\(\): expected an unsigned 32-bit integer, found a number -3 \(at member \"control_mode\""),
        (lambda d: d.pop("profiles"), RuntimeError,
         r"^rapidjson internal assertion failure: IsObject\(\): the document has no \"profiles\" object"),
    ]
    for change, kind, message in cases:
        with pytest.raises(kind, match=message):
            tv.openFile(broken(change))


# ---- the same grid through the Python classes ----------------------------------------------------

def small_document():
    return {
        "version": "3",
        "devices": {
            "Circuit": {"name": "small"},
            "Bus": [{"id": "b0", "vnom": 110, "is_slack": True}, {"id": "b1", "vnom": 110}, {"id": "b2", "vnom": 110},
                    {"id": "b3", "vnom": 20}],
            "Generator": [{"id": "g0", "bus": "b0", "vset": 1.02}, {"id": "g1", "bus": "b1", "p": 40, "vset": 1.01}],
            "Load": [{"id": "l2", "bus": "b2", "p": 60, "q": 25}, {"id": "l3", "bus": "b3", "p": 15, "q": 4}],
            "Shunt": [{"id": "s2", "bus": "b2", "b": 10}],
            "Line": [{"id": "l01", "bus_from": "b0", "bus_to": "b1", "r": 0.01, "x": 0.05, "b": 0.02, "rate": 100},
                     {"id": "l12", "bus_from": "b1", "bus_to": "b2", "r": 0.02, "x": 0.08, "b": 0.01, "rate": 100},
                     {"id": "l02", "bus_from": "b0", "bus_to": "b2", "r": 0.015, "x": 0.06, "b": 0.015}],
            "Transformer": [{"id": "t23", "bus_from": "b2", "bus_to": "b3", "r": 0.005, "x": 0.1, "rate": 40}],
        },
        "profiles": {"Circuit": {}},  # a document with profiles and a circuit item names the circuit's
    }


def small_grid_by_hand():
    c = tv.HybridCircuit(name="small")
    nodes = [tv.CalculationNode(uuid=f"b{i}", name="", nominal_voltage=v, slack=(i == 0))
             for i, v in enumerate([110.0, 110.0, 110.0, 20.0])]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(calc_node=nodes[0], Vset=1.02))
    c.addGenerator(tv.Generator(calc_node=nodes[1], P=40.0, Vset=1.01))
    c.addLoad(tv.Load(calc_node=nodes[2], P=60.0, Q=25.0))
    c.addLoad(tv.Load(calc_node=nodes[3], P=15.0, Q=4.0))
    c.addCapacitor(tv.Capacitor(calc_node=nodes[2], B=10.0))
    for f, t, r, x, b in [(0, 1, .01, .05, .02), (1, 2, .02, .08, .01), (0, 2, .015, .06, .015)]:
        c.addAcLine(tv.AcLine(calc_node_from=nodes[f], calc_node_to=nodes[t], r=r, x=x, b=b))
    c.addTransformer2W(tv.Transformer2W(calc_node_from=nodes[2], calc_node_to=nodes[3], Vhigh=110.0, Vlow=20.0,
                                        r=0.005, x=0.1))
    return c


def test_imported_grid_solves_as_the_grid_built_in_python(tmp_path):
    imported = tv.openFile(write(tmp_path / "small.json", small_document()))
    options = tv.PowerFlowOptions(tolerance=1e-12)
    a = tv.runPowerFlow(imported, options, mute_pg_bar=True)
    b = tv.runPowerFlow(small_grid_by_hand(), options, mute_pg_bar=True)
    assert a.converged == [True] and b.converged == [True]
    np.testing.assert_allclose(np.asarray(a.voltage), np.asarray(b.voltage), rtol=0, atol=1e-9)
    np.testing.assert_allclose(np.asarray(a.Sf), np.asarray(b.Sf), rtol=0, atol=1e-9)
    assert 15.0 < np.asarray(a.Sf)[0, 3].real < 15.5  # the transformer feeds its 15 MW load
