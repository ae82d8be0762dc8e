"""Short circuit on loaded grids against pandapower's superposition method (calc_sc with
use_pre_fault_voltage), and on PSS/E cases whose machines bring their source impedance."""

import warnings

import numpy as np
import pytest

import tarvikpa as tv
from test_psse_import import RAW, needs_raw

pp = pytest.importorskip("pandapower")
sc = pytest.importorskip("pandapower.shortcircuit")

TIGHT = tv.PowerFlowOptions(tolerance=1e-12, retry_with_other_methods=False)
T3, LG, LL, LLG = (tv.ShortCircuitType.ThreePhase, tv.ShortCircuitType.LineGround, tv.ShortCircuitType.LineLine,
                   tv.ShortCircuitType.LineLineGround)
C_MAX = 1.1  # pandapower's voltage factor above 1 kV: it turns s_sc_max_mva into the source impedance


def pp_type_c(net, bus, r_fault_ohm=0.0, x_fault_ohm=0.0):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        sc.calc_sc(net, bus=bus, fault="3ph", case="max", branch_results=True, use_pre_fault_voltage=True,
                   r_fault_ohm=r_fault_ohm, x_fault_ohm=x_fault_ohm)


def branch_ends(grid):
    """(from bus, to bus) of every calculation branch, in the results' column order."""
    nc = tv.compileAt(grid, 0)
    return list(zip(nc.branch_data.F, nc.branch_data.T))


def peer_branches(net):
    """Per pandapower branch: its two buses and its end results as (V, S in MW, |I| in kA) pairs."""
    out = []
    for table, res, ends in (("line", "res_line_sc", (("from_bus", "from"), ("to_bus", "to"))),
                             ("trafo", "res_trafo_sc", (("hv_bus", "hv"), ("lv_bus", "lv")))):
        for i in net[table].index:
            sides = []
            for bus_col, side in ends:
                r = net[res].loc[i]
                V = r[f"vm_{side}_pu"] * np.exp(1j * np.deg2rad(r[f"va_{side}_degree"]))
                S = r[f"p_{side}_mw"] + 1j * r[f"q_{side}_mvar"]
                sides.append((int(net[table].at[i, bus_col]), V, S, r[f"ikss_{side}_ka"]))
            out.append(sides)
    return out


def compare_with_peer(grid, res, net, vn_kv, fault_bus, zf_pu):
    """Every bus voltage, both ends of every branch (voltage, power, current) and the fault current."""
    base_i = grid.Sbase / (np.sqrt(3) * np.asarray(vn_kv))  # kA per p.u. at each bus
    v1 = res.voltage1[0]
    ends = branch_ends(grid)
    seen = set()
    for sides in peer_branches(net):
        buses = (sides[0][0], sides[1][0])
        k = ends.index(buses) if buses in ends else ends.index(buses[::-1])
        ours = {ends[k][0]: res.Sf[0, k], ends[k][1]: res.St[0, k]}
        for bus, V, S, i_ka in sides:
            assert v1[bus] == pytest.approx(V, abs=1e-8), (buses, bus)
            assert ours[bus] == pytest.approx(S, abs=1e-7 * grid.Sbase), (buses, bus)
            i_pu = abs(ours[bus]) / grid.Sbase / abs(v1[bus]) if abs(v1[bus]) > 1e-9 else None
            if i_pu is not None:
                assert i_pu * base_i[bus] == pytest.approx(i_ka, rel=1e-7), (buses, bus)
            seen.add(bus)
    assert seen == set(range(len(v1)))  # every bus was checked
    i_fault_ka = net.res_bus_sc.ikss_ka.at[fault_bus]
    if zf_pu != 0:
        assert abs(v1[fault_bus] / zf_pu) * base_i[fault_bus] == pytest.approx(i_fault_ka, rel=1e-8)
    else:
        assert abs(v1[fault_bus]) < 1e-12


# A loaded grid: a 110 kV triangle fed by the external grid at bus 0 and a unit at bus 1, a 110/20 kV
# transformer to bus 3 and a 20 kV line to bus 4; loads at 2, 3 and 4.
LINES = [(0, 1, 0.12, 0.39, 9.0, 12.0), (1, 2, 0.12, 0.39, 9.0, 8.0), (0, 2, 0.06, 0.38, 10.0, 15.0),
         (3, 4, 0.16, 0.12, 250.0, 4.0)]  # from, to, ohm/km, ohm/km, nF/km, km
