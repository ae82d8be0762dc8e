"""getSbus and getJacobian from Python, against the numeric circuits and PYPOWER's derivatives."""

import numpy as np
import pytest

import tarvikpa as tv
from power_flow_grids import three_bus_grid


def test_sbus_has_one_row_per_step_of_constant_power_injections():
    grid = three_bus_grid(time_steps=3, load_profile=[1.0, 1.5, 0.5])
    S = tv.getSbus(grid)
    assert S.dtype == np.complex128 and S.shape == (3, 3)
    for t in range(3):
        np.testing.assert_array_equal(S[t], tv.compileAt(grid, t).getInjections().S0)
    assert S[1, 2] == pytest.approx(-0.9 - 0.375j)


def test_jacobian_matches_the_derivatives_of_the_bus_powers():
    pytest.importorskip("pypower")
    from pypower.dSbus_dV import dSbus_dV

    nc = tv.compileAt(three_bus_grid(), 0)
    indices = nc.getSimulationIndices(nc.getInjections().S0)
    Ybus = nc.getAdmittances(nc.getConnectivity()).Ybus
    V = nc.Vbus
    dVm, dVa = (d.toarray() for d in dSbus_dV(Ybus.tocsr(), V))
    pvpq, pq = np.r_[indices.pv, indices.pq].astype(int), np.asarray(indices.pq, dtype=int)
    expected = np.block([[dVa[np.ix_(pvpq, pvpq)].real, dVm[np.ix_(pvpq, pq)].real],
                         [dVa[np.ix_(pq, pvpq)].imag, dVm[np.ix_(pq, pq)].imag]])
    J = tv.getJacobian(nc)
    assert J.shape == (3, 3)
    np.testing.assert_allclose(J.toarray(), expected, atol=1e-12)
