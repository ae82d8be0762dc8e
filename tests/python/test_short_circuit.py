"""Short circuit: the sequence-network solve against an independent numpy model, hand checks,
a peer check against pandapower, and the options, results and input checks."""

import numpy as np
import pytest

import tarvikpa as tv

KINDS = [tv.ShortCircuitType.ThreePhase, tv.ShortCircuitType.LineGround, tv.ShortCircuitType.LineLine,
         tv.ShortCircuitType.LineLineGround]
TIGHT = tv.PowerFlowOptions(tolerance=1e-12, retry_with_other_methods=False)


def _line(c, nodes, f, t, name, r, x, b, time_steps, zero=(0.0, 0.0, 0.0), negative=None):
    r2, x2, b2 = negative if negative is not None else (r, x, b)
    c.addAcLine(tv.AcLine(name=name, calc_node_from=nodes[f], calc_node_to=nodes[t], time_steps=time_steps,
                          r=r, x=x, b=b, r0=zero[0], x0=zero[1], b0=zero[2], r2=r2, x2=x2, b2=b2, rate=80.0))


LOADS = [(2, 25.0, 10.0), (3, 15.0, 5.0), (4, 10.0, 4.0), (6, 12.0, 3.0)]  # bus, MW, MVAr at step 0


def two_island_grid(time_steps=2):
    """Island A (buses 0-4): a slack unit at bus 0 and a PV unit at bus 1, a line triangle 0-1-2 with
    zero-sequence data, a delta/grounded-star transformer 2-3 and a line 3-4, loads at 2, 3 and 4.
    Island B (buses 5-6): a slack unit and a loaded line. Loads grow by 10 % per step."""
    c = tv.HybridCircuit(name="faults", time_steps=time_steps)
    kv = [110.0, 110.0, 110.0, 20.0, 20.0, 20.0, 20.0]
    nodes = [tv.CalculationNode(name=f"bus {i}", time_steps=time_steps, nominal_voltage=kv[i],
                                slack=(i in (0, 5))) for i in range(7)]
    for node in nodes:
        c.addCalculationNode(node)
    units = [("slack A", 0, 0.0, 1.02, (0.004, 0.18), (0.002, 0.07), (0.005, 0.2)),
             ("pv A", 1, 30.0, 1.01, (0.006, 0.25), (0.003, 0.09), (0.007, 0.27)),
             ("slack B", 5, 0.0, 1.0, (0.01, 0.3), (0.005, 0.12), (0.01, 0.32))]
    for name, bus, p, vset, z1, z0, z2 in units:
        c.addGenerator(tv.Generator(name=name, calc_node=nodes[bus], time_steps=time_steps, P=p, Vset=vset,
                                    r=z1[0], x=z1[1], r0=z0[0], x0=z0[1], r2=z2[0], x2=z2[1]))
    _line(c, nodes, 0, 1, "line 0-1", 0.01, 0.05, 0.02, time_steps, zero=(0.03, 0.15, 0.01))
    _line(c, nodes, 1, 2, "line 1-2", 0.02, 0.08, 0.01, time_steps, zero=(0.05, 0.22, 0.006))
    _line(c, nodes, 0, 2, "line 0-2", 0.015, 0.06, 0.015, time_steps, zero=(0.04, 0.18, 0.01),
          negative=(0.016, 0.062, 0.015))
    c.addTransformer2W(tv.Transformer2W(name="trafo 2-3", calc_node_from=nodes[2], calc_node_to=nodes[3],
                                        time_steps=time_steps, Vhigh=110.0, Vlow=20.0, r=0.005, x=0.1,
                                        r0=0.005, x0=0.09, r2=0.005, x2=0.1, rate=50.0,
                                        wcf=tv.PhasesConnection.Delta, wct=tv.PhasesConnection.GroundedStar))
    _line(c, nodes, 3, 4, "line 3-4", 0.03, 0.06, 0.0, time_steps, zero=(0.09, 0.18, 0.0))
    _line(c, nodes, 5, 6, "line 5-6", 0.02, 0.1, 0.004, time_steps, zero=(0.06, 0.3, 0.002))
    for bus, p, q in LOADS:
        load = tv.Load(name=f"load {bus}", calc_node=nodes[bus], time_steps=time_steps, P=p, Q=q)
        c.addLoad(load)
        load.P = p * (1.0 + 0.1 * np.arange(time_steps))
        load.Q = q * (1.0 + 0.1 * np.arange(time_steps))
    return c


