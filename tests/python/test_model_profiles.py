"""The ten time-series classes: construction, item access, fill, resize, resample, equality and
the sequence behaviour Python derives from __len__ and __getitem__."""

import math

import numpy as np
import pytest

import tarvikpa as tv

# Per value type: the class stem and two distinct values (a, b). Nodes are made per test.
VALUE_TYPES = {
    "Double": lambda: (1.5, 2.5),
    "Uword": lambda: (1, 7),
    "CalculationNode": lambda: (tv.CalculationNode(name="a"), tv.CalculationNode(name="b")),
    "HvdcControlMode": lambda: (tv.HvdcControlPfix, tv.HvdcControlAngleDroop),
    "BranchControlMode": lambda: (tv.Fixed, tv.BranchPf),
}
KINDS = ["Profile", "SparseArray"]
CASES = [(stem, kind) for stem in VALUE_TYPES for kind in KINDS]
IDS = [stem + kind for stem, kind in CASES]


def make(stem, kind, n, value):
    return getattr(tv, stem + kind)(n, value)


def same(x, y):
    """Equality of element values as the engine sees it: nodes by identity."""
    return x is y if isinstance(x, tv.CalculationNode) or x is None else x == y


@pytest.fixture(params=CASES, ids=IDS)
def series(request):
    stem, kind = request.param
    a, b = VALUE_TYPES[stem]()
    return stem, kind, a, b


def test_new_series_reads_its_default_everywhere(series):
    stem, kind, a, _ = series
    s = make(stem, kind, 3, a)
    assert len(s) == 3 and bool(s)
    assert all(same(v, a) for v in s)
    assert len(list(s)) == 3
    if kind == "Profile":
        assert s.is_sparse and s.dense_array == []
        assert all(same(v, a) for v in s.sparse_array.data)
    else:
        assert same(s.default_value, a)
        assert all(same(v, a) for v in s.data)


def test_item_write_and_writing_the_default_removes_the_entry(series):
    stem, kind, a, b = series
    s = make(stem, kind, 4, a)
    s[2] = b
    assert same(s[2], b) and same(s[1], a)
    assert same(list(reversed(s))[1], b)
    assert s != make(stem, kind, 4, a)
    s[2] = a
    assert s == make(stem, kind, 4, a)


def test_positions_past_the_end(series, capfd):
    stem, kind, a, b = series
    s = make(stem, kind, 3, a)
    with pytest.raises(IndexError, match="invalid vector subscript"):
        s[3]
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        s[3] = b
    assert "Tarvik assertion error" in capfd.readouterr().out
    assert all(same(v, a) for v in s)
    for bad in (-1, 1.0, slice(0, 2)):
        with pytest.raises(TypeError):
            s[bad]


def test_empty_series(series):
    stem, kind, a, _ = series
    s = make(stem, kind, 0, a)
    assert len(s) == 0 and not s and list(s) == []
    with pytest.raises(IndexError):
        s[0]


def test_fill_keeps_the_length_and_drops_the_entries(series):
    stem, kind, a, b = series
    s = make(stem, kind, 3, a)
    s[0] = b
    s.fill(b)
    assert len(s) == 3 and all(same(v, b) for v in s)
    assert s == make(stem, kind, 3, b)


def test_resize_extends_with_the_default_and_drops_entries_past_the_end(series):
    stem, kind, a, b = series
    s = make(stem, kind, 3, a)
    s[2] = b
    s.resize(5)
    assert len(s) == 5 and same(s[2], b) and same(s[4], a)
    s.resize(1)
    s.resize(3)
    assert all(same(v, a) for v in s)


def test_resample_takes_the_values_at_the_indices(series):
    stem, kind, a, b = series
    s = make(stem, kind, 3, a)
    s[2] = b
    if kind == "Profile":  # an index past the end is refused before anything changes
        with pytest.raises(IndexError, match="7 is past the end"):
            s.resample(np.array([2, 0, 7], dtype=np.uint64))
        assert [same(v, w) for v, w in zip(s, [a, a, b])] == [True] * 3
        s.resample(np.array([2, 0, 0], dtype=np.uint64))
    else:
        s.resample(np.array([2, 0, 7], dtype=np.uint64))  # 7 lies past the end: the default
    assert len(s) == 3
    assert [same(v, w) for v, w in zip(s, [b, a, a])] == [True] * 3