LOADS = [(2, 40.0, 12.0), (3, 18.0, 6.0), (4, 9.0, 3.0)]
VN = [110.0, 110.0, 110.0, 20.0, 20.0]
SLACK_VM, S_SC, RX = 1.02, 2000.0, 0.1
UNIT_P, UNIT_VM, UNIT_SN, UNIT_XDSS, UNIT_RDSS = 30.0, 1.01, 60.0, 0.2, 2.0
TRAFO_SN, TRAFO_VK, TRAFO_VKR = 40.0, 10.0, 0.5
F_HZ = 50.0


def peer_net():
    net = pp.create_empty_network(sn_mva=100.0, f_hz=F_HZ)
    for vn in VN:
        pp.create_bus(net, vn_kv=vn)
    pp.create_ext_grid(net, 0, vm_pu=SLACK_VM, s_sc_max_mva=S_SC, rx_max=RX)
    # cos_phi with 1 + xdss sin(phi) = c_max makes pandapower's unit correction factor K_G exactly 1.
    pp.create_gen(net, 1, p_mw=UNIT_P, vm_pu=UNIT_VM, sn_mva=UNIT_SN, vn_kv=VN[1], xdss_pu=UNIT_XDSS,
                  rdss_ohm=UNIT_RDSS, cos_phi=np.sqrt(1 - ((C_MAX - 1) / UNIT_XDSS) ** 2))
    for f, t, r, x, c, km in LINES:
        pp.create_line_from_parameters(net, f, t, length_km=km, r_ohm_per_km=r, x_ohm_per_km=x, c_nf_per_km=c,
                                       max_i_ka=1.0)
    pp.create_transformer_from_parameters(net, 2, 3, sn_mva=TRAFO_SN, vn_hv_kv=VN[2], vn_lv_kv=VN[3],
                                          vkr_percent=TRAFO_VKR, vk_percent=TRAFO_VK, pfe_kw=0.0, i0_percent=0.0,
                                          vector_group="YNyn")
    for bus, p, q in LOADS:
        pp.create_load(net, bus, p_mw=p, q_mvar=q)
    pp.runpp(net, trafo_model="pi", tolerance_mva=1e-11)
    return net


def our_grid(trafo_from=tv.PhasesConnection.GroundedStar, trafo_to=tv.PhasesConnection.GroundedStar):
    """The same grid from its data sheet, in per unit of 100 MVA and the buses' voltages (the
    transformer YNyn, as pandapower's, unless told otherwise)."""
    sbase = 100.0
    c = tv.HybridCircuit(name="loaded")
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=vn, slack=(i == 0)) for i, vn in enumerate(VN)]
    for node in nodes:
        c.addCalculationNode(node)
    z_grid = C_MAX * sbase / S_SC  # |z| of the external grid, R/X = RX
    x_grid = z_grid / np.sqrt(1 + RX ** 2)
    c.addGenerator(tv.Generator(name="grid", calc_node=nodes[0], Vset=SLACK_VM, r=RX * x_grid, x=x_grid))
    z_base = VN[1] ** 2 / sbase
    c.addGenerator(tv.Generator(name="unit", calc_node=nodes[1], P=UNIT_P, Vset=UNIT_VM, r=UNIT_RDSS / z_base,
                                x=UNIT_XDSS * sbase / UNIT_SN))
    for f, t, r, x, cap, km in LINES:
        zb = VN[f] ** 2 / sbase
        c.addAcLine(tv.AcLine(name=f"line {f}-{t}", calc_node_from=nodes[f], calc_node_to=nodes[t], r=r * km / zb,
                              x=x * km / zb, b=2 * np.pi * F_HZ * cap * 1e-9 * km * zb))
    zk = TRAFO_VK / 100 * sbase / TRAFO_SN
    rk = TRAFO_VKR / 100 * sbase / TRAFO_SN
    c.addTransformer2W(tv.Transformer2W(name="trafo 2-3", calc_node_from=nodes[2], calc_node_to=nodes[3],
                                        Vhigh=VN[2], Vlow=VN[3], r=rk, x=np.sqrt(zk ** 2 - rk ** 2),
                                        wcf=trafo_from, wct=trafo_to))
    for bus, p, q in LOADS:
        c.addLoad(tv.Load(name=f"load {bus}", calc_node=nodes[bus], P=p, Q=q))
    return c