def sequence_ybus(nc, seq):
    """The bus admittance matrix of one sequence from the compiled branch, winding and unit data."""
    br, gen = nc.branch_data, nc.generator_data
    suffix = {0: "0", 1: "", 2: "2"}[seq]
    r, x = getattr(br, "r" + suffix), getattr(br, "x" + suffix)
    g, b = getattr(br, "g" + suffix), getattr(br, "b" + suffix)
    nb = nc.bus_data.nelm
    Y = np.zeros((nb, nb), dtype=complex)
    ys = 1.0 / (r + 1j * (x + 1e-20))
    bc2 = (g + 1j * b) / 2
    mp = br.k * br.tap_module
    tap = br.tap_module * np.exp(1j * br.tap_angle)
    vf, vt = br.vtap_f, br.vtap_t
    shift = np.exp(1j * np.pi / 6)
    D, S, GS = tv.PhasesConnection.Delta, tv.PhasesConnection.Star, tv.PhasesConnection.GroundedStar
    for k in range(br.nelm):
        if not br.active[k]:
            continue
        cf, ct = br.connection_from[k], br.connection_to[k]
        star_delta = {cf, ct} in ({S, D}, {GS, D})
        pff = pft = ptf = ptt = ys[k]
        if seq == 1 and star_delta:
            pft, ptf = ys[k] * shift, ys[k] / shift
        elif seq == 2 and star_delta:
            pft, ptf = ys[k] / shift, ys[k] * shift
        elif seq == 0 and not (cf == GS and ct == GS):
            # A grounded star facing a delta grounds its own side; anything else blocks the current.
            pff = ys[k] if (cf, ct) == (GS, D) else 0.0
            ptt = ys[k] if (cf, ct) == (D, GS) else 0.0
            pft = ptf = 0.0
        beq = br.beq[k] if seq != 0 else 0.0
        gsw = (br.G0sw[k] if seq != 0 else 0.0) + br.alpha3[k]
        yff = gsw + (pff + bc2[k] + 1j * beq) / (mp[k] ** 2 * vf[k] ** 2)
        yft = -pft / (np.conj(tap[k]) * vf[k] * vt[k])
        ytf = -ptf / (tap[k] * vf[k] * vt[k])
        ytt = (ptt + bc2[k]) / vt[k] ** 2
        f, t = br.F[k], br.T[k]
        Y[f, f] += yff
        Y[f, t] += yft
        Y[t, f] += ytf
        Y[t, t] += ytt
    gen_bus = gen.get_calc_node_indices()
    for u in range(gen.nelm):
        if gen.active[u]:
            Y[gen_bus[u], gen_bus[u]] += 1.0 / (getattr(gen, "r" + suffix)[u] + 1j * getattr(gen, "x" + suffix)[u])
    return Y


def branch_admittances(nc):
    """Positive-sequence Yf and Yt as dense matrices, recovered branch by branch from the same data."""
    br = nc.branch_data
    nb = nc.bus_data.nelm
    Yf = np.zeros((br.nelm, nb), dtype=complex)
    Yt = np.zeros((br.nelm, nb), dtype=complex)
    for k in range(br.nelm):
        if not br.active[k]:
            continue
        ys = 1.0 / (br.r[k] + 1j * (br.x[k] + 1e-20))
        bc2 = (br.g[k] + 1j * br.b[k]) / 2
        mp = br.k[k] * br.tap_module[k]
        tap = br.tap_module[k] * np.exp(1j * br.tap_angle[k])
        vf, vt = br.vtap_f[k], br.vtap_t[k]
        cf, ct = br.connection_from[k], br.connection_to[k]
        D, S, GS = tv.PhasesConnection.Delta, tv.PhasesConnection.Star, tv.PhasesConnection.GroundedStar
        star_delta = {cf, ct} in ({S, D}, {GS, D})
        shift = np.exp(1j * np.pi / 6) if star_delta else 1.0
        f, t = br.F[k], br.T[k]
        Yf[k, f] = br.G0sw[k] + br.alpha3[k] + (ys + bc2 + 1j * br.beq[k]) / (mp ** 2 * vf ** 2)
        Yf[k, t] = -ys * shift / (np.conj(tap) * vf * vt)
        Yt[k, f] = -ys / shift / (tap * vf * vt)
        Yt[k, t] = (ys + bc2) / vt ** 2
    return Yf, Yt


