"""Arrays crossing the Python boundary: numpy arrays and scipy.sparse.csc_matrix <-> Armadillo.

Every function of the test-only module `_tarvik_converter_check` sends its argument into the
engine and back, so each case checks the loader and the result converter of one type.
"""

import numpy as np
import pytest
import scipy.sparse as sp

import _tarvik_converter_check as cc
import tarvikpa as tv

U64_MAX = np.iinfo(np.uint64).max


def read_only(a):
    a = np.array(a)
    a.setflags(write=False)
    return a


def big_endian(a):
    return np.array(a, dtype=np.dtype(np.float64).newbyteorder(">"))


# ---- dense arrays into the engine and back ---------------------------------------------------

DENSE_CASES = [
    # (function, argument, expected dtype, expected values)
    ("echo_vec", [1, 2, 3], np.float64, [1.0, 2.0, 3.0]),
    ("echo_vec", (1.5, 2.5), np.float64, [1.5, 2.5]),
    ("echo_vec", np.array([1, 2, 3], dtype=np.int64), np.float64, [1.0, 2.0, 3.0]),
    ("echo_vec", np.float64(5.0), np.float64, [5.0]),
    ("echo_vec", np.array(5.0), np.float64, [5.0]),
    ("echo_vec", 7, np.float64, [7.0]),
    ("echo_vec", np.array([]), np.float64, np.zeros(0)),
    ("echo_vec", np.arange(10.0)[::3], np.float64, [0.0, 3.0, 6.0, 9.0]),
    ("echo_vec", read_only([1.0, 2.0]), np.float64, [1.0, 2.0]),
    ("echo_vec", big_endian([1.0, -2.0]), np.float64, [1.0, -2.0]),
    ("echo_cx_vec", [1, 2j], np.complex128, [1.0, 2j]),
    ("echo_cx_vec", np.array([1.5, 2.5]), np.complex128, [1.5, 2.5]),
    ("echo_cx_vec", read_only([1 + 1j]), np.complex128, [1 + 1j]),
    ("echo_uvec", [1, 2, 3], np.uint64, [1, 2, 3]),
    ("echo_uvec", np.array([0, 7], dtype=np.int32), np.uint64, [0, 7]),
    ("echo_uvec", np.array([4, 5], dtype=np.uint64), np.uint64, [4, 5]),
    ("echo_uvec", np.array([True, False]), np.uint64, [1, 0]),
    ("echo_uvec", [U64_MAX], np.uint64, [U64_MAX]),
    ("echo_uvec", np.int64(3), np.uint64, [3]),
    ("echo_uvec", [], np.uint64, np.zeros(0)),
    ("echo_uvec", read_only(np.array([9], dtype=np.uint64)), np.uint64, [9]),
    ("echo_mat", np.float64(5.0), np.float64, [[5.0]]),
    ("echo_mat", np.array([1.0, 2.0, 3.0]), np.float64, [[1.0], [2.0], [3.0]]),
    ("echo_mat", np.zeros((0, 4)), np.float64, np.zeros((0, 4))),
    ("echo_mat", np.zeros((3, 0)), np.float64, np.zeros((3, 0))),
    ("echo_mat", [[1, 2, 3], [4, 5, 6]], np.float64, [[1, 2, 3], [4, 5, 6]]),
    ("echo_mat", np.arange(12.0).reshape(3, 4)[:, ::2], np.float64, [[0, 2], [4, 6], [8, 10]]),
    ("echo_mat", read_only([[1.0, 2.0], [3.0, 4.0]]), np.float64, [[1, 2], [3, 4]]),
    ("echo_cx_mat", [[1j, 2], [3, 4j]], np.complex128, [[1j, 2], [3, 4j]]),
    ("echo_cx_mat", np.asfortranarray([[1.0, 2.0]]), np.complex128, [[1, 2]]),
]


