"""CircuitSampler and resampleCircuit from Python: invariants of the random draws (strata, ranges,
repeatability in a fresh process), never exact random values."""

import subprocess
import sys

import numpy as np
import pytest

import tarvikpa as tv

N = 48


def sampler_circuit(n=N):
    """Three loads and two generators over n steps; the first generator is dispatchable."""
    c = tv.HybridCircuit(time_steps=n)
    node = tv.CalculationNode(time_steps=n, slack=True)
    c.addCalculationNode(node)
    t = np.arange(n)
    total = np.zeros(n)
    for i in range(3):
        p = 10.0 * (i + 1) + 5.0 * np.sin(0.3 * t + i) + 0.01 * t
        total += p
        c.addLoad(tv.Load(name=f"load {i}", calc_node=node, time_steps=n, P=0.0))
        c.loads[-1].P = p
    flexible = tv.Generator(name="flexible", calc_node=node, time_steps=n)
    fixed = tv.Generator(name="fixed", calc_node=node, time_steps=n)
    fixed.setAllDispatchable(0)
    flexible.setAllDispatchable(1)
    fixed.P = np.linspace(1.0, 2.0, n)
    flexible.P = total - fixed.P
    c.addGenerator(flexible)
    c.addGenerator(fixed)
    return c


def inputs_of(circuit):
    """The sampler's inputs: the loads, then the generators not dispatchable at step 0."""
    columns = [load.P for load in circuit.loads]
    columns += [g.P for g in circuit.generators if g.getDispatchableAt(0) == 0]
    return np.column_stack(columns)


@pytest.mark.parametrize("bad", [None, 5, "circuit"])
def test_construction_needs_a_circuit(bad):
    with pytest.raises(TypeError):
        tv.CircuitSampler(bad)


@pytest.mark.parametrize("args", [(-1,), (2.0,), (0, -3)])
def test_train_takes_unsigned_integers(args):
    with pytest.raises(TypeError):
        tv.CircuitSampler(sampler_circuit()).train(*args)


def test_before_training():
    s = tv.CircuitSampler(sampler_circuit())
    for call in (lambda: s.getSample(3), lambda: s.sampleAndPredict(3)):
        with pytest.raises(RuntimeError, match=r"train\(\) must be called first"):
            call()
    with pytest.raises(RuntimeError, match="number of columns in new_X must match the training X"):
        s.predict(np.ones((1, 4)))
    assert s.cluster_indices.size == 0 and s.cluster_probabilities.size == 0


def test_default_training_uses_every_step():
    s = tv.CircuitSampler(sampler_circuit())
    s.train()
    np.testing.assert_array_equal(s.cluster_indices, np.arange(N))
    assert s.cluster_indices.dtype == np.uint64
    np.testing.assert_array_equal(s.cluster_probabilities, np.ones(N))
    s.cluster_probabilities[:] = 5  # a copy
    np.testing.assert_array_equal(s.cluster_probabilities, np.ones(N))
    with pytest.raises(AttributeError):
        s.cluster_indices = np.arange(3)


def test_samples_take_one_value_per_stratum_within_the_training_range():
    circuit = sampler_circuit()
    training = np.sort(inputs_of(circuit), axis=0)
    s = tv.CircuitSampler(circuit)
    s.train()
    n = 16
    sample = s.getSample(n)
    assert sample.shape == (n, 4)
    for j in range(4):
        column, values = sample[:, j], training[:, j]
        assert values[0] <= column.min() and column.max() <= values[-1]
        # Back through the training data: each value's position on the empirical CDF.
        positions = np.interp(column, values, np.linspace(0.0, 1.0, N))
        strata = np.minimum((positions * n).astype(int), n - 1)
        assert sorted(strata) == list(range(n)), j