def oracle(grid, pf, row, t, tpe, h, zf, island):
    """The fault solve of one island in numpy: returns v0, v1, v2, SCC and Sf over the island, and
    the sequence currents I0, I1, I2 into the fault."""
    nc = tv.compileAt(grid, t)
    Ys = [sequence_ybus(nc, s)[np.ix_(island, island)] for s in range(3)]
    Yf, _ = branch_admittances(nc)
    U = pf.voltage[row, island].copy()
    # The delta/star transformer 2-3 turns the positive-sequence network behind it by -30 degrees,
    # which the power flow leaves out: its pre-fault voltages are turned to match.
    for bus in (3, 4):
        if bus in island:
            U[island.index(bus)] *= np.exp(-1j * np.pi / 6)
    # Each load is the admittance that draws its pre-fault power at its pre-fault voltage, in the
    # positive and negative sequence.
    for bus, p, q in LOADS:
        if bus in island:
            k = island.index(bus)
            s_load = (p + 1j * q) * (1.0 + 0.1 * t) / grid.Sbase
            for seq in (1, 2):
                Ys[seq][k, k] += np.conj(s_load) / abs(U[k]) ** 2
    Zs = [np.linalg.inv(Y) for Y in Ys]
    Z0, Z1, Z2 = (Z[h, h] for Z in Zs)
    Uh = U[h]
    I0 = I1 = I2 = 0.0
    if tpe == tv.ShortCircuitType.ThreePhase:
        I1 = Uh / (Z1 + zf)
    elif tpe == tv.ShortCircuitType.LineGround:
        I0 = I1 = I2 = Uh / (Z0 + Z1 + Z2 + 3 * zf)
    elif tpe == tv.ShortCircuitType.LineLine:
        I1 = Uh / (Z1 + Z2 + zf)
        I2 = -I1
    else:
        D = Z0 + Z2 + 3 * zf
        I1 = Uh / (Z1 + Z2 * (Z0 + 3 * zf) / D)
        I0, I2 = -I1 * Z2 / D, -I1 * (Z0 + 3 * zf) / D
    v0, v1, v2 = -Zs[0][:, h] * I0, U - Zs[1][:, h] * I1, -Zs[2][:, h] * I2
    scc = grid.Sbase * np.abs(U) ** 2 / np.conj(np.diag(Zs[1]))
    branches = [k for k in range(nc.branch_data.nelm)
                if nc.branch_data.F[k] in island and nc.branch_data.active[k]]
    full_v1 = np.zeros(nc.bus_data.nelm, dtype=complex)
    full_v1[island] = v1
    Sf = (full_v1[nc.branch_data.F[branches]] * np.conj(Yf[branches] @ full_v1)) * grid.Sbase
    return v0, v1, v2, scc, branches, Sf, np.array([I0, I1, I2], dtype=complex)


@pytest.fixture(scope="module")
def faults():
    grid = two_island_grid()
    pf = tv.runPowerFlow(grid, TIGHT, [1, 0], 1, True)
    assert all(pf.converged)
    return grid, pf


@pytest.mark.parametrize("tpe", KINDS)
def test_every_fault_kind_matches_the_numpy_model_in_both_islands(faults, tpe):
    grid, pf = faults
    zf = 0.002 + 0.01j
    for h, island in [(2, [0, 1, 2, 3, 4]), (4, [0, 1, 2, 3, 4]), (6, [5, 6])]:
        res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, h, zf), pf, [1, 0], 1, True)
        others = [b for b in range(7) if b not in island]
        for row, t in enumerate([1, 0]):
            v0, v1, v2, scc, branches, Sf, currents = oracle(grid, pf, row, t, tpe, island.index(h), zf, island)
            np.testing.assert_allclose(res.voltage0[row, island], v0, atol=1e-8, rtol=0)
            np.testing.assert_allclose(res.voltage1[row, island], v1, atol=1e-8, rtol=0)
            np.testing.assert_allclose(res.voltage2[row, island], v2, atol=1e-8, rtol=0)
            np.testing.assert_allclose(res.SCC[row, island] / grid.Sbase, scc / grid.Sbase, atol=1e-8, rtol=0)
            np.testing.assert_allclose(res.Sf[row, branches] / grid.Sbase, Sf / grid.Sbase, atol=1e-8, rtol=0)
            np.testing.assert_allclose(res.fault_currents[row], currents, atol=1e-8, rtol=0)
            # The other island is not faulted: its columns stay zero.
            assert not res.voltage1[row, others].any() and not res.SCC[row, others].any()
        # The two steps differ (the loads grow), so each row is its own step's.
        assert not np.allclose(res.voltage1[0], res.voltage1[1], atol=1e-6)