@pytest.mark.parametrize("fn, arg, dtype, expected", DENSE_CASES)
def test_dense_round_trip(fn, arg, dtype, expected):
    out = getattr(cc, fn)(arg)
    expected = np.asarray(expected)
    assert type(out) is np.ndarray
    assert out.dtype == dtype
    assert out.shape == expected.shape
    np.testing.assert_array_equal(out, expected)
    if out.ndim == 2:
        assert out.flags["F_CONTIGUOUS"]
    if isinstance(arg, np.ndarray):
        assert not np.shares_memory(out, arg)


@pytest.mark.parametrize("fn", ["echo_vec", "echo_mat"])
@pytest.mark.parametrize("value, words", [
    (np.array([1 + 2j, 3 - 1j]), "complex"),
    ([1 + 0j], "complex"),
    (np.array([1.0, None], dtype=object), "None"),
    ([1.0, None], "None"),
])
def test_values_a_real_array_cannot_hold_are_refused(fn, value, words):
    with pytest.raises(TypeError, match=words):
        getattr(cc, fn)(value)


def test_real_values_of_other_types_still_convert():
    np.testing.assert_array_equal(cc.echo_vec(np.array([1.5, 2], dtype=object)), [1.5, 2.0])
    np.testing.assert_array_equal(cc.echo_vec([1, 2.5]), [1.0, 2.5])
    np.testing.assert_array_equal(cc.echo_vec(np.array([1, 2], dtype=np.float32)), [1.0, 2.0])


@pytest.mark.parametrize(
    "fn, arg, error, text",
    [
        ("echo_vec", np.ones((3, 1)), RuntimeError, "Incompatible buffer dimensions"),
        ("echo_cx_vec", np.ones((2, 2)), RuntimeError, "Incompatible buffer dimensions"),
        ("echo_uvec", np.ones((1, 2), dtype=np.uint64), RuntimeError, "Incompatible buffer dimensions"),
        ("echo_mat", np.ones((2, 2, 2)), RuntimeError, "Incompatible buffer dimensions"),
        ("echo_cx_mat", np.ones((1, 1, 1)), RuntimeError, "Incompatible buffer dimensions"),
        # Broadcast views: nothing of their 2**31 elements is ever allocated.
        ("echo_vec", np.broadcast_to(1.0, (2**31,)), ValueError, "too large"),
        ("echo_mat", np.broadcast_to(1.0, (1, 2**31)), ValueError, "too large"),
    ],
)
def test_dense_shape_errors(fn, arg, error, text):
    with pytest.raises(error, match=text):
        getattr(cc, fn)(arg)


@pytest.mark.parametrize(
    "arg",
    [
        [-1],
        [3, -1],
        np.array([-5, 2], dtype=np.int8),
        np.int64(-3),
        [2.7],
        np.array([1.0, 2.0]),
        [1 + 2j],
        "abc",
        None,
        np.array([1, "x"], dtype=object),
    ],
    ids=repr,
)
def test_uword_column_refuses_negatives_and_non_integers(arg):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cc.echo_uvec(arg)


@pytest.mark.parametrize("fn", ["echo_vec", "echo_cx_vec", "echo_mat", "echo_cx_mat"])
@pytest.mark.parametrize("arg", [None, "abc", {"a": 1}])
def test_dense_refuses_what_is_not_an_array(fn, arg):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        getattr(cc, fn)(arg)


@pytest.mark.parametrize(
    "arg, expected",
    [
        (np.ones(2), "vec"),
        (np.ones(2) * 1j, "cx_vec"),
        ([1, 2], "vec"),  # not an array: the conversion pass takes the first overload
    ],
)
def test_overloads_pick_the_matching_dtype_first(arg, expected):
    assert cc.kind(arg) == expected


# ---- engine values read from Python ------------------------------------------------------------


@pytest.mark.parametrize("rows, cols", [(2, 3), (1, 4), (4, 1), (0, 3), (3, 0)])
def test_engine_matrix_layout(rows, cols):
    m = cc.make_mat(rows, cols)
    assert m.shape == (rows, cols)
    assert m.dtype == np.float64
    assert m.flags["F_CONTIGUOUS"]
    i, j = np.indices((rows, cols))
    np.testing.assert_array_equal(m, 10 * i + j)


