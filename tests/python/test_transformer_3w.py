"""Three-winding transformers from Python: defaults and keywords, the star values of the windings
computed from the delta data (with a worked example), the windings and the star point, the
terminal nodes reached through the windings, the active series, and a transformer whose winding
was taken away."""

import gc
import math

import numpy as np
import pytest

import tarvikpa as tv

TINY = 1e-20
DELTA = ("r12", "x12", "r23", "x23", "r31", "x31")


def windings(t):
    return [t.winding1, t.winding2, t.winding3]


def test_defaults():
    t = tv.Transformer3W()
    assert (t.V1, t.V2, t.V3, t.Vcenter) == (10.0, 10.0, 10.0, 1.0)
    assert [getattr(t, name) for name in DELTA] == [TINY] * 6
    assert t.active.dtype == np.uint64 and t.active.tolist() == [1]
    assert len(t.uuid) == 32 and t.time_steps == 1
    assert isinstance(t, tv.Device) and not isinstance(t, tv.BranchDevice)
    assert isinstance(t.central_node, tv.CalculationNode)
    assert isinstance(t.central_node_cn, tv.ConnectivityNode)
    assert t.central_node.nominal_voltage == 1.0
    assert all(isinstance(w, tv.Transformer2WFull) for w in windings(t))
    assert len({w.uuid for w in windings(t)}) == 3
    for k in (1, 2, 3):
        assert getattr(t, f"cn_{k}") is None
        assert getattr(t, f"calc_node_{k}")[0] is None


def test_windings_run_from_the_star_point_to_the_terminals():
    nodes = [tv.CalculationNode(nominal_voltage=kv, time_steps=2) for kv in (220, 110, 20)]
    cns = [tv.ConnectivityNode(time_steps=2) for _ in range(3)]
    t = tv.Transformer3W(time_steps=2, active_default=0, calc_node_1=nodes[0],
                         calc_node_2=nodes[1], calc_node_3=nodes[2], cn_1=cns[0], cn_2=cns[1],
                         cn_3=cns[2], V1=220, V2=110, V3=20, Vcenter=5,
                         monitor_loading_default=0)
    assert t.central_node.nominal_voltage == 5.0
    assert t.central_node.time_steps == 2 and t.central_node_cn.time_steps == 2
    for k, w in enumerate(windings(t)):
        assert w.calc_node_from[1] is t.central_node and w.cn_from is t.central_node_cn
        assert w.calc_node_to[1] is nodes[k] and w.cn_to is cns[k]
        assert getattr(t, f"cn_{k + 1}") is cns[k]
        assert (w.Vhigh, w.Vlow) == ((220, 110, 20)[k], 5.0)
        assert (w.time_steps, w.active.tolist(), w.monitor_loading.tolist()) == (2, [0, 0], [0, 0])
        assert (w.g, w.b, w.g2, w.b2) == (0.0, 0.0, TINY, TINY)
        assert w.tap.tolist() == [1.0, 1.0] and w.phase.tolist() == [0.0, 0.0]
        assert w.getControlModeAt(0) == tv.BranchControlModes.Fixed
    assert t.active.tolist() == [0, 0]


def test_keywords_and_positions_reach_their_members():
    t = tv.Transformer3W(x12=0.1, r23=0.2)
    assert [getattr(t, name) for name in DELTA] == [TINY, 0.1, 0.2, TINY, TINY, TINY]
    t = tv.Transformer3W(r12=1, x12=2, r23=3, x23=4, r31=5, x31=6)
    assert [getattr(t, name) for name in DELTA] == [1, 2, 3, 4, 5, 6]
    positional = tv.Transformer3W("", "", "", 1, 1, None, None, None, None, None, None,
                                  132, 66, 11, 2, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6)
    assert (positional.V2, positional.Vcenter, positional.x31) == (66, 2, 0.6)
    for name in ("V1", "V2", "V3", "Vcenter") + DELTA:
        setattr(t, name, 7.5)
        assert getattr(t, name) == 7.5
    with pytest.raises(TypeError):
        tv.Transformer3W(time_steps=-1)
    with pytest.raises(TypeError):
        tv.Transformer3W(rate=100)


# ---- star values -------------------------------------------------------------------------------