def test_the_kinds_put_their_own_conditions_on_the_fault_bus(faults):
    grid, pf = faults
    h = 2
    res = {tpe: tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, h, 0.0), pf, [1, 0], 1, True) for tpe in KINDS}
    three = res[tv.ShortCircuitType.ThreePhase]
    assert abs(three.voltage1[0, h]) < 1e-12
    assert not three.voltage0.any() and not three.voltage2.any()
    lg = res[tv.ShortCircuitType.LineGround]
    assert abs(lg.voltage0[0, h] + lg.voltage1[0, h] + lg.voltage2[0, h]) < 1e-12  # phase a grounded
    ll = res[tv.ShortCircuitType.LineLine]
    assert not ll.voltage0.any()
    assert abs(ll.voltage1[0, h] - ll.voltage2[0, h]) < 1e-12  # phases b and c joined
    llg = res[tv.ShortCircuitType.LineLineGround]
    v = [llg.voltage0[0, h], llg.voltage1[0, h], llg.voltage2[0, h]]
    assert max(abs(v[0] - v[1]), abs(v[1] - v[2])) < 1e-12  # phases b and c grounded


def test_fault_currents_are_the_applied_faults_and_scc_is_the_three_phase_power(faults):
    # Through a fault impedance zf the fault's own voltages carry its currents, whatever the frame
    # the sequence networks turn the voltages by: v1 = zf I1 for three phases, v0 + v1 + v2 = 3 zf I0
    # for line-ground, v1 - v2 = zf I1 for line-line.
    grid, pf = faults
    h, zf = 2, 0.05 + 0.1j
    res = {tpe: tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, h, zf), pf, [1, 0], 1, True) for tpe in KINDS}
    three, lg, ll = (res[k] for k in KINDS[:3])
    I0, I1, I2 = three.fault_currents[0]
    assert I0 == 0 and I2 == 0 and abs(three.voltage1[0, h] - zf * I1) < 1e-12
    I0, I1, I2 = lg.fault_currents[0]
    assert I0 == I1 == I2 and abs(lg.voltage0[0, h] + lg.voltage1[0, h] + lg.voltage2[0, h] - 3 * zf * I0) < 1e-12
    I0, I1, I2 = ll.fault_currents[0]
    assert I0 == 0 and I2 == -I1 and abs(ll.voltage1[0, h] - ll.voltage2[0, h] - zf * I1) < 1e-12
    # SCC is the bus's three-phase power from its pre-fault voltage: equal for every fault kind,
    # and not the power of the fault applied (S = Sbase |v1_h|^2 / conj(zf) of a three-phase fault).
    for tpe in KINDS[1:]:
        np.testing.assert_array_equal(res[tpe].SCC, three.SCC)
    s_fault = grid.Sbase * abs(three.voltage1[0, h]) ** 2 / np.conj(zf)
    assert abs(three.SCC[0, h] - s_fault) > 0.1 * abs(s_fault)
    # The README's phase currents: a line-ground fault draws 3 I0 in phase a only.
    a = np.exp(2j * np.pi / 3)
    A = np.array([[1, 1, 1], [1, a * a, a], [1, a, a * a]])
    I_abc = A @ lg.fault_currents[0]
    np.testing.assert_allclose(I_abc, [3 * lg.fault_currents[0, 0], 0, 0], atol=1e-12)