@pytest.fixture(scope="module")
def loaded():
    grid = our_grid()
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    assert pf.converged == [True]
    net = peer_net()
    V_peer = net.res_bus.vm_pu.values * np.exp(1j * np.deg2rad(net.res_bus.va_degree.values))
    # The two pre-fault states are the same, so every difference below is the fault's.
    np.testing.assert_allclose(pf.voltage[0], V_peer, atol=1e-9, rtol=0)
    return grid, pf, net


@pytest.mark.parametrize("bus", [2, 4, 1])
@pytest.mark.parametrize("fault_ohm", [(0.0, 0.0), (0.8, 2.5)])
def test_three_phase_faults_on_a_loaded_grid_match_the_superposition_of_pandapower(loaded, bus, fault_ohm):
    grid, pf, net = loaded
    pp_type_c(net, bus, *fault_ohm)
    zf = complex(*fault_ohm) / (VN[bus] ** 2 / grid.Sbase)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, bus, zf), pf, [0], 1, True)
    compare_with_peer(grid, res, net, VN, bus, zf)


def test_the_loads_matter_to_the_post_fault_state(loaded):
    """The load admittances change the answer: without them the superposition would be off."""
    grid, pf, net = loaded
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, 4, 0.01), pf, [0], 1, True)
    light = our_grid()
    for load in light.loads:
        load.P = [0.0]
        load.Q = [0.0]
    # The unloaded grid at the loaded grid's voltages: only the load admittances differ.
    res_light = tv.runShortCircuit(light, tv.ShortCircuitOptions(T3, 4, 0.01), pf, [0], 1, True)
    assert abs(res.voltage1[0] - res_light.voltage1[0]).max() > 1e-3


@pytest.mark.parametrize("bus, zf", [(2, 0.0), (4, 0.02 + 0.05j), (0, 0.001j)])
def test_a_delta_star_transformer_turns_the_faulted_state_behind_it_by_30_degrees(loaded, bus, zf):
    """The sequence networks carry the transformer's 30 degree shift, the power flow does not: the
    post-fault state is the YNyn one, turned by -30 degrees on the star side."""
    grid, pf, _ = loaded
    dy = our_grid(tv.PhasesConnection.Delta, tv.PhasesConnection.GroundedStar)
    pf_dy = tv.runPowerFlow(dy, TIGHT, [0], 1, True)
    np.testing.assert_allclose(pf_dy.voltage[0], pf.voltage[0], atol=1e-12, rtol=0)
    ynyn = tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, bus, zf), pf, [0], 1, True)
    res = tv.runShortCircuit(dy, tv.ShortCircuitOptions(T3, bus, zf), pf_dy, [0], 1, True)
    turn = np.array([1, 1, 1, np.exp(-1j * np.pi / 6), np.exp(-1j * np.pi / 6)])
    np.testing.assert_allclose(res.voltage1[0], ynyn.voltage1[0] * turn, atol=1e-12, rtol=0)
    np.testing.assert_allclose(res.Sf[0] / grid.Sbase, ynyn.Sf[0] / grid.Sbase, atol=1e-12, rtol=0)
    np.testing.assert_allclose(res.SCC[0] / grid.Sbase, ynyn.SCC[0] / grid.Sbase, atol=1e-10, rtol=0)
    if bus == 2:
        assert np.abs(res.voltage1[0, 2:]).max() < 1e-12  # no source behind a bolted fault