# (a12, a23, a31) -> (w1, w2, w3): w1 = a12 a31 / s, w2 = a12 a23 / s, w3 = a23 a31 / s
STAR = [
    ((0.1, 0.2, 0.3), (0.1 * 0.3 / 0.6, 0.1 * 0.2 / 0.6, 0.2 * 0.3 / 0.6)),  # 0.05, 0.0333, 0.1
    ((1.0, 1.0, 1.0), (1 / 3, 1 / 3, 1 / 3)),
    ((0.12, 0.08, 0.1), (0.04, 0.032, 0.0266666666666667)),
    ((0.0, 0.0, 0.0), (TINY, TINY, TINY)),
    ((-0.1, -0.2, -0.3), (TINY, TINY, TINY)),
    ((0.5, -0.5, 0.0), (TINY, TINY, TINY)),  # a zero sum
    ((math.nan, 0.1, 0.1), (TINY, TINY, TINY)),
]


def star_of(t, quantity):
    return [getattr(w, quantity) for w in windings(t)]


@pytest.mark.parametrize("delta,star", STAR)
def test_star_values_at_construction(delta, star):
    a12, a23, a31 = delta
    t = tv.Transformer3W(r12=a12, r23=a23, r31=a31, x12=2 * a12, x23=2 * a23, x31=2 * a31)
    assert star_of(t, "r") == pytest.approx(star, rel=1e-12)
    doubled = [2 * w if w != TINY else TINY for w in star]
    assert star_of(t, "x") == pytest.approx(doubled, rel=1e-12)


@pytest.mark.parametrize("delta,star", STAR)
def test_star_values_after_update(delta, star):
    t = tv.Transformer3W()
    t.r12, t.r23, t.r31 = delta
    t.x23 = 0.3  # x12 and x31 stay 1e-20: x = (1e-20 * 1e-20, 1e-20 * 0.3, 0.3 * 1e-20) / s
    # The default deltas of 1e-20 give windings of 1e-20 / 3; nothing moves before the update.
    assert star_of(t, "r") == pytest.approx([TINY / 3] * 3, rel=1e-12)
    t.updateWindings()
    assert star_of(t, "r") == pytest.approx(star, rel=1e-12)
    assert star_of(t, "x") == pytest.approx([TINY**2 / 0.3, TINY, TINY], rel=1e-9)


def test_update_sets_the_high_voltages_and_nothing_else():
    t = tv.Transformer3W(time_steps=2, V1=132, Vcenter=3, rate12=90, rate23=60, rate31=30)
    # Rates take the star values too: 90*30/180, 90*60/180, 60*30/180.
    assert [w.rates.tolist() for w in windings(t)] == [[15.0] * 2, [30.0] * 2, [10.0] * 2]
    assert [w.contingency_rates.tolist() for w in windings(t)] == [[3333.0] * 2] * 3
    t.V1, t.V2, t.V3, t.Vcenter = 400.0, 220.0, 33.0, 9.0
    assert t.winding1.Vhigh == 132.0
    t.updateWindings()
    assert star_of(t, "Vhigh") == [400.0, 220.0, 33.0]
    assert star_of(t, "Vlow") == [3.0] * 3
    assert [w.rates.tolist() for w in windings(t)] == [[15.0] * 2, [30.0] * 2, [10.0] * 2]
    assert t.central_node.nominal_voltage == 3.0


# ---- star point and terminals ------------------------------------------------------------------

def test_setting_the_star_point_re_points_every_winding():
    t = tv.Transformer3W(time_steps=3)
    star = tv.CalculationNode(time_steps=3)
    t.central_node = star
    assert t.central_node is star
    assert all(w.calc_node_from[s] is star for w in windings(t) for s in range(3))
    cn = tv.ConnectivityNode(time_steps=3)
    t.central_node_cn = cn
    assert t.central_node_cn is cn and all(w.cn_from is cn for w in windings(t))
    t.central_node = None
    assert t.central_node is None and t.winding2.calc_node_from[0] is None


def test_terminal_nodes_are_the_windings_to_sides():
    t = tv.Transformer3W(time_steps=2)
    n = tv.CalculationNode(time_steps=2)
    view = t.calc_node_1
    view[0] = n
    assert t.winding1.calc_node_to[0] is n and t.calc_node_1[0] is n
    assert t.winding1.calc_node_to[1] is None

    t.calc_node_3 = tv.AcLine(calc_node_from=n, time_steps=2).calc_node_from
    assert t.winding3.calc_node_to[1] is n
    with pytest.raises(RuntimeError, match="different time steps when adding component :/"):
        t.calc_node_2 = tv.AcLine(calc_node_from=n, time_steps=3).calc_node_from
    assert t.winding2.calc_node_to[0] is None
    with pytest.raises(TypeError):
        t.calc_node_2 = None

    c = tv.ConnectivityNode()
    t.cn_2 = c
    assert t.winding2.cn_to is c and t.cn_2 is c
    t.cn_2 = None
    assert t.cn_2 is None and t.winding2.cn_to is None