def radial_grid(gen_x=0.2, line_x=0.1, with_zero_sequence=False, **unit):
    """An unloaded source at 1 p.u. behind one line: generator x then line x, pure reactances.
    `unit` replaces any of the source's impedances."""
    c = tv.HybridCircuit(name="radial")
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=20.0, slack=(i == 0)) for i in range(2)]
    for node in nodes:
        c.addCalculationNode(node)
    z = dict(x=gen_x, **(dict(x0=0.05, x2=0.2) if with_zero_sequence else {}))
    z.update(unit)
    c.addGenerator(tv.Generator(name="source", calc_node=nodes[0], Vset=1.0, **z))
    c.addAcLine(tv.AcLine(name="line", calc_node_from=nodes[0], calc_node_to=nodes[1], r=0.0, x=line_x, b=0.0,
                          r0=0.0, x0=3 * line_x, b0=0.0, r2=0.0, x2=line_x, b2=0.0))
    return c


def test_bolted_faults_behind_a_line_carry_the_textbook_currents():
    grid = radial_grid(with_zero_sequence=True)
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    three = tv.runShortCircuit(grid, tv.ShortCircuitOptions(tv.ShortCircuitType.ThreePhase, 1, 0.0), pf, [0], 1, True)
    # The source bus keeps 1 - 0.2 / 0.3 of its voltage; the line carries 1 / 0.3.
    np.testing.assert_allclose(three.voltage1[0], [1.0 / 3.0, 0.0], atol=1e-12)
    current = abs(three.Sf[0, 0]) / grid.Sbase / abs(three.voltage1[0, 0])
    assert current == pytest.approx(1.0 / 0.3, rel=1e-12)
    # The pre-fault voltage is 1 p.u. everywhere on this unloaded lossless grid.
    assert three.SCC[0, 1] == pytest.approx(grid.Sbase / np.conj(0.3j), rel=1e-12)
    assert three.SCC[0, 0] == pytest.approx(grid.Sbase / np.conj(0.2j), rel=1e-12)

    lg = tv.runShortCircuit(grid, tv.ShortCircuitOptions(tv.ShortCircuitType.LineGround, 1, 0.0), pf, [0], 1, True)
    Z0, Z1, Z2 = 0.05j + 0.3j, 0.3j, 0.2j + 0.1j
    I0 = 1.0 / (Z0 + Z1 + Z2)
    assert lg.voltage0[0, 1] == pytest.approx(-I0 * Z0, abs=1e-12)
    assert lg.voltage2[0, 1] == pytest.approx(-I0 * Z2, abs=1e-12)
    assert lg.voltage1[0, 1] == pytest.approx(1.0 - I0 * Z1, abs=1e-12)


TINY = 1e-20  # the placeholder that files and the model's defaults store for "no impedance"
NAN, INF = float("nan"), float("inf")
T3, LG, LL, LLG = KINDS
UNIT_DATA_CASES = [
    # source impedances (besides x = 0.2), fault kind, error naming the sequence (None: solves)
    ({}, T3, None),
    ({}, LL, r"Generator 'source' has no negative-sequence impedance \(r2 and x2 not given\)"),
    ({}, LG, r"Generator 'source' has no zero-sequence impedance \(r0 and x0 not given\)"),
    (dict(x2=0.2), LLG, "'source' has no zero-sequence"),
    (dict(x0=0.05), LLG, "'source' has no negative-sequence"),
    (dict(x=0.0), T3, r"'source' has no positive-sequence impedance \(r and x not given\)"),
    (dict(r=TINY, x=TINY), T3, "'source' has no positive-sequence"),
    (dict(r=-TINY, x=0.0), T3, "'source' has no positive-sequence"),
    (dict(r0=TINY, x0=TINY, x2=0.2), LG, "'source' has no zero-sequence"),
    (dict(r2=TINY, x2=TINY, x0=0.05), LLG, "'source' has no negative-sequence"),
    # one part given is data: a pure reactance or a pure resistance
    (dict(r0=TINY, x0=0.05, x2=0.2), LG, None),
    (dict(r2=0.2, x2=TINY, x0=0.05), LL, None),
    (dict(x=NAN), T3, "'source' has a positive-sequence impedance that is not a finite number"),
    (dict(x0=0.05, r2=INF, x2=0.2), LL, "'source' has a negative-sequence impedance that is not a finite number"),
]