def raw_case(tmp_path, generators, name="two.raw"):
    """Two 20 kV buses joined by a line of j0.1 p.u. on 100 MVA, bus 1 the slack, the machine records
    given as (ZR, ZX, MBASE)."""
    gens = "\n".join(
        f"    1,'{i + 1}', 0.0, 0.0, 9999.0, -9999.0, 1.0, 0, {mbase}, {zr}, {zx}, 0.0, 0.0, 1.0, {stat}, 100.0,"
        f" 9999.0, -9999.0"
        for i, (zr, zx, mbase, stat) in enumerate(generators))
    text = f"""0, 100.00, 33, 0, 0, 50.00
two buses
machine source impedances
    1,'ONE', 20.0, 3, 1, 1, 1, 1.0, 0.0
    2,'TWO', 20.0, 1, 1, 1, 1, 1.0, 0.0
0 / END OF BUS DATA, BEGIN LOAD DATA
0 / END OF LOAD DATA, BEGIN FIXED SHUNT DATA
0 / END OF FIXED SHUNT DATA, BEGIN GENERATOR DATA
{gens}
0 / END OF GENERATOR DATA, BEGIN BRANCH DATA
    1, 2,'1', 0.0, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 1, 0.0, 1, 1.0
0 / END OF BRANCH DATA, BEGIN TRANSFORMER DATA
0 / END OF TRANSFORMER DATA, BEGIN AREA DATA
0 / END OF AREA DATA, BEGIN TWO-TERMINAL DC DATA
0 / END OF TWO-TERMINAL DC DATA, BEGIN VSC DC LINE DATA
0 / END OF VSC DC LINE DATA, BEGIN IMPEDANCE CORRECTION DATA
0 / END OF IMPEDANCE CORRECTION DATA, BEGIN MULTI-TERMINAL DC DATA
0 / END OF MULTI-TERMINAL DC DATA, BEGIN MULTI-SECTION LINE DATA
0 / END OF MULTI-SECTION LINE DATA, BEGIN ZONE DATA
0 / END OF ZONE DATA, BEGIN INTER-AREA TRANSFER DATA
0 / END OF INTER-AREA TRANSFER DATA, BEGIN OWNER DATA
0 / END OF OWNER DATA, BEGIN FACTS DEVICE DATA
0 / END OF FACTS DEVICE DATA, BEGIN SWITCHED SHUNT DATA
0 / END OF SWITCHED SHUNT DATA
Q
"""
    path = tmp_path / name
    path.write_text(text)
    return tv.openFile(str(path), 1)


# ZR, ZX, MBASE of one machine -> its impedance on the 100 MVA system base
MACHINE_CASES = [
    ((0.0, 0.25, 50.0), 0.5j),
    ((0.01, 0.25, 50.0), 0.02 + 0.5j),
    ((0.004, 0.3, 300.0), 0.004 / 3 + 0.1j),
    ((0.02, 0.0, 100.0), 0.02 + 0.0j),
]


@pytest.mark.parametrize("record, z", MACHINE_CASES)
def test_a_machine_source_impedance_sets_its_faults(tmp_path, record, z):
    grid = raw_case(tmp_path, [record + (1,)])
    gen = grid.generators[0]
    assert gen.r + 1j * gen.x == pytest.approx(z, rel=1e-12)
    assert gen.r2 + 1j * gen.x2 == pytest.approx(z, rel=1e-12)  # the usual assumption: Z2 = Z1
    assert (gen.r0, gen.x0) == (1e-20, 1e-20)  # the record has no zero-sequence data
    # The line's negative sequence is its positive one, PSS/E's convention; no zero sequence is read.
    line = grid.ac_lines[0]
    assert (line.r2, line.x2, line.b2) == (line.r, line.x, line.b) == (0.0, 0.1, 0.0)
    assert (line.r0, line.x0) == (1e-20, 1e-20)
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    # Unloaded at 1 p.u.: a bolted fault at bus 2 draws 1 / (z + j0.1); line-line 1 / (2 (z + j0.1)).
    for tpe, current in ((T3, 1.0 / (z + 0.1j)), (LL, 1.0 / (2 * (z + 0.1j)))):
        res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, 1, 0.0), pf, [0], 1, True)
        assert res.voltage1[0, 0] == pytest.approx(1.0 - z * current, abs=1e-12)
        assert res.SCC[0, 1] == pytest.approx(grid.Sbase / np.conj(z + 0.1j), rel=1e-12)
    for tpe in (LG, LLG):
        with pytest.raises(ValueError, match="Generator '1_1' has no zero-sequence impedance"):
            tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, 1, 0.0), pf, [0], 1, True)


