import numpy as np
import pytest
import scipy.sparse as sp

import tarvikpa as tv


def two_bus():
    y = 1.0 - 10.0j
    Y = sp.csc_matrix(np.array([[y, -y], [-y, y]]))
    V = np.array([1.0 + 0.0j, 0.97 * np.exp(-0.1j)])
    return Y, V


def test_calc_power_is_v_times_conjugate_current():
    Y, V = two_bus()
    S = tv.calcPower(Y, V)
    assert S.dtype == np.complex128
    np.testing.assert_allclose(S, V * np.conj(Y @ V), rtol=0, atol=1e-14)
    np.testing.assert_array_equal(tv.calcPower(Y=Y, V=np.zeros(2)), np.zeros(2))


def test_zip_model():
    S0 = np.array([0.5 + 0.1j, -1.0 - 0.2j])
    I0 = np.array([0.1 - 0.4j, 0.3])
    Y0 = np.array([0.2 + 0.3j, -0.5j])
    Vm = np.array([0.9, 1.1])
    expected = S0 + np.conj(I0) * Vm + np.conj(Y0) * Vm ** 2
    np.testing.assert_allclose(tv.calcZipModel(S0, I0, Y0, Vm), expected, atol=1e-15)
    np.testing.assert_array_equal(tv.calcZipModel(S0, np.zeros(2), np.zeros(2), Vm), S0)


def test_mismatch_and_its_norm():
    Scalc = np.array([9 + 9j, 1 + 2j, 3 + 5j])
    Sbus = np.array([0, 0.5 + 0.5j, 1 + 1j])
    f = tv.calcFx(Scalc, Sbus, pvpq=np.array([1, 2]), pq=np.array([2]))
    np.testing.assert_array_equal(f, [0.5, 2.0, 4.0])
    assert tv.calcFxError(f) == 4.0
    assert tv.calcFx(Scalc, Sbus, np.array([], dtype=np.uint64), np.array([], dtype=np.uint64)).size == 0
    assert tv.calcFxError(np.array([3.0, -4.0])) == 4.0
    assert tv.calcFxError(np.array([])) == 0.0


def test_mismatched_inputs_are_refused():
    Y, V = two_bus()
    with pytest.raises(ValueError):
        tv.calcPower(Y, np.ones(3))
    with pytest.raises(ValueError):
        tv.calcZipModel(np.ones(2), np.ones(2), np.ones(3), np.ones(2))
    with pytest.raises(ValueError):
        tv.calcFx(np.ones(2), np.ones(3), np.array([0]), np.array([0]))
    with pytest.raises(IndexError):
        tv.calcFx(np.ones(2), np.ones(2), np.array([0, 5]), np.array([0]))