@pytest.mark.parametrize("unit, tpe, error", UNIT_DATA_CASES)
def test_a_unit_without_data_of_a_needed_sequence_stops_the_fault(unit, tpe, error):
    grid = radial_grid(**unit)
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    options = tv.ShortCircuitOptions(tpe, 1, 0.0)
    if error is None:
        res = tv.runShortCircuit(grid, options, pf, [0], 1, True)
        assert np.isfinite(res.voltage1).all() and abs(res.voltage1[0, 0]) < 1.0
        return
    with pytest.raises(ValueError, match=error):
        tv.runShortCircuit(grid, options, pf, [0], 1, True)


def test_units_without_data_matter_only_when_active_and_in_the_faulted_island():
    grid = radial_grid(with_zero_sequence=True)
    nodes = grid.calculation_nodes
    store = tv.Battery(name="store", calc_node=nodes[1], P=0.0)
    assert (store.r, store.x, store.r0, store.x2) == (TINY, TINY, TINY, TINY)  # no data in any sequence
    grid.addBattery(store)
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    with pytest.raises(ValueError, match="Battery 'store' has no positive-sequence impedance"):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, 1, 0.0), pf, [0], 1, True)
    store.active = [0]
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(LG, 1, 0.0), pf, [0], 1, True)
    Z0, Z1, Z2 = 0.05j + 0.3j, 0.3j, 0.2j + 0.1j
    assert res.voltage1[0, 1] == pytest.approx(1.0 - Z1 / (Z0 + Z1 + Z2), abs=1e-12)
    # A unit without data in another island does not stop a fault elsewhere.
    other = tv.CalculationNode(name="far", nominal_voltage=20.0, slack=True)
    grid.addCalculationNode(other)
    grid.addGenerator(tv.Generator(name="far unit", calc_node=other, Vset=1.0))
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    tv.runShortCircuit(grid, tv.ShortCircuitOptions(LG, 1, 0.0), pf, [0], 1, True)
    with pytest.raises(ValueError, match="'far unit' has no positive"):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(T3, 2, 0.0), pf, [0], 1, True)


@pytest.mark.parametrize("zf", [complex(NAN, 0.0), complex(0.0, NAN), complex(INF, 0.0), complex(0.0, -INF)])
def test_a_fault_impedance_that_is_not_a_number_is_refused(zf):
    with pytest.raises(ValueError, match="fault impedance must be a finite number"):
        tv.ShortCircuitOptions(T3, 1, zf)


@pytest.mark.parametrize("zip_parts", [dict(P=12.0, Q=5.0), dict(IP=12.0, IQ=5.0), dict(YP=12.0, YQ=-5.0),
                                       dict(P=4.0, Q=-2.0, IP=5.0, IQ=3.0, YP=6.0, YQ=4.0)])
def test_every_part_of_a_zip_load_enters_as_the_admittance_of_its_pre_fault_power(zip_parts):
    """A load of constant current or admittance gives the fault the state that a constant-power load
    drawing the same pre-fault power gives (which the pandapower comparison checks)."""
    grids = []
    for parts in (zip_parts, None):
        grid = radial_grid(with_zero_sequence=True)
        node = grid.calculation_nodes[1]
        if parts is None:
            drawn = -grids[0][1].Scalc[0, 1]  # what the ZIP load draws at its power-flow voltage
            parts = dict(P=drawn.real, Q=drawn.imag)
        grid.addLoad(tv.Load(name="load", calc_node=node, **parts))
        grids.append((grid, tv.runPowerFlow(grid, TIGHT, [0], 1, True)))
    (zip_grid, zip_pf), (pq_grid, pq_pf) = grids
    np.testing.assert_allclose(zip_pf.voltage, pq_pf.voltage, atol=1e-12, rtol=0)
    assert abs(abs(zip_pf.voltage[0, 1]) - 1.0) > 1e-3  # the load is felt
    for tpe in (T3, LG):
        options = tv.ShortCircuitOptions(tpe, 1, 0.01 + 0.02j)
        a = tv.runShortCircuit(zip_grid, options, zip_pf, [0], 1, True)
        b = tv.runShortCircuit(pq_grid, options, pq_pf, [0], 1, True)
        for name in ("voltage0", "voltage1", "voltage2"):
            np.testing.assert_allclose(getattr(a, name), getattr(b, name), atol=1e-12, rtol=0)