def test_machines_without_source_impedance_stop_the_fault_by_name(tmp_path, capfd):
    # Machine 2 gives no impedance; an out-of-service machine without one does not matter; a machine
    # base of 0 leaves the impedance unused, with a warning.
    grid = raw_case(tmp_path, [(0.0, 0.2, 100.0, 1), (0.0, 0.0, 100.0, 1), (0.0, 0.0, 100.0, 0)])
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    with pytest.raises(ValueError, match="Generator '1_2' has no positive-sequence impedance"):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, 1, 0.0), pf, [0], 1, True)
    grid = raw_case(tmp_path, [(0.0, 0.2, 100.0, 1), (0.0, 0.0, 100.0, 0)])
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, 1, 0.0), pf, [0], 1, True)
    assert res.voltage1[0, 0] == pytest.approx(1.0 - 0.2 / 0.3, abs=1e-12)
    capfd.readouterr()
    grid = raw_case(tmp_path, [(0.0, 0.2, 0.0, 1)])
    assert "Generator 1_1: MBASE" in capfd.readouterr().out
    assert (grid.generators[0].r, grid.generators[0].x) == (1e-20, 1e-20)


@pytest.fixture(scope="module")
def ieee14():
    """IEEE 14 from its RAW file (every machine ZX = 1.0 p.u. on its MBASE) and pandapower's case14 with the
    same machines: the slack's external grid gives c_max MBASE / ZX and each unit xdss = ZX on sn = MBASE."""
    import pandapower.networks as pn

    grid = tv.openFile(str(RAW / "IEEE_14_bus.raw"), 1)
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    assert pf.converged == [True]
    mbase = {0: 615.0, 1: 60.0, 2: 60.0, 5: 25.0, 7: 25.0}  # by bus position, as in the file
    net = pn.case14()
    net.ext_grid["s_sc_max_mva"] = C_MAX * mbase[0] / 1.0
    net.ext_grid["rx_max"] = 0.0
    net.gen["sn_mva"] = [mbase[b] for b in net.gen.bus]
    net.gen["vn_kv"] = net.bus.vn_kv.loc[net.gen.bus].values
    net.gen["xdss_pu"] = 1.0
    net.gen["rdss_ohm"] = 0.0
    net.gen["cos_phi"] = np.sqrt(1 - (C_MAX - 1) ** 2)  # K_G = 1, as above
    # pandapower's short circuit leaves shunts out of its network even with the pre-fault state. The
    # bus-9 shunt is given to it as the load that draws the shunt's power at the solved voltage, which
    # its superposition turns back into the shunt's admittance; the power flow stays the same.
    pp.runpp(net, calculate_voltage_angles=True, tolerance_mva=1e-11)
    V_shunt = net.res_bus.vm_pu.values * np.exp(1j * np.deg2rad(net.res_bus.va_degree.values))
    for i in net.shunt.index:
        vm = net.res_bus.vm_pu.at[net.shunt.at[i, "bus"]]
        pp.create_load(net, net.shunt.at[i, "bus"], p_mw=net.shunt.at[i, "p_mw"] * vm ** 2,
                       q_mvar=net.shunt.at[i, "q_mvar"] * vm ** 2)
    net.shunt["in_service"] = False
    pp.runpp(net, calculate_voltage_angles=True, tolerance_mva=1e-11)
    V_peer = net.res_bus.vm_pu.values * np.exp(1j * np.deg2rad(net.res_bus.va_degree.values))
    np.testing.assert_allclose(V_peer, V_shunt, atol=1e-10, rtol=0)
    np.testing.assert_allclose(pf.voltage[0], V_peer, atol=1e-8, rtol=0)
    return grid, pf, net


@needs_raw
@pytest.mark.parametrize("bus", [3, 8, 0, 13])
def test_an_imported_raw_case_gives_the_fault_levels_of_pandapower(ieee14, bus):
    grid, pf, net = ieee14
    pp_type_c(net, bus)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, bus, 0.0), pf, [0], 1, True)
    compare_with_peer(grid, res, net, net.bus.vn_kv.values, bus, 0.0)
    # The fault level at the bus is that of its machines and network: finite, as pandapower's.
    skss = net.res_bus_sc.skss_mw.at[bus]
    assert abs(res.SCC[0, bus]) == pytest.approx(skss * abs(pf.voltage[0, bus]), rel=1e-8)


