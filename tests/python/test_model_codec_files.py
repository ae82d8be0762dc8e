"""Every device type through saveFile and openFile: values, references, list order, profiles, the
exact document texts, and power flow on the reopened grids."""
import io
import itertools
import json
import tarfile
import zipfile

import numpy as np
import pytest

import tarvikpa as tv

N = 3

# Python list, class and add operation of every stored list.
LISTS = [
    ("areas", tv.Area, "addArea"), ("countries", tv.Country, "addCountry"),
    ("communities", tv.Community, "addCommunity"), ("regions", tv.Region, "addRegion"),
    ("municipalities", tv.Municipality, "addMunicipality"), ("zones", tv.Zone, "addZone"),
    ("device_technologies", tv.DeviceTechnology, "addDeviceTechnology"),
    ("substations", tv.Substation, "addSubstation"), ("voltage_levels", tv.VoltageLevel, "addVoltageLevel"),
    ("bus_bars", tv.BusBar, "addBusBar"), ("contingency_groups", tv.ContingenciesGroup, "addContingenciesGroup"),
    ("contingencies", tv.Contingency, "addContingency"),
    ("investment_groups", tv.InvestmentsGroup, "addInvestmentsGroup"), ("investments", tv.Investment, "addInvestment"),
    ("connectivity_nodes", tv.ConnectivityNode, "addConnectivityNode"),
    ("calculation_nodes", tv.CalculationNode, "addCalculationNode"),
    ("loads", tv.Load, "addLoad"), ("generators", tv.Generator, "addGenerator"),
    ("batteries", tv.Battery, "addBattery"), ("capacitors", tv.Capacitor, "addCapacitor"),
    ("capacitor_banks", tv.CapacitorBank, "addCapacitorBank"), ("external_grids", tv.ExternalGrid, "addExternalGrid"),
    ("power_electronics_injections", tv.PowerElectronicsInjection, "addPowerElectronicsInjection"),
    ("ac_dc_converters", tv.AcDcConverter, "addAcDcConverter"), ("dc_lines", tv.DcLine, "addDcLine"),
    ("ac_lines", tv.AcLine, "addAcLine"), ("circuit_breakers", tv.CircuitBreaker, "addCircuitBreaker"),
    ("hvdc_lines", tv.HvdcLine, "addHvdcLine"), ("series_reactances", tv.SeriesReactance, "addSeriesReactance"),
    ("transformers_2w", tv.Transformer2W, "addTransformer2W"),
    ("transformers_2w_full", tv.Transformer2WFull, "addTransformers2wFul"),
    ("transformers_phase_shifters", tv.Transformer2WPhaseShifter, "addTransformersPhaseShifter"),
    ("transformers_voltage_regulators", tv.Transformer2WVoltageRegulator, "addTransformersVoltageRegulator"),
    ("transformers_3w", tv.Transformer3W, "addTransformers3w"), ("upfc", tv.Upfc, "addUpfc"),
]

# The class a reference property points to.
REFERENCES = {
    "area": "areas", "zone": "zones", "country": "countries", "community": "communities", "region": "regions",
    "municipality": "municipalities", "substation": "substations", "voltage_level": "voltage_levels",
    "bus_bar": "bus_bars", "device_technology": "device_technologies", "cn": "connectivity_nodes",
    "cn_from": "connectivity_nodes", "cn_to": "connectivity_nodes", "cn_1": "connectivity_nodes",
    "cn_2": "connectivity_nodes", "cn_3": "connectivity_nodes",
}
GROUPS = {tv.Contingency: "contingency_groups", tv.Investment: "investment_groups"}
# Constructor arguments after uuid, secondary_id, name and time_steps, where they are required.
EXTRA_ARGUMENTS = {
    tv.ContingenciesGroup: ("",), tv.InvestmentsGroup: ("",),
    tv.Contingency: ("", "", 0.0, None), tv.Investment: ("", None, 0.0, 0.0),
}
# Kept as built: identity, the time axis, the star point and windings (rebuilt on reading).
UNSET = {"uuid", "time_steps", "central_node", "central_node_cn", "winding1", "winding2", "winding3"}


