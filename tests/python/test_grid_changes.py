"""Grid changes from Python: the Action, IntervalType and ChangeableProperty enums, the value a
change holds (which alternative each Python value becomes), the interval fields, and the change
groups and change lists, whose records read from Python stay valid and live."""

import gc

import numpy as np
import pytest

import tarvikpa as tv

UUID = "0123456789abcdef0123456789abcdef"

ENUMS = {
    "Action": [("ActionModify", 0), ("ActionAdd", 1), ("ActionDelete", -1)],
    "IntervalType": [("Custom", 0), ("TypeAll", 1), ("FromT0", 2), ("UntilT1", 3)],
    "ChangeableProperty": [("Active", 0)],
}


@pytest.mark.parametrize("enum_name", ENUMS)
def test_enums(enum_name):
    enum = getattr(tv, enum_name)
    expected = ENUMS[enum_name]
    assert [(name, int(member)) for name, member in enum.__members__.items()] == expected
    for name, code in expected:
        member = getattr(enum, name)
        assert getattr(tv, name) is member and enum(code) == member and member == code
        assert repr(member) == f"<{enum_name}.{name}: {code}>"


def change(value=0, interval=tv.IntervalType.TypeAll, t0=0, t1=0, uuid=UUID):
    return tv.GridChange(uuid, tv.ChangeableProperty.Active, value, interval, t0, t1)


# (value given, Python type read back, value read back)
VALUES = [
    (0, int, 0),
    (5, int, 5),
    (True, int, 1),
    (2**64 - 1, int, 2**64 - 1),
    (1.0, float, 1.0),
    (1.5, float, 1.5),
    (np.float64(2.5), float, 2.5),
    (-1, float, -1.0),
    (2**64, float, 1.8446744073709552e19),
    ("x", str, "x"),
    (b"abc", str, "abc"),
    ([1, 2, 3], np.ndarray, [1.0, 2.0, 3.0]),
    (np.array([0.5, 1.5]), np.ndarray, [0.5, 1.5]),
    (np.array([1, 2], dtype=np.uint64), np.ndarray, [1, 2]),
    (np.array([1, 2], dtype=np.int64), np.ndarray, [1.0, 2.0]),
]


@pytest.mark.parametrize("given,kind,expected", VALUES,
                         ids=[repr(v) if not isinstance(v, np.ndarray) else f"array-{v.dtype}"
                              for v, _, _ in VALUES])
def test_value_alternatives(given, kind, expected):
    c = change(given)
    value = c.value
    assert type(value) is kind
    if kind is np.ndarray:
        assert value.tolist() == expected
        unsigned = isinstance(given, np.ndarray) and given.dtype == np.uint64
        assert value.dtype == (np.uint64 if unsigned else np.float64)
    else:
        assert value == expected
    # The setter loads by the same rule.
    other = change("before")
    other.value = given
    assert type(other.value) is kind


def test_column_values_are_copies():
    c = change(np.array([1.0, 2.0]))
    first, second = c.value, c.value
    assert first is not second
    first[0] = 9.0
    assert second[0] == 1.0 and c.value.tolist() == [1.0, 2.0]


@pytest.mark.parametrize("value", [None, object(), {"a": 1}])
def test_values_no_alternative_takes(value):
    with pytest.raises(TypeError):
        change(value)
    c = change(3)
    with pytest.raises(TypeError):
        c.value = value
    assert c.value == 3


def test_two_dimensional_values_are_refused():
    with pytest.raises(RuntimeError, match="Incompatible buffer dimensions"):
        change(np.zeros((2, 2)))
    c = change(3)
    with pytest.raises(RuntimeError, match="Incompatible buffer dimensions"):
        c.value = np.zeros((2, 2))
    assert c.value == 3


def test_fields():
    c = tv.GridChange(uuid="any text", property=tv.ChangeableProperty.Active, value=1,
                      interval_type=tv.IntervalType.Custom, t0=2, t1=5)
    assert (c.uuid, c.property, c.interval_type, c.t0, c.t1) == (
        "any text", tv.ChangeableProperty.Active, tv.IntervalType.Custom, 2, 5)
    c.uuid, c.t0, c.t1 = UUID, 6, 0
    c.interval_type = tv.IntervalType.FromT0
    c.property = tv.ChangeableProperty.Active
    assert (c.uuid, c.interval_type, c.t0, c.t1) == (UUID, tv.IntervalType.FromT0, 6, 0)


# (interval type, t0, t1): every span a change can name is stored as given
SPANS = [(tv.IntervalType.Custom, 2, 5), (tv.IntervalType.Custom, 3, 3),
         (tv.IntervalType.FromT0, 6, 0), (tv.IntervalType.UntilT1, 0, 4),
         (tv.IntervalType.TypeAll, 0, 0)]