# An unloaded 20 kV feeder for the unbalanced kinds, which pandapower computes by IEC 60909's
# equivalent voltage source (c_max times a flat 1 p.u., no loads): on an unloaded grid at 1 p.u. the
# superposition gives the same currents with c divided out.
FEEDER_KV, FEEDER_SC, FEEDER_RX, FEEDER_X0X, FEEDER_R0X0 = 20.0, 300.0, 0.1, 1.5, 0.2
FEEDER = [(0.2, 0.35, 0.5, 1.2, 3.0), (0.3, 0.4, 0.7, 1.4, 2.0)]  # r, x, r0, x0 (ohm/km), km


def feeder_net():
    net = pp.create_empty_network(sn_mva=100.0)
    for _ in range(3):
        pp.create_bus(net, vn_kv=FEEDER_KV)
    pp.create_ext_grid(net, 0, s_sc_max_mva=FEEDER_SC, rx_max=FEEDER_RX, x0x_max=FEEDER_X0X, r0x0_max=FEEDER_R0X0)
    for i, (r, x, r0, x0, km) in enumerate(FEEDER):
        pp.create_line_from_parameters(net, i, i + 1, length_km=km, r_ohm_per_km=r, x_ohm_per_km=x, c_nf_per_km=0.0,
                                       r0_ohm_per_km=r0, x0_ohm_per_km=x0, c0_nf_per_km=0.0, max_i_ka=1.0)
    return net


def feeder_grid():
    sbase = 100.0
    zb = FEEDER_KV ** 2 / sbase
    c = tv.HybridCircuit(name="feeder")
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=FEEDER_KV, slack=(i == 0)) for i in range(3)]
    for node in nodes:
        c.addCalculationNode(node)
    x1 = C_MAX * sbase / FEEDER_SC / np.sqrt(1 + FEEDER_RX ** 2)
    x0 = FEEDER_X0X * x1
    c.addGenerator(tv.Generator(name="grid", calc_node=nodes[0], Vset=1.0, r=FEEDER_RX * x1, x=x1,
                                r0=FEEDER_R0X0 * x0, x0=x0, r2=FEEDER_RX * x1, x2=x1))
    for i, (r, x, r0, x0, km) in enumerate(FEEDER):
        c.addAcLine(tv.AcLine(name=f"line {i}", calc_node_from=nodes[i], calc_node_to=nodes[i + 1], r=r * km / zb,
                              x=x * km / zb, b=0.0, r0=r0 * km / zb, x0=x0 * km / zb, b0=0.0, r2=r * km / zb,
                              x2=x * km / zb, b2=0.0))
    return c


@pytest.mark.parametrize("bus", [1, 2])
@pytest.mark.parametrize("tpe, pp_fault, phase_factor", [(T3, "3ph", 1.0), (LL, "2ph", np.sqrt(3)), (LG, "1ph", 3.0)])
def test_unbalanced_fault_currents_on_an_unloaded_feeder_match_pandapower(bus, tpe, pp_fault, phase_factor):
    net = feeder_net()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        sc.calc_sc(net, bus=bus, fault=pp_fault, case="max")
    grid = feeder_grid()
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, bus, 0.0), pf, [0], 1, True)
    # The positive-sequence fault current comes in over the line that feeds the bus (no shunts: the
    # same current at both ends, read at the end away from the fault).
    i1 = abs(res.Sf[0, bus - 1]) / grid.Sbase / abs(res.voltage1[0, bus - 1])
    i_ka = phase_factor * i1 * grid.Sbase / (np.sqrt(3) * FEEDER_KV)
    assert i_ka == pytest.approx(net.res_bus_sc.ikss_ka.at[bus] / C_MAX, rel=1e-9)


@needs_raw
def test_raw_branches_carry_their_positive_sequence_as_the_negative_one(ieee14):
    grid, _, _ = ieee14
    for line in grid.ac_lines:
        assert (line.r2, line.x2, line.b2) == (line.r, line.x, line.b), line.name
    nc = tv.compileAt(grid, 0)
    br = nc.branch_data
    assert br.nelm == 20  # lines and transformer windings
    for k in range(br.nelm):
        assert (br.r2[k], br.x2[k], br.b2[k]) == (br.r[k], br.x[k], br.b[k]), k
        assert abs(br.x[k]) > 1e-6, k