def test_arrays_are_copies_both_ways():
    h = cc.Holder()
    first = h.values
    first[0] = 99.0
    np.testing.assert_array_equal(h.values, [1.0, 2.0, 3.0])
    assert not np.shares_memory(h.values, h.values)

    given = np.array([4.0, 5.0])
    h.values = given
    given[0] = -1.0
    np.testing.assert_array_equal(h.values, [4.0, 5.0])


def test_failed_property_write_keeps_old_value():
    h = cc.Holder()
    with pytest.raises(RuntimeError, match="Incompatible buffer dimensions"):
        h.values = np.ones((3, 1))
    np.testing.assert_array_equal(h.values, [1.0, 2.0, 3.0])


def test_signature_names():
    assert "echo_vec(value: Numpy.ndarray[]) -> Numpy.ndarray[]" in cc.echo_vec.__doc__
    assert (
        "echo_sp_cx_mat(value: scipy.sparse.csc_matrix) -> scipy.sparse.csc_matrix"
        in cc.echo_sp_cx_mat.__doc__
    )


# ---- sparse matrices from the engine -----------------------------------------------------------

DENSE_PATTERNS = [
    np.array([[0.0, 2.0, 0.0], [1.0, 0.0, 0.0], [0.0, 3.0, 4.0]]),
    np.array([[0.0, 0.0], [0.0, 0.0], [0.0, 5.0]]),
    np.zeros((0, 0)),
    np.zeros((0, 3)),
    np.zeros((2, 0)),
    np.zeros((2, 2)),
]


def assert_csc_equal(out, dense, dtype):
    assert type(out) is sp.csc_matrix
    assert out.dtype == dtype
    assert out.shape == dense.shape
    assert out.nnz == np.count_nonzero(dense)
    assert out.has_sorted_indices
    np.testing.assert_array_equal(out.toarray(), dense)


@pytest.mark.parametrize("dense", DENSE_PATTERNS, ids=lambda d: str(d.shape))
@pytest.mark.parametrize(
    "fn, dtype, scale",
    [("make_sp_mat", np.float64, 1.0), ("make_sp_cx_mat", np.complex128, 1 - 2j),
     ("make_sp_umat", np.uint64, 1)],
)
def test_engine_sparse_to_csc(fn, dtype, scale, dense):
    expected = (dense * scale).astype(dtype)
    assert_csc_equal(getattr(cc, fn)(expected if dtype != np.uint64 else dense), expected, dtype)


def test_empty_sparse_has_one_column_pointer():
    out = cc.make_sp_mat(np.zeros((0, 0)))
    assert out.shape == (0, 0)
    np.testing.assert_array_equal(out.indptr, [0])


def test_engine_sparse_with_pending_element_edits():
    expected = np.array([[1.5, 0.0], [0.0, 0.0], [0.0, 4.0]])
    assert_csc_equal(cc.make_edited_sp_mat(), expected, np.float64)


# ---- sparse matrices into the engine -----------------------------------------------------------

A = np.array([[0.0, 2j, 0.0], [1.0, 0.0, 0.0], [0.0, 3.0, 4 - 1j]])


def csc_parts(data, indices, indptr, shape):
    """A csc_matrix holding exactly these arrays, bypassing scipy's own tidying."""
    m = sp.csc_matrix(shape, dtype=np.asarray(data).dtype)
    m.data, m.indices, m.indptr = np.asarray(data), np.asarray(indices), np.asarray(indptr)
    return m