def properties(cls):
    return sorted(p for p in dir(cls) if isinstance(getattr(cls, p), property))


def uuid_of(k):
    return f"{(10 ** 6 - k):032d}"  # descending: lists are not in uuid order


def fill(grid, obj, k):
    """Another value than the constructed one in every writable property of obj."""
    value = itertools.count(1)
    nodes = grid.calculation_nodes
    for name in properties(type(obj)):
        descriptor = getattr(type(obj), name)
        if name in UNSET or descriptor.fset is None:
            continue
        current = getattr(obj, name)
        v = next(value) + 0.25 * k
        target = REFERENCES.get(name, GROUPS.get(type(obj)) if name == "group" else None)
        if target is not None:
            setattr(obj, name, getattr(grid, target)[k % 2])
        elif isinstance(current, bool):
            setattr(obj, name, not current)
        elif isinstance(current, float):
            setattr(obj, name, v)
        elif isinstance(current, str):
            setattr(obj, name, f"{name} {k} \"é\"")
        elif isinstance(current, tv.BuildStatus):
            setattr(obj, name, tv.BuildStatus.BuildStatusPlanned if k % 2 else tv.BuildStatus.BuildStatusCandidate)
        elif isinstance(current, np.ndarray) and current.dtype == np.float64:
            # dense for even k, sparse (one value apart) for odd k
            values = np.arange(N) * v + 0.5 if k % 2 == 0 else np.array([v, v, v + 1.0])
            setattr(obj, name, values)
        elif isinstance(current, np.ndarray):
            setattr(obj, name, np.array([k % 2, 1, 0][:N], dtype=np.uint64))
        elif isinstance(current, tv.CalculationNodeProfile):
            profile = tv.CalculationNodeProfile(N, nodes[k % 2])
            profile[1] = nodes[1 - k % 2]
            setattr(obj, name, profile)
        elif isinstance(current, tv.BranchControlModeProfile):
            profile = tv.BranchControlModeProfile(N, tv.BranchControlModes.ConverterVac)
            profile[2] = tv.BranchControlModes.BranchPf
            setattr(obj, name, profile)
        elif isinstance(current, tv.HvdcControlModeProfile):
            profile = tv.HvdcControlModeProfile(N, tv.HvdcControlMode.HvdcControlAngleDroop)
            profile[0] = tv.HvdcControlMode.HvdcControlPfix
            setattr(obj, name, profile)
        elif name == "locations":
            setattr(obj, name, [tv.Location(40.1 + k, -3.5, 650.0), tv.Location(40.2, -3.6, 700.0 + k)])
        elif name == "AdmittanceBlocks":
            setattr(obj, name, [(3, 10.0 + k), (1, 25.5)])
        else:
            raise AssertionError(f"no value for {type(obj).__name__}.{name} ({type(current).__name__})")


def snapshot(obj, skip=()):
    """Every property as plain values; objects by uuid."""
    out = {}
    for name in properties(type(obj)):
        if name in skip:
            continue
        v = getattr(obj, name)
        if isinstance(v, np.ndarray):
            v = v.tolist()
        elif isinstance(v, (tv.CalculationNodeProfile, tv.BranchControlModeProfile, tv.HvdcControlModeProfile)):
            v = [getattr(v[t], "uuid", v[t]) for t in range(len(v))]
        elif isinstance(v, list):
            v = [(p.latitude, p.longitude, p.altitude) if isinstance(p, tv.Location) else tuple(p) for p in v]
        elif isinstance(v, tv.Transformer2WFull):
            v = snapshot(v, skip={"uuid"})
        elif hasattr(v, "uuid"):
            v = v.uuid
        out[name] = v
    return out


