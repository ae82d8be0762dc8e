"""The linear (DC) and fast-decoupled matrices of a numeric circuit, from Python, on the IEEE 14-bus
example grid."""


import numpy as np
import pytest
import scipy.sparse as sp

import tarvikpa as tv



@pytest.fixture
def nc(ieee14):
    return tv.compileAt(ieee14.build_ieee14())


def branch_rows(ieee14):
    """The example's branch rows in the circuit's branch order: the lines, then the transformers."""
    return ([row for row in ieee14.BRANCHES if not row[5]]
            + [row for row in ieee14.BRANCHES if row[5]])


def dc_matrices(rows, nbus, tap_module):
    """Bbus and Bf of the DC model, assembled from each branch's reactance and tap module:
    b = 1 / (|tap_module| x)."""
    Bbus = np.zeros((nbus, nbus))
    Bf = np.zeros((len(rows), nbus))
    for k, ((f, t, _, x, _, _), tm) in enumerate(zip(rows, tap_module)):
        b = 1.0 / (abs(tm) * x)
        f, t = f - 1, t - 1
        Bbus[[f, t], [f, t]] += b
        Bbus[f, t] -= b
        Bbus[t, f] -= b
        Bf[k, f], Bf[k, t] = b, -b
    return Bbus, Bf


def dense(matrix, dtype=np.float64):
    assert sp.issparse(matrix) and matrix.format == "csc" and matrix.dtype == dtype
    return matrix.toarray()


def test_empty_records_and_read_only_members():
    for record, names in ((tv.LinearMatrices(), ("Bbus", "Bf", "Bt")),
                          (tv.FastDecoupledMatrices(), ("B1", "B2"))):
        for name in names:
            assert dense(getattr(record, name)).shape == (0, 0)
            with pytest.raises(AttributeError):
                setattr(record, name, sp.csc_matrix((0, 0)))
    assert not hasattr(tv.LinearMatrices(), "Btau")


@pytest.mark.parametrize("taps", [
    {},  # as compiled: the windings' ratio is a virtual tap, which the linear model leaves out
    {17: 0.978, 18: 0.969, 19: 0.932},  # the same ratios as tap modules
    {0: -0.5, 19: 1.1},  # the modulus of a negative tap module
])
def test_linear_matrices_follow_reactances_and_taps(ieee14, nc, taps):
    rows = branch_rows(ieee14)
    assert list(nc.branch_data.vtap_f[-3:]) == pytest.approx([row[5] for row in rows[-3:]])
    tap_module = np.ones(len(rows))
    for k, tm in taps.items():
        nc.branch_data.setTapModuleAt(k, tm)
        tap_module[k] = tm
    Bbus, Bf = dc_matrices(rows, 14, tap_module)
    linear = nc.getLinearMatrices(nc.getConnectivity())
    np.testing.assert_allclose(dense(linear.Bbus), Bbus, rtol=0, atol=1e-12)
    np.testing.assert_allclose(dense(linear.Bf), Bf, rtol=0, atol=1e-12)
    np.testing.assert_allclose(dense(linear.Bt), -Bf, rtol=0, atol=1e-12)
    assert linear.Bbus.shape == (14, 14) and linear.Bf.shape == (20, 14)


def test_phase_shift_and_resistance_do_not_enter(nc):
    before = dense(nc.getLinearMatrices(nc.getConnectivity()).Bbus)
    transformer = 17  # 4-7, the first transformer after the 17 lines
    nc.branch_data.setTapAngleAt(transformer, 0.1)
    nc.branch_data.setRAt(transformer, 0.05)
    linear = nc.getLinearMatrices(nc.getConnectivity())
    np.testing.assert_array_equal(dense(linear.Bbus), before)


def test_inactive_branch_drops_out(ieee14, nc):
    nc.branch_data.setActiveAt(0, 0)
    rows = branch_rows(ieee14)
    Bbus, _ = dc_matrices(rows[1:], 14, np.ones(len(rows) - 1))
    linear = nc.getLinearMatrices(nc.getConnectivity())
    np.testing.assert_allclose(dense(linear.Bbus), Bbus, rtol=0, atol=1e-12)
    assert not dense(linear.Bf)[0].any() and dense(linear.Bf)[1].any()