@pytest.mark.parametrize(
    "arg, expected",
    [
        pytest.param(sp.csc_matrix(A), A, id="csc"),
        pytest.param(sp.csr_matrix(A), A, id="csr"),
        pytest.param(sp.coo_matrix(A), A, id="coo"),
        pytest.param(sp.csc_array(A), A, id="csc_array"),
        pytest.param(A, A, id="dense complex"),
        pytest.param(A.tolist(), A, id="nested list"),
        pytest.param(sp.csc_matrix(A.real), A.real, id="real data"),
        pytest.param(sp.csc_matrix((0, 0)), np.zeros((0, 0)), id="0x0"),
        pytest.param(sp.csc_matrix((4, 2)), np.zeros((4, 2)), id="4x2 empty"),
        pytest.param(csc_parts([0.0, 1.0, 0.0], [0, 1, 2], [0, 2, 3], (3, 2)),
                     [[0, 0], [1, 0], [0, 0]], id="explicit zeros dropped"),
        pytest.param(csc_parts([1.0, 2.0, 3.0], [2, 0, 1], [0, 3], (3, 1)), [[2], [3], [1]],
                     id="unsorted rows"),
        pytest.param(csc_parts([1.0, 2.0, 5.0, -5.0], [1, 1, 0, 0], [0, 2, 4], (2, 2)),
                     [[0, 0], [3, 0]], id="duplicates summed, zero sum dropped"),
        pytest.param(sp.coo_matrix(([1.0, 2.0], ([0, 0], [1, 1])), shape=(1, 2)), [[0, 3]],
                     id="coo duplicates"),
    ],
)
def test_csc_loader(arg, expected):
    expected = np.asarray(expected, dtype=complex)
    assert_csc_equal(cc.echo_sp_cx_mat(arg), expected, np.complex128)
    if not np.iscomplexobj(sp.csc_matrix(arg).data):
        assert_csc_equal(cc.echo_sp_mat(arg), expected.real, np.float64)


def test_csc_loader_keeps_nan_and_leaves_input_alone():
    m = csc_parts([np.nan, 0.0], [1, 0], [0, 1, 2], (2, 2))
    out = cc.echo_sp_mat(m)
    assert out.nnz == 1 and np.isnan(out[1, 0])
    np.testing.assert_array_equal(m.data, [np.nan, 0.0])  # the caller's matrix is not tidied
    np.testing.assert_array_equal(m.indices, [1, 0])


def test_csc_loader_accepts_read_only_arrays():
    m = sp.csc_matrix(A)
    for a in (m.data, m.indices, m.indptr):
        a.setflags(write=False)
    assert_csc_equal(cc.echo_sp_cx_mat(m), A, np.complex128)


@pytest.mark.parametrize(
    "arg, text",
    [
        (csc_parts([1.0], [0], [0, 1], (2, 2)), "indptr has 2 entries; expected columns \\+ 1 = 3"),
        (csc_parts([1.0, 2.0], [0], [0, 1, 2], (2, 2)), "indices \\(1\\) and data \\(2\\) differ"),
        (csc_parts([1.0], [0], [1, 1, 1], (2, 2)), "must start at 0"),
        (csc_parts([1.0, 2.0], [0, 1], [0, 2, 1], (2, 2)), "decreases at column 1"),
        (csc_parts([1.0, 2.0], [0, 1], [0, 1, 1], (2, 2)), "ends at 1"),
        (csc_parts([1.0], [2], [0, 1, 1], (2, 2)), "row index 2 is out of range for 2 rows"),
        (csc_parts([1.0], np.array([-1], dtype=np.int32), [0, 1, 1], (2, 2)),
         "indices must hold non-negative integers"),
        (csc_parts([1.0], [0.5], [0, 1, 1], (2, 2)), "indices must hold non-negative integers"),
        (csc_parts([1.0], [0], np.array([0, -1, 1]), (2, 2)), "indptr must hold non-negative"),
        (sp.csc_matrix((2**31, 2)), "dimension 2147483648 is out of range"),
    ],
    ids=lambda v: v if isinstance(v, str) else "",
)
def test_malformed_csc_is_refused(arg, text):
    for fn in (cc.echo_sp_mat, cc.echo_sp_cx_mat):
        with pytest.raises(ValueError, match=text):
            fn(arg)


def test_csc_loader_refuses_none_and_propagates_scipy_errors():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        cc.echo_sp_cx_mat(None)
    with pytest.raises((TypeError, ValueError)):
        cc.echo_sp_cx_mat("not a matrix")


# ---- an array of more dimensions than an argument takes ---------------------------------------