def test_values_of_the_wrong_type_are_refused(series):
    stem, kind, a, _ = series
    s = make(stem, kind, 2, a)
    wrong = "text"
    with pytest.raises(TypeError):
        s[0] = wrong
    with pytest.raises(TypeError):
        s.fill(wrong)
    if stem in ("HvdcControlMode", "BranchControlMode"):
        for refused in (None, 1):
            with pytest.raises(TypeError):
                make(stem, kind, 2, refused)
            with pytest.raises(TypeError):
                s[0] = refused
            with pytest.raises(TypeError):
                s.fill(refused)
    with pytest.raises(TypeError):
        make(stem, kind, -1, a)


def test_equality_with_other_objects(series):
    stem, kind, a, _ = series
    s = make(stem, kind, 2, a)
    other_kind = "SparseArray" if kind == "Profile" else "Profile"
    for other in (None, 3, make(stem, other_kind, 2, a)):
        assert not (s == other)
        assert s != other
    with pytest.raises(TypeError):
        hash(s)
    assert s != make(stem, kind, 3, a)


def test_node_series_hold_the_node_objects_themselves():
    n, twin = tv.CalculationNode(), tv.CalculationNode()
    p = tv.CalculationNodeProfile(2, None)
    assert p[0] is None and p.sparse_array.default_value is None
    p[1] = n
    assert p[1] is n and p.sparse_array.data[1] is n
    assert tv.CalculationNodeProfile(2, n) == tv.CalculationNodeProfile(2, n)
    assert tv.CalculationNodeProfile(2, n) != tv.CalculationNodeProfile(2, twin)
    p[1] = None
    assert p == tv.CalculationNodeProfile(2, None)


def test_double_equality_is_ieee():
    p = tv.DoubleProfile(3, math.nan)
    assert p != p and not (p == p)
    a = tv.DoubleSparseArray(2, 0.0)
    a[0] = math.nan
    assert math.isnan(a[0])
    a[1] = -0.0  # equals the default: no entry
    assert a.data[1] == 0.0
    x, y = tv.DoubleSparseArray(2, 0.0), tv.DoubleSparseArray(2, 1.0)
    x[0] = 1.0
    y[1] = 0.0
    assert x.data == y.data and x != y  # the stored form is compared


def test_sparse_array_view_keeps_the_profile_alive_and_writes_through():
    p = tv.DoubleProfile(3, 2.0)
    view = p.sparse_array
    view.fill(5.0)
    assert list(p) == [5.0, 5.0, 5.0]
    view.resize(4)
    assert len(p) == 4
    del p
    assert view.data == [5.0] * 4
    with pytest.raises(AttributeError):
        view.default_value = 1.0


def test_profile_becomes_dense_only_through_resample():
    p = tv.DoubleProfile(3, 0.0)
    p[0] = 5.0
    p.resample(np.array([2, 0], dtype=np.uint64))
    # one entry in two values: rebuilt from [0, 5], which is stored dense
    assert not p.is_sparse and p.dense_array == [0.0, 5.0]
    assert len(p.sparse_array) == 0
    with pytest.raises(IndexError):
        p[2]
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        p[2] = 1.0
    with pytest.raises(IndexError):
        p.resample(np.array([5], dtype=np.uint64))
    assert p.dense_array == [0.0, 5.0]
    assert p != tv.DoubleProfile(2, 0.0)
    p.resize(4)
    assert p.dense_array == [0.0, 5.0, 5.0, 5.0]
    p.fill(1.0)
    assert p.is_sparse and p.dense_array == [] and list(p) == [1.0] * 4


def test_dense_array_is_a_copy():
    p = tv.HvdcControlModeProfile(3, tv.HvdcControlPfix)
    p[0] = tv.HvdcControlAngleDroop
    p.resample(np.array([0, 0, 1], dtype=np.uint64))
    values = p.dense_array
    assert values == [tv.HvdcControlAngleDroop, tv.HvdcControlAngleDroop, tv.HvdcControlPfix]
    p.fill(tv.HvdcControlPfix)
    assert values[0] == tv.HvdcControlAngleDroop
    values[0] = tv.HvdcControlPfix
    assert p[0] == tv.HvdcControlPfix


@pytest.mark.parametrize("name", ["is_sparse", "sparse_array", "dense_array"])
def test_profile_storage_members_are_read_only(name):
    with pytest.raises(AttributeError):
        setattr(tv.DoubleProfile(1, 0.0), name, None)


def test_resample_refuses_a_two_dimensional_index_array():
    with pytest.raises(RuntimeError, match="Incompatible buffer dimensions"):
        tv.DoubleSparseArray(2, 0.0).resample(np.zeros((2, 2), dtype=np.uint64))