def test_predict_is_the_mean_of_the_nearest_training_outputs():
    circuit = sampler_circuit()
    X = inputs_of(circuit)
    Y = circuit.generators[0].P
    s = tv.CircuitSampler(circuit)
    s.train(k=4)
    queries = s.getSample(10)
    predicted = s.predict(queries)
    assert predicted.shape == (10, 1)
    for q, row in zip(queries, predicted):
        nearest = np.argsort(np.linalg.norm(X - q, axis=1))[:4]
        assert row[0] == pytest.approx(Y[nearest].mean(), rel=1e-12)
    assert s.predict(queries.tolist()).shape == (10, 1)  # lists of lists convert
    assert s.sampleAndPredict(6).shape == (6, 1)


def test_training_on_cluster_representatives():
    s = tv.CircuitSampler(sampler_circuit())
    s.train(cluster_number=5, k=2)
    assert len(s.cluster_indices) == 5 and np.all(np.diff(s.cluster_indices.astype(np.int64)) > 0)
    assert s.cluster_probabilities.sum() == pytest.approx(1.0)
    assert s.sampleAndPredict(3).shape == (3, 1)
    s.train(cluster_number=2)
    with pytest.raises(ValueError, match=r"Requested value of k \(3\) is greater than the number of points "
                                         r"in the reference set \(2\)"):
        s.sampleAndPredict(2)
    with pytest.raises(ValueError, match=r"more clusters requested than points given \(49 > 48\)"):
        s.train(cluster_number=49)


REPEAT = """
import sys
sys.path.insert(0, {here!r})
import numpy as np
import tarvikpa as tv
from test_sampling import sampler_circuit
s = tv.CircuitSampler(sampler_circuit())
s.train(cluster_number=6)
print(repr(s.getSample(4).tolist()), list(s.cluster_indices))
"""


def test_a_fresh_process_repeats_its_draws():
    here = str(__import__("pathlib").Path(__file__).parent)
    runs = [subprocess.run([sys.executable, "-c", REPEAT.format(here=here)], capture_output=True, text=True,
                           timeout=120) for _ in range(2)]
    for run in runs:
        assert run.returncode == 0, run.stderr
    assert runs[0].stdout == runs[1].stdout and runs[0].stdout.strip()


def test_each_sampler_draws_from_its_own_stream():
    first = tv.CircuitSampler(sampler_circuit())
    first.train(cluster_number=6)
    sample = first.getSample(4)
    assert not np.array_equal(first.getSample(4), sample)  # its own calls go on drawing
    tv.resampleCircuit(sampler_circuit(), 5)  # nor does what other analyses draw change the next one
    second = tv.CircuitSampler(sampler_circuit())
    second.train(cluster_number=6)
    assert list(second.cluster_indices) == list(first.cluster_indices)
    np.testing.assert_array_equal(second.getSample(4), sample)


def regime_circuit(n=96):
    """Loads cycling through four exact regimes of six steps each."""
    c = sampler_circuit(n)
    regimes = np.array([[10, 20, 5], [40, 5, 5], [25, 25, 0], [0, 60, 1]], dtype=float)
    for i, load in enumerate(c.loads):
        load.P = regimes[np.arange(n) // 6 % 4, i]
    return c, regimes


def test_resample_keeps_the_first_step_of_each_regime():
    for _ in range(5):
        c, regimes = regime_circuit()
        stamps = c.time_array
        assert tv.resampleCircuit(c, 4) is None
        np.testing.assert_array_equal(c.time_array, stamps[[0, 6, 12, 18]])
        for i, load in enumerate(c.loads):
            np.testing.assert_array_equal(load.P, regimes[:, i])
        assert len(c.generators[0].P) == 4


def test_resample_with_k_not_below_the_steps_or_zero_changes_nothing():
    for k, error in ((96, None), (500, None), (0, ValueError)):
        c, _ = regime_circuit()
        if error:
            with pytest.raises(error):
                tv.resampleCircuit(c, k)
        else:
            tv.resampleCircuit(c, k, use_nodal_injections=True)
        assert len(c.time_array) == 96 and len(c.loads[0].P) == 96
    for bad in (-1, 2.0):
        with pytest.raises(TypeError):
            tv.resampleCircuit(regime_circuit()[0], bad)