def build_every_type():
    grid = tv.HybridCircuit(uuid_of(0), "every type", N, 100.0, 50.0)
    for list_name, cls, add in LISTS:
        for k in range(2):
            try:
                obj = cls(uuid=uuid_of(k + 1), secondary_id="", name=f"{cls.__name__} {k}", time_steps=N)
            except TypeError:
                obj = cls(uuid_of(k + 1), "", f"{cls.__name__} {k}", N, *EXTRA_ARGUMENTS[cls])
            getattr(grid, add)(obj)
    for list_name, cls, add in LISTS:
        for k, obj in enumerate(getattr(grid, list_name)):
            fill(grid, obj, k)
    return grid


def stored_files(path):
    with zipfile.ZipFile(path) as z, tarfile.open(fileobj=io.BytesIO(z.read("data.tar"))) as tar:
        return {m.name: tar.extractfile(m).read() for m in tar.getmembers() if m.isfile()}


def test_every_device_type_round_trips(work):
    grid = build_every_type()
    path = work / "all.tarvik"
    tv.saveFile(grid, str(path))
    back = tv.openFile(str(path))
    for list_name, cls, _ in LISTS:
        original, reopened = getattr(grid, list_name), getattr(back, list_name)
        assert [o.uuid for o in reopened] == [o.uuid for o in original], list_name
        skip = {"winding1", "winding2", "winding3"} if cls is tv.Transformer3W else set()
        for a, b in zip(original, reopened):
            assert snapshot(b, skip) == snapshot(a, skip), (list_name, a.uuid)
    # References point at the reopened objects themselves.
    back.areas[0].name = "renamed"
    assert back.zones[0].area.name == "renamed"
    assert back.loads[0].cn is back.connectivity_nodes[0] or back.loads[0].cn.uuid == back.connectivity_nodes[0].uuid
    back.connectivity_nodes[0].name = "cn renamed"
    assert back.loads[0].cn.name == "cn renamed"
    assert back.generators[1].calc_node[1].uuid == back.calculation_nodes[0].uuid
    back.calculation_nodes[0].name = "node renamed"
    assert back.generators[1].calc_node[1].name == "node renamed"
    assert back.contingencies[1].group.uuid == back.contingency_groups[1].uuid
    # Three-winding transformers keep their terminals and hang off their star point.
    t = back.transformers_3w[0]
    assert t.calc_node_1[1].uuid == grid.transformers_3w[0].calc_node_1[1].uuid
    assert t.winding1.calc_node_to[1].uuid == t.calc_node_1[1].uuid
    assert t.winding2.calc_node_from[0] is not None and t.winding2.calc_node_from[0].uuid == t.central_node.uuid


def test_resaving_gives_identical_bytes(work):
    a, b, c = (work / f"{x}.tarvik" for x in "abc")
    tv.saveFile(build_every_type(), str(a))
    tv.saveFile(tv.openFile(str(a)), str(b))
    tv.saveFile(tv.openFile(str(b)), str(c))
    assert b.read_bytes() == c.read_bytes()
    assert stored_files(a) == stored_files(b)


def test_profiles_and_numbers_in_the_files(work):
    grid = tv.HybridCircuit(uuid_of(0), "profiles", 4, 100.0, 50.0)
    sparse = tv.CalculationNode(uuid=uuid_of(1), name="sparse", time_steps=4, nominal_voltage=1e20)
    sparse.setActiveAt(3, 0)
    dense = tv.CalculationNode(uuid=uuid_of(2), name="dense\t/", time_steps=4, nominal_voltage=1.5e-7)
    dense.active = np.array([1, 1, 0, 2], dtype=np.uint64)
    for node in (sparse, dense):
        grid.addCalculationNode(node)
    path = work / "p.tarvik"
    tv.saveFile(grid, str(path))
    files = stored_files(path)
    first = files[f"CalculationNode/{uuid_of(1)}.json"].decode()
    second = files[f"CalculationNode/{uuid_of(2)}.json"].decode()
    assert '"active":{"type":"sparse","size":4,"indptr":[3],"data":[0.0],"base":1.0}' in first
    assert '"nominal_voltage":100000000000000000000.0' in first
    assert '"active":{"type":"dense","data":[1,1,0,2]}' in second
    assert '"name":"dense\\t/"' in second and '"nominal_voltage":1.5e-7' in second
    assert json.loads(files["CalculationNode.json"]) == [uuid_of(1), uuid_of(2)]
    back = tv.openFile(str(path))
    assert back.calculation_nodes[0].active.tolist() == [1, 1, 1, 0]
    assert back.calculation_nodes[1].active.tolist() == [1, 1, 0, 2]