@pytest.mark.parametrize("interval,t0,t1", SPANS)
def test_spans_are_stored_as_given(interval, t0, t1):
    group = tv.GridChangeGroup()
    group.add(change(0, interval, t0, t1))
    stored = group.changes[0]
    assert (stored.interval_type, stored.t0, stored.t1) == (interval, t0, t1)


@pytest.mark.parametrize("kwargs", [{"t0": -1}, {"t1": 1.0}, {"interval_type": None},
                                    {"interval_type": 1}, {"property": None}, {"property": 0},
                                    {"uuid": None}])
def test_constructor_refuses_arguments_that_do_not_convert(kwargs):
    args = {"uuid": UUID, "property": tv.ChangeableProperty.Active, "value": 1,
            "interval_type": tv.IntervalType.TypeAll, "t0": 0, "t1": 0, **kwargs}
    with pytest.raises(TypeError):
        tv.GridChange(**args)


def test_every_constructor_argument_is_required():
    with pytest.raises(TypeError):
        tv.GridChange(UUID, tv.ChangeableProperty.Active, 1, tv.IntervalType.TypeAll, 0)


@pytest.mark.parametrize("name,value", [("t0", -1), ("t1", 2.0), ("interval_type", None),
                                        ("property", None), ("uuid", 5)])
def test_setters_refuse_values_that_do_not_convert(name, value):
    c = change()
    with pytest.raises(TypeError):
        setattr(c, name, value)


# ---- groups -----------------------------------------------------------------------------------

def test_add_stores_a_copy_and_the_list_gives_live_records():
    group = tv.GridChangeGroup()
    assert group.changes == []
    c = change(t0=1)
    group.add(c)
    c.t0 = 7
    assert group.changes[0].t0 == 1
    group.changes[0].t0 = 7
    assert group.changes[0].t0 == 7 and c.t0 == 7
    group.changes[0].t0 = 8
    assert c.t0 == 7  # the argument stays independent

    group.changes.append(change())  # the list read is a new list
    assert len(group.changes) == 1


def test_assigning_changes_stores_copies_in_order():
    group = tv.GridChangeGroup()
    a, b = change(t0=1), change(t0=2)
    group.changes = [a, b]
    group.add(change(t0=3))
    assert [x.t0 for x in group.changes] == [1, 2, 3]
    a.t0 = 9
    assert group.changes[0].t0 == 1
    group.changes = (a, a)  # any sequence; two independent copies
    first, second = group.changes
    first.t0 = 5
    assert (first.t0, second.t0) == (5, 9)


@pytest.mark.parametrize("given", ["ab", b"ab", [change(), None], [change(), 3], None, 5])
def test_assigning_something_else_changes_nothing(given):
    group = tv.GridChangeGroup()
    group.add(change(t0=4))
    with pytest.raises(TypeError):
        group.changes = given
    assert [x.t0 for x in group.changes] == [4]


def test_records_read_stay_valid():
    group = tv.GridChangeGroup()
    group.changes = [change(t0=1), change(t0=2), change(t0=3)]
    first, _, last = group.changes
    group.add(change(t0=4))  # growing keeps every record in place
    first.t1 = 10
    assert group.changes[0].t1 == 10

    # A shorter list: stored positions are assigned in place, the rest dropped from the end.
    group.changes = [change(t0=7)]
    assert first.t0 == 7 and group.changes[0] is first
    assert last.t0 == 3  # dropped, detached, still valid
    last.t0 = 30
    assert [x.t0 for x in group.changes] == [7]

    view = group.changes[0]
    del group
    gc.collect()
    assert view.t0 == 7


def test_change_lists():
    changes = tv.GridChanges()
    assert changes.groups == []
    g1, g2 = tv.GridChangeGroup(), tv.GridChangeGroup()
    g1.add(change(t0=1))
    g2.changes = [change(t0=2), change(t0=3)]
    changes.groups = [g1, g2]
    g1.add(change(t0=9))
    assert [len(g.changes) for g in changes.groups] == [1, 2]

    stored = changes.groups[1]
    record = stored.changes[1]
    stored.add(change(t0=4))
    assert [x.t0 for x in changes.groups[1].changes] == [2, 3, 4]
    # Assigning the groups assigns stored groups in place: records read before stay live.
    changes.groups = [g2, g1]
    assert changes.groups[1] is stored and stored.changes[1] is record
    assert [x.t0 for x in stored.changes] == [1, 9] and record.t0 == 9
    changes.groups = []
    assert changes.groups == [] and [x.t0 for x in stored.changes] == [1, 9]
    with pytest.raises(TypeError):
        changes.groups = [g1, None]
    with pytest.raises(TypeError):
        changes.groups = [change()]