def fast_decoupled_reference(nc, indices):
    """B' and B'' built from the incidence and the branch columns as sparse products, then cut down to
    the non-slack and PQ buses."""
    conn = nc.getConnectivity()
    Cf, Ct = conn.Cf.astype(float), conn.Ct.astype(float)
    br = nc.branch_data
    b1 = 1.0 / (br.x + 1e-20)
    D1 = sp.diags(b1)
    Bp = Cf.T @ (D1 @ Cf - D1 @ Ct) + Ct.T @ (-D1 @ Cf + D1 @ Ct)
    b2 = b1 + br.b
    tm, vf, vt = br.tap_module, br.vtap_f, br.vtap_t
    b2ff = -b2 / (tm ** 2 * vf ** 2)
    b2ft = -b1 / (tm * vf * vt)
    b2tt = -b2 / vt ** 2
    Bpp = (Cf.T @ (-sp.diags(b2ff) @ Cf + sp.diags(b2ft) @ Ct)
           + Ct.T @ (sp.diags(b2ft) @ Cf - sp.diags(b2tt) @ Ct))
    ns, pq = indices.no_slack.astype(np.intp), indices.pq.astype(np.intp)
    return Bp.toarray()[np.ix_(ns, ns)], Bpp.toarray()[np.ix_(pq, pq)]


def test_fast_decoupled_matrices_over_the_unknowns(nc):
    indices = nc.getSimulationIndices(nc.getInjections().S0)
    assert len(indices.no_slack) == 13 and len(indices.pq) == 9
    fd = nc.getFastDecoupledAdmittances(nc.getConnectivity(), indices)
    B1, B2 = dense(fd.B1), dense(fd.B2)
    assert B1.shape == (13, 13) and B2.shape == (9, 9)
    B1_ref, B2_ref = fast_decoupled_reference(nc, indices)
    np.testing.assert_allclose(B1, B1_ref, rtol=1e-14, atol=1e-12)
    np.testing.assert_allclose(B2, B2_ref, rtol=1e-14, atol=1e-12)
    # B' ignores the taps: the 4-7 transformer's off-diagonal entry is -1 / x.
    four, seven = (list(indices.no_slack).index(bus) for bus in (3, 6))
    assert B1[four, seven] == pytest.approx(-1.0 / 0.20912, rel=1e-14)
    # B'' sees it: -1 / (tap x) with the tap 0.978.
    four, seven = (list(indices.pq).index(bus) for bus in (3, 6))
    assert B2[four, seven] == pytest.approx(-1.0 / (0.978 * 0.20912), rel=1e-12)


def test_every_bus_pq_but_the_slack(nc):
    indices = nc.getSimulationIndices(nc.getInjections().S0, pv2pq=True)
    fd = nc.getFastDecoupledAdmittances(nc.getConnectivity(), indices)
    assert fd.B1.shape == fd.B2.shape == (13, 13)
    B1_ref, B2_ref = fast_decoupled_reference(nc, indices)
    np.testing.assert_allclose(dense(fd.B1), B1_ref, rtol=1e-14, atol=1e-12)
    np.testing.assert_allclose(dense(fd.B2), B2_ref, rtol=1e-14, atol=1e-12)


def test_records_of_another_circuit_are_refused(nc):
    small = tv.NumericCircuit(3, 2, 0, 0, 0, 0, 0, 100.0)
    conn = nc.getConnectivity()
    indices = nc.getSimulationIndices(nc.getInjections().S0)
    with pytest.raises(ValueError):
        nc.getLinearMatrices(small.getConnectivity())
    with pytest.raises(ValueError):
        nc.getFastDecoupledAdmittances(small.getConnectivity(), indices)
    with pytest.raises(ValueError):
        nc.getFastDecoupledAdmittances(conn, tv.SimulationIndices(3))
    with pytest.raises(TypeError):
        nc.getFastDecoupledAdmittances(conn, nc.getInjections())