def run(grid):
    options = tv.PowerFlowOptions()
    return tv.runPowerFlow(grid, options, time_indices=[], n_threads=1, mute_pg_bar=True)


def test_ieee14_over_48_steps_gives_the_same_power_flow(work, ieee14):
    grid = ieee14.build_ieee14(time_steps=48)
    rng = np.random.default_rng(3)
    for load in grid.loads:
        load.P = load.P * (0.7 + 0.6 * rng.random(48))
        load.Q = load.Q * (0.7 + 0.6 * rng.random(48))
    for gen in grid.generators:
        gen.P = gen.P * (0.8 + 0.4 * rng.random(48))
    path = work / "ieee14.tarvik"
    tv.saveFile(grid, str(path))
    back = tv.openFile(str(path))
    a, b = run(grid), run(back)
    assert np.array_equal(a.voltage, b.voltage)
    assert np.array_equal(a.Sf, b.Sf)
    assert np.array_equal(a.St, b.St)
    again = work / "again.tarvik"
    tv.saveFile(back, str(again))
    assert stored_files(again) == stored_files(path)


def test_three_winding_transformer_grid_gives_the_same_power_flow(work):
    grid = tv.HybridCircuit(uuid_of(0), "t3", 2, 100.0, 50.0)
    slack = tv.CalculationNode(name="hv", time_steps=2, nominal_voltage=220.0, slack=True)
    mv = tv.CalculationNode(name="mv", time_steps=2, nominal_voltage=110.0)
    lv = tv.CalculationNode(name="lv", time_steps=2, nominal_voltage=20.0)
    for node in (slack, mv, lv):
        grid.addCalculationNode(node)
    grid.addGenerator(tv.Generator(name="g", calc_node=slack, time_steps=2, P=0.0, Vset=1.02))
    grid.addLoad(tv.Load(name="l1", calc_node=mv, time_steps=2, P=40.0, Q=10.0))
    grid.addLoad(tv.Load(name="l2", calc_node=lv, time_steps=2, P=15.0, Q=5.0))
    t = tv.Transformer3W(name="t", time_steps=2, calc_node_1=slack, calc_node_2=mv, calc_node_3=lv,
                         V1=220.0, V2=110.0, V3=20.0, Vcenter=1.0, r12=0.01, x12=0.1, r23=0.02,
                         x23=0.12, r31=0.015, x31=0.11, rate12=100.0, rate23=60.0, rate31=80.0)
    grid.addTransformers3w(t)
    path = work / "t3.tarvik"
    tv.saveFile(grid, str(path))
    back = tv.openFile(str(path))
    assert len(back.calculation_nodes) == len(grid.calculation_nodes)
    a, b = run(grid), run(back)
    assert a.converged and b.converged
    assert np.array_equal(a.voltage, b.voltage)
    assert np.array_equal(a.Sf, b.Sf)


def crafted_container(path, files):
    tar_buffer = io.BytesIO()
    with tarfile.open(fileobj=tar_buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_LZMA) as z:
        z.writestr("data.tar", tar_buffer.getvalue())


