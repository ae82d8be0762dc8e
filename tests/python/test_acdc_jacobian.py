"""getAcDcJacobian: the Jacobian of the AC/DC model of a whole numeric circuit."""

import numpy as np
import pytest
import scipy.sparse

import tarvikpa as tv


def two_buses():
    """A slack bus and a load bus joined by a line of reactance 0.1 p.u., at flat voltages."""
    nc = tv.NumericCircuit(2, 1, 0, 0, 0, 0, 0, 100.0)
    nc.bus_data.setTypesAt(0, tv.BusType.VD)
    nc.bus_data.setTypesAt(1, tv.BusType.PQ)
    branches = nc.branch_data
    branches.setCfValue(0, 0, 1)
    branches.setCtValue(0, 1, 1)
    branches.setRAt(0, 0.0)
    branches.setXAt(0, 0.1)
    return nc


def test_uncontrolled_circuit_gives_the_polar_jacobian():
    J = tv.getAcDcJacobian(two_buses())
    assert isinstance(J, scipy.sparse.csc_matrix)
    # Angle and magnitude of the load bus: dP/dVa = dQ/dVm = 1 / x at a flat start.
    np.testing.assert_allclose(J.toarray(), [[10.0, 0.0], [0.0, 10.0]], atol=1e-9)


def test_takes_the_circuit_by_keyword_and_refuses_anything_else():
    assert tv.getAcDcJacobian(nc=two_buses()).shape == (2, 2)
    with pytest.raises(TypeError):
        tv.getAcDcJacobian(None)