def test_windings_are_shared_and_replaceable():
    t = tv.Transformer3W()
    first = t.winding1
    assert t.winding1 is first
    first.r = 0.7
    assert t.winding1.r == 0.7
    other = tv.Transformer2WFull(Vhigh=66)
    t.winding1 = other
    assert t.winding1 is other
    t.r12, t.r31 = 1.0, 1.0
    t.updateWindings()
    assert (other.r, other.Vhigh, first.r) == (0.5, 10.0, 0.7)


def test_a_terminal_view_keeps_its_winding():
    t = tv.Transformer3W(time_steps=2)
    n = tv.CalculationNode(time_steps=2)
    view = t.calc_node_2
    t.winding2 = tv.Transformer2WFull(time_steps=2)
    gc.collect()
    view[1] = n  # the replaced winding lives on for the view
    assert view[1] is n and t.calc_node_2[1] is None
    del t
    gc.collect()
    assert len(view) == 2 and view[1] is n


# (operation on a transformer whose winding k is None)
NEEDS_THE_WINDING = [
    lambda t, k: getattr(t, f"calc_node_{k}"),
    lambda t, k: setattr(t, f"calc_node_{k}", tv.CalculationNodeProfile(1, None)),
    lambda t, k: getattr(t, f"cn_{k}"),
    lambda t, k: setattr(t, f"cn_{k}", tv.ConnectivityNode()),
    lambda t, k: t.updateWindings(),
]


@pytest.mark.parametrize("k", [1, 2, 3])
@pytest.mark.parametrize("operation", NEEDS_THE_WINDING,
                         ids=["calc_node get", "calc_node set", "cn get", "cn set", "update"])
def test_a_missing_winding_is_named(k, operation):
    t = tv.Transformer3W(name="north", r12=0.1, r23=0.2, r31=0.3)
    setattr(t, f"winding{k}", None)
    assert getattr(t, f"winding{k}") is None
    others = [w for w in windings(t) if w is not None]
    before = [w.r for w in others]
    t.r12 = 0.6
    with pytest.raises(RuntimeError, match=f"'north' .* has no winding {k}"):
        operation(t, k)
    assert [w.r for w in others] == before  # no winding is half updated


def test_the_star_point_can_be_set_without_every_winding():
    t = tv.Transformer3W()
    t.winding2 = None
    star = tv.CalculationNode()
    t.central_node = star
    assert t.winding1.calc_node_from[0] is star and t.winding3.calc_node_from[0] is star
    assert t.calc_node_1[0] is None and t.cn_3 is None


# ---- the active series -------------------------------------------------------------------------

def test_active_series_family():
    t = tv.Transformer3W(time_steps=3)
    t.active = np.array([1, 0, 1], dtype=np.uint64)
    assert t.active.tolist() == [1, 0, 1]
    assert [w.active.tolist() for w in windings(t)] == [[1, 1, 1]] * 3  # the windings keep theirs
    t.setActiveAt(2, 0)
    assert t.getActiveAt(2) == 0 and t.active.tolist() == [1, 0, 0]
    t.setAllActive(1)
    assert t.active.tolist() == [1, 1, 1]
    with pytest.raises(RuntimeError, match="Tarvik assertion error"):
        t.setActiveAt(3, 0)
    with pytest.raises(ValueError, match="active"):
        t.active = np.array([1, 0, 1, 1], dtype=np.uint64)
    assert t.active.tolist() == [1, 1, 1]
    read = t.active
    read[0] = 0
    assert t.getActiveAt(0) == 1


def test_docstrings():
    assert "Recompute the windings' r, x and Vhigh" in tv.Transformer3W.updateWindings.__doc__
    assert tv.Transformer3W.calc_node_2.__doc__.startswith("CalculationNode at terminal 2 per time step")
    assert tv.Transformer3W.winding3.__doc__.startswith(
        "The Transformer2WFull from the star point to terminal 3")
    # The transformer's own state does not switch its windings, and the docstring says so.
    assert "which this property does not change" in tv.Transformer3W.active.__doc__


@pytest.mark.parametrize("name", DELTA)
def test_delta_docstrings(name):
    quantity = "resistance" if name[0] == "r" else "reactance"
    assert getattr(tv.Transformer3W, name).__doc__ == (
        f"Total positive sequence {quantity} measured in delta from the terminal {name[1]} to "
        f"the terminal {name[2]} (p.u. on the system base); updateWindings carries it to the windings")