def test_a_floating_zero_sequence_network_is_singular():
    # A delta winding on both sides leaves bus 1 without any zero-sequence path to ground.
    grid = radial_grid(with_zero_sequence=True)
    line = grid.ac_lines[0]
    grid.deleteAcLine(line)
    nodes = grid.calculation_nodes
    grid.addTransformer2W(tv.Transformer2W(name="dd", calc_node_from=nodes[0], calc_node_to=nodes[1], Vhigh=20.0,
                                           Vlow=20.0, r=0.0, x=0.1, x0=0.1, x2=0.1, g0=0.0, b0=0.0,
                                           wcf=tv.PhasesConnection.Delta,
                                           wct=tv.PhasesConnection.Delta))
    pf = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    with pytest.raises(RuntimeError, match=r"spsolve\(\): solution not found"):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(tv.ShortCircuitType.LineGround, 1), pf, [0], 1, True)
    tv.runShortCircuit(grid, tv.ShortCircuitOptions(tv.ShortCircuitType.LineLine, 1), pf, [0], 1, True)


def test_pandapower_three_phase_current_matches_with_its_voltage_factor_divided_out():
    pp = pytest.importorskip("pandapower")
    sc = pytest.importorskip("pandapower.shortcircuit")
    vn, s_sc, c_max = 20.0, 500.0, 1.1
    x_lines = [0.4, 0.25]  # ohm
    net = pp.create_empty_network(sn_mva=100.0)
    buses = [pp.create_bus(net, vn_kv=vn) for _ in range(3)]
    pp.create_ext_grid(net, buses[0], s_sc_max_mva=s_sc, rx_max=0.0)
    for i, x in enumerate(x_lines):
        pp.create_line_from_parameters(net, buses[i], buses[i + 1], length_km=1.0, r_ohm_per_km=0.0,
                                       x_ohm_per_km=x, c_nf_per_km=0.0, max_i_ka=1.0)
    sc.calc_sc(net, case="max", bus=buses[2])
    ikss = net.res_bus_sc.ikss_ka.at[buses[2]]

    z_base = vn ** 2 / 100.0
    c = tv.HybridCircuit(name="peer")
    nodes = [tv.CalculationNode(name=f"bus {i}", nominal_voltage=vn, slack=(i == 0)) for i in range(3)]
    for node in nodes:
        c.addCalculationNode(node)
    c.addGenerator(tv.Generator(name="grid", calc_node=nodes[0], Vset=1.0, x=c_max * 100.0 / s_sc))
    for i, x in enumerate(x_lines):
        c.addAcLine(tv.AcLine(name=f"line {i}", calc_node_from=nodes[i], calc_node_to=nodes[i + 1], r=0.0,
                              x=x / z_base, b=0.0))
    pf = tv.runPowerFlow(c, TIGHT, [0], 1, True)
    res = tv.runShortCircuit(c, tv.ShortCircuitOptions(tv.ShortCircuitType.ThreePhase, 2, 0.0), pf, [0], 1, True)
    i_pu = abs(res.Sf[0, 1]) / c.Sbase / abs(res.voltage1[0, 1])
    i_ka = i_pu * 100.0 / (np.sqrt(3) * vn)
    assert i_ka == pytest.approx(ikss / c_max, rel=1e-6)


def test_any_thread_count_gives_the_serial_results_bit_for_bit():
    grid = two_island_grid(time_steps=12)
    pf = tv.runPowerFlow(grid, TIGHT, [], 1, True)
    options = tv.ShortCircuitOptions(tv.ShortCircuitType.LineLineGround, 3, 0.01j)
    serial = tv.runShortCircuit(grid, options, pf, [], 1, True)
    for threads in (0, 3, 5, 64):
        other = tv.runShortCircuit(grid, options, pf, [], threads, True)
        for name in ("voltage0", "voltage1", "voltage2", "SCC", "Scalc", "Sf", "St", "Loading"):
            assert np.array_equal(getattr(serial, name), getattr(other, name)), (name, threads)