@pytest.mark.parametrize("kind,document,message", [
    ("Zone", {"uuid": "z", "area": None}, "member 'area': not a text"),
    ("CalculationNode", {"uuid": "n", "nominal_voltage": "10"}, "member 'nominal_voltage': not a number"),
    ("CapacitorBank", {"uuid": "c", "admittance_blocks": [[1]]}, "member 'admittance_blocks'"),
    ("DcLine", {"uuid": "d", "locations": [3]}, "member 'locations'"),
    ("Load", {"uuid": "l", "Q": ["1"]}, "member 'Q': a profile value is not a number"),
    ("Load", {"uuid": "l", "P": {"type": "sparse", "size": -1, "indptr": [], "data": [], "base": 0}},
     "member 'P': the size of a sparse profile"),
    ("CalculationNode", {"uuid": "n", "active": [1, 1]}, "different time steps when adding component :/"),
    ("Load", {"uuid": "l", "P": {"type": "sparse", "size": 4000000000, "indptr": [0, 1, 2, 3],
                                 "data": [1, 2, 3, 4], "base": 0}},
     "different time steps when adding component :/"),
])
def test_mistyped_documents_fail_naming_file_and_key(work, kind, document, message):
    path = work / "bad.tarvik"
    circuit = {"uuid": uuid_of(0), "name": "n", "comments": "", "Sbase": 100.0, "fBase": 50.0, "time_array": [0]}
    crafted_container(path, {
        "HybridCircuit.json": json.dumps([uuid_of(0)]).encode(),
        f"HybridCircuit/{uuid_of(0)}.json": json.dumps(circuit).encode(),
        f"{kind}.json": json.dumps([document["uuid"]]).encode(),
        f"{kind}/{document['uuid']}.json": json.dumps(document).encode(),
    })
    with pytest.raises(RuntimeError) as raised:
        tv.openFile(str(path))
    assert message in str(raised.value)
    if message.startswith("member"):
        assert f"{kind}/{document['uuid']}.json" in str(raised.value)


def test_keys_python_does_not_show_survive_open_and_save(work):
    """Upfc limits, three-winding ratings and phase connections live in the files only."""
    circuit = {"uuid": uuid_of(0), "name": "n", "comments": "", "Sbase": 100.0, "fBase": 50.0,
               "time_array": [0, 3600]}
    upfc = {"uuid": "u", "bridge_max_power_transfer": 12.5, "vf_min": 0.93, "vf_max": 1.07, "beq_min": -0.4,
            "beq_max": 0.6, "tap_module_min": 0.8, "phase_connection_from": "star",
            "phase_connection_to": "mono_phase", "locations": [{"altitude": 12}]}
    t3 = {"uuid": "t", "rate12": 11.0, "rate23": 22.0, "contingency_rate31": 33.0, "Vcenter": 2.0}
    path, out = work / "crafted.tarvik", work / "out.tarvik"
    crafted_container(path, {
        "HybridCircuit.json": json.dumps([uuid_of(0)]).encode(),
        f"HybridCircuit/{uuid_of(0)}.json": json.dumps(circuit).encode(),
        "Upfc.json": b'["u"]', "Upfc/u.json": json.dumps(upfc).encode(),
        "Transformer3W.json": b'["t"]', "Transformer3W/t.json": json.dumps(t3).encode(),
    })
    tv.saveFile(tv.openFile(str(path)), str(out))
    files = stored_files(out)
    saved_upfc = json.loads(files["Upfc/u.json"])
    for key, value in upfc.items():
        if key != "locations":
            assert saved_upfc[key] == value, key
    assert saved_upfc["locations"] == [{"latitude": 0.0, "longitude": 0.0, "altitude": 12.0}]
    saved_t3 = json.loads(files["Transformer3W/t.json"])
    for key, value in t3.items():
        assert saved_t3[key] == value, key
    # The star point made for a transformer whose document names none is listed once.
    assert json.loads(files["CalculationNode.json"]) == [saved_t3["central_node"]]