def shape_cases(grid):
    """(call, the argument's name in the message, the dimensions it takes, the shape given)."""
    sbus = tv.getSbus(grid)  # steps x buses: the array users pass where one vector is expected
    flows = tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions())
    load = grid.loads[0]
    return [
        (lambda: tv.calcZipModel(sbus, sbus[0], sbus[0], np.abs(sbus[0])), "the argument 'S0' of calcZipModel()",
         1, sbus.shape),
        (lambda: tv.calcZipModel(sbus[0], sbus[0], sbus[0], np.ones((2, 14))), "the argument 'Vm' of calcZipModel()",
         1, (2, 14)),
        (lambda: tv.runPowerFlow(grid, V0=np.ones((1, 14), complex)), "the argument 'V0' of runPowerFlow()", 1, (1, 14)),
        (lambda: flows.getBranchFlows(np.ones((3, 14))), "the argument 'Pbus' of getBranchFlows()", 1, (3, 14)),
        (lambda: flows.getBranchFlowsTimeSeries(np.ones((1, 2, 14))), "the argument 'Pbus' of getBranchFlowsTimeSeries()",
         2, (1, 2, 14)),
        (lambda: setattr(load, "P", np.ones((1, 1))), "the value of the property 'P'", 1, (1, 1)),
        (lambda: setattr(grid, "time_array", np.zeros((1, 1), dtype=np.uint64)), "the value of the property 'time_array'",
         1, (1, 1)),
        (lambda: tv.DoubleSparseArray(2, 0.0).resample(np.zeros((2, 2), dtype=np.uint64)),
         "the argument 'indices' of resample()", 1, (2, 2)),
        (lambda: cc.echo_vec(np.ones((3, 1))), "the argument 'value' of echo_vec()", 1, (3, 1)),
        (lambda: cc.kind(np.ones((2, 2))), "the argument 'value' of kind()", 1, (2, 2)),
        (lambda: setattr(cc.Holder(), "values", np.ones((3, 1))), "the value of the property 'values'", 1, (3, 1)),
        (lambda: cc.echo_cx_mat(np.ones((1, 1, 1), complex)), "the argument 'value' of echo_cx_mat()", 2, (1, 1, 1)),
    ]


def test_an_array_of_too_many_dimensions_names_the_argument_and_both_shapes(ieee14):
    grid = ieee14.build_ieee14()
    before = (list(grid.loads[0].P), list(grid.time_array))
    for call, argument, dimensions, given in shape_cases(grid):
        with pytest.raises(ValueError) as caught:
            call()
        text = str(caught.value)
        # Still the RuntimeError, and the words, that callers of earlier versions catch.
        assert isinstance(caught.value, RuntimeError), text
        expected = "a one-dimensional array, shape (n,)" if dimensions == 1 else \
            "a two-dimensional array, shape (rows, columns)"
        shape = "(" + ", ".join(str(n) for n in given) + ")"
        assert text == f"Incompatible buffer dimensions: {argument} takes {expected}, given shape {shape}", text
    assert (list(grid.loads[0].P), list(grid.time_array)) == before


def test_a_vector_of_the_wrong_length_names_the_argument_and_both_lengths(ieee14):
    grid = ieee14.build_ieee14()
    flows = tv.runLinearAnalysisAt(0, grid, tv.LinearAnalysisOptions())
    with pytest.raises(ValueError, match=r"^getBranchFlows: Pbus: 3 entries given, 14 expected$"):
        flows.getBranchFlows(np.ones(3))
    with pytest.raises(ValueError, match=r"^calcZipModel: arrays of different lengths \(14 and 3\)$"):
        s = tv.getSbus(grid)[0]
        tv.calcZipModel(s, s[:3], s, np.ones(14))


def test_arrays_of_the_right_shape_still_pass_through_every_wrapped_call(ieee14):
    grid = ieee14.build_ieee14()
    s = tv.getSbus(grid)[0]
    np.testing.assert_allclose(tv.calcZipModel(s, 0 * s, 0 * s, np.ones(14)), s)
    np.testing.assert_array_equal(cc.echo_vec(np.arange(3.0)), [0.0, 1.0, 2.0])
    assert cc.kind(np.ones(2)) == "vec" and cc.kind(np.ones(2, complex)) == "cx_vec"
    grid.loads[0].P = np.array([7.0])
    assert list(grid.loads[0].P) == [7.0]