def test_results_rows_follow_the_request_and_carry_names_and_stamps(faults):
    grid, pf = faults
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(), pf, [1, 0], 2, True)
    single = tv.runShortCircuit(grid, tv.ShortCircuitOptions(), tv.runPowerFlow(grid, TIGHT, [0], 1, True), [0],
                                1, True)
    np.testing.assert_allclose(res.voltage1[1], single.voltage1[0], atol=1e-10)
    assert list(res.time_indices) == [grid.time_array[1], grid.time_array[0]]
    assert res.bus_names == [f"bus {i}" for i in range(7)]
    assert len(res.branch_names) == 6 and res.hvdc_names == []
    assert res.bus_types.dtype == np.uint64 and res.bus_types.shape == res.Scalc.shape
    assert not res.bus_types.any() and not res.tap_module.any()
    np.testing.assert_array_equal(res.F, pf.F)  # each branch's ends, as the power flow gives them
    np.testing.assert_array_equal(res.T, pf.T)
    assert res.hvdc_Pf.shape == (2, 0)
    assert res.logger == [] and res.elapsed > 0
    a = res.voltage1
    with pytest.raises(ValueError, match="read-only"):
        a[:] = 0
    assert res.voltage1.any()
    everything = tv.runShortCircuit(grid, tv.ShortCircuitOptions(), pf, [], 1, True)
    assert everything.voltage1.shape == (2, 7)
    with pytest.raises(TypeError):
        tv.ShortCircuitResults()


def test_inputs_are_checked_before_any_work(faults):
    grid, pf = faults
    with pytest.raises(IndexError):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(bus_idx=7), pf, [1, 0], 1, True)
    with pytest.raises(IndexError):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(), pf, [1, 2], 1, True)
    with pytest.raises(ValueError, match="one row per requested time step"):
        tv.runShortCircuit(grid, tv.ShortCircuitOptions(), pf, [0], 1, True)
    with pytest.raises(ValueError, match="7 is not a valid ShortCircuitType"):
        tv.ShortCircuitOptions(tv.ShortCircuitType(7))
    with pytest.raises(TypeError):
        tv.ShortCircuitOptions(2)
    with pytest.raises(TypeError):
        tv.ShortCircuitOptions(bus_idx=-1)
    tv.ShortCircuitOptions(tv.ShortCircuitType.LineGround, 5, 0.1)


def test_an_inactive_fault_bus_leaves_its_row_zero_and_says_so():
    grid = two_island_grid(time_steps=2)
    grid.calculation_nodes[6].setActiveAt(1, 0)
    pf = tv.runPowerFlow(grid, TIGHT, [0, 1], 1, True)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(bus_idx=6), pf, [0, 1], 1, True)
    assert res.voltage1[0].any() and not res.voltage1[1].any() and not res.Sf[1].any()
    assert res.fault_currents[0].any() and not res.fault_currents[1].any()
    assert len(res.logger) == 1 and "fault bus 6" in res.logger[0]


def test_a_pre_fault_power_flow_that_did_not_converge_stops_the_fault():
    # Step 1 asks 4000 MW of island B's line (x = 0.1 p.u.), far past what it can carry: the power flow
    # of that island cannot converge, while island A and step 0 do.
    grid = two_island_grid(time_steps=2)
    load = next(ld for ld in grid.loads if ld.name == "load 6")
    load.P = np.array([12.0, 4000.0])
    pf = tv.runPowerFlow(grid, TIGHT, [0, 1], 1, True)
    assert list(pf.converged) == [True, False]
    for threads in (1, 2):
        for tpe in KINDS:
            with pytest.raises(ValueError, match="did not converge at time step 1"):
                tv.runShortCircuit(grid, tv.ShortCircuitOptions(tpe, 6, 0.0), pf, [0, 1], threads, True)
    # The step that converged runs, and so does a fault in the island whose power flow converged.
    pf0 = tv.runPowerFlow(grid, TIGHT, [0], 1, True)
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(bus_idx=6), pf0, [0], 1, True)
    assert np.isfinite(res.SCC[0, 6]) and abs(res.voltage1[0, 6]) < abs(pf0.voltage[0, 6])
    res = tv.runShortCircuit(grid, tv.ShortCircuitOptions(bus_idx=2), pf, [0, 1], 1, True)
    assert np.all(np.abs(res.voltage1[:, 2]) < 0.5 * np.abs(pf.voltage[:, 2]))
    assert np.isfinite(res.SCC[:, :5]).all() and not res.voltage1[:, 5:].any()