@needs_raw
@pytest.mark.parametrize("bus", [3, 8, 0, 13])
def test_an_imported_raw_case_gives_the_line_line_faults_of_pandapower(ieee14, bus):
    """pandapower's 2ph gives the fault current c / (2 Z1) only; its bus voltages and branch currents come
    from its three-phase run. With Z2 = Z1 (units, loads and branches alike) a bolted line-line fault draws
    half the three-phase current, so by superposition v1 = (U + V3) / 2 and v2 = (U - V3) / 2, and each
    branch end carries the positive-sequence current (I_pre + I3) / 2, where U and I_pre are the peer's
    power flow and V3, I3 its three-phase fault."""
    grid, pf, net = ieee14
    base_i = grid.Sbase / (np.sqrt(3) * net.bus.vn_kv.values)  # kA per p.u.
    tables = (("line", (("from_bus", "from"), ("to_bus", "to"))), ("trafo", (("hv_bus", "hv"), ("lv_bus", "lv"))))

    def end_currents(result, quantity):
        """Per branch end (table, index, bus): the current into the branch, p.u."""
        out = {}
        for table, ends in tables:
            r = net[result.format(table)]
            for i in net[table].index:
                for bus_col, side in ends:
                    b = int(net[table].at[i, bus_col])
                    out[(table, i, b)] = quantity(r, i, side, b)
        return out

    V_pre = net.res_bus.vm_pu.values * np.exp(1j * np.deg2rad(net.res_bus.va_degree.values))
    I_pre = end_currents("res_{}", lambda r, i, side, b: np.conj(
        (r.at[i, f"p_{side}_mw"] + 1j * r.at[i, f"q_{side}_mvar"]) / grid.Sbase / V_pre[b]))
    pp_type_c(net, bus)
    I3 = end_currents("res_{}_sc", lambda r, i, side, b: r.at[i, f"ikss_{side}_ka"] / base_i[b] * np.exp(
        1j * np.deg2rad(r.at[i, f"ikss_{side}_degree"])))
    V3 = np.full(len(net.bus), np.nan, dtype=complex)  # the peer gives its fault voltages at branch ends
    for sides in peer_branches(net):
        for b, V, _, _ in sides:
            V3[b] = V
    assert np.isfinite(V3).all() and abs(V3[bus]) < 1e-9
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        sc.calc_sc(net, bus=bus, fault="2ph", case="max", use_pre_fault_voltage=True)
    i_ll_ka = net.res_bus_sc.ikss_ka.at[bus]

    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(LL, bus, 0.0), pf, [0], 1, True)
    U = pf.voltage[0]
    np.testing.assert_allclose(res.voltage1[0], (U + V3) / 2, atol=1e-8, rtol=0)
    np.testing.assert_allclose(res.voltage2[0], (U - V3) / 2, atol=1e-8, rtol=0)
    assert not res.voltage0.any()
    # The phase current of the fault, sqrt(3) |I1|, against the peer's with its c_max traded for |U_h|;
    # Z1 at the fault bus from the short-circuit power.
    z1 = np.conj(grid.Sbase * abs(U[bus]) ** 2 / res.SCC[0, bus])
    i1 = (U[bus] - res.voltage1[0, bus]) / z1
    assert np.sqrt(3) * abs(i1) * base_i[bus] == pytest.approx(i_ll_ka * abs(U[bus]) / C_MAX, rel=1e-7)
    # Both ends of every branch.
    ends = branch_ends(grid)
    seen = set()
    for table, _ in tables:
        for i in net[table].index:
            buses = tuple(b for (t, j, b) in I3 if (t, j) == (table, i))
            k = ends.index(buses) if buses in ends else ends.index(buses[::-1])
            ours = {ends[k][0]: res.Sf[0, k], ends[k][1]: res.St[0, k]}
            for b in buses:
                I_ours = np.conj(ours[b] / grid.Sbase / res.voltage1[0, b])
                expected = (I_pre[(table, i, b)] + I3[(table, i, b)]) / 2
                assert I_ours == pytest.approx(expected, abs=1e-7), (table, i, b)
                seen.add((table, i))
    assert len(seen) == len(ends)  # every branch was checked
