/*
 * Gives Python a sampler that learns scenarios from a circuit's profiles, and a function that cuts
 * a circuit down to representative steps. The sampler's methods are bound straight to the engine,
 * so they run with the GIL held and the guard counts them neither as runs nor as changes.
 * Resampling alters its argument and therefore goes through changeCircuit.
 */
#include "analyses/circuit_sampler.h"
#include "analyses/time_series_reduction.h"
#include "model/hybrid_circuit.h"
#include "model_support.h"
#include "registration.h"
#include "run_guard.h"

namespace tarvik::bindings {

void registerCircuitSamplerBindings(py::module_& m) {
  using C = CircuitSampler;
  // The engine reads the circuit once while building; Python keeps its own object.
  auto cls = py::class_<C, std::shared_ptr<C>>(
      m, "CircuitSampler",
      "Load and generation scenarios learnt from a circuit's time series. CircuitSampler(circuit) reads the "
      "active-power profiles (MW): inputs are every load, then every generator not dispatchable at step 0; "
      "outputs are the generators dispatchable at step 0. Call train() before sampling. Each sampler draws from a "
      "random stream of its own, started alike for every sampler: equal calls on equal circuits give equal "
      "numbers, whatever ran before.",
      py::module_local());
  cls.def(py::init<const HybridCircuit&>(), py::arg("circuit"));
  cls.def_property_readonly("cluster_indices", &C::getClusterIndices,
                            "Time steps the sampler learnt from after train(): every step, or the cluster "
                            "representatives in ascending order.");
  cls.def_property_readonly("cluster_probabilities", &C::getClusterProbabilities,
                            "After train(): all ones without clustering; otherwise the share of the steps in each "
                            "cluster, in the clustering's own order (not aligned with cluster_indices).");
  cls.def("train", &C::train, py::arg("cluster_number") = 0, py::arg("k") = 3,
          "Learn each input's empirical distribution and a k-nearest-neighbour regression from inputs to "
          "outputs, on every step (cluster_number 0) or on the representatives of that many k-means clusters. "
          "ValueError for k = 0, more clusters than steps, or a profile value that is not finite.");
  cls.def("predict", &C::predict, py::arg("X"),
          "Outputs (MW) predicted for each row of X (rows = cases, columns = the inputs in order): cases x "
          "outputs. ValueError for a value that is not finite.");
  cls.def("getSample", &C::getSample, py::arg("n_samples"),
          "n_samples x inputs matrix of input powers (MW) drawn by Latin hypercube through the empirical "
          "distributions. RuntimeError before train().");
  // With three loads, one generator dispatchable at step 0 and two that are not, there are 3 + 2 =
  // 5 inputs and 1 output: ten samples are drawn as 10 x 5 and predicted as 10 x 1.
  cls.def("sampleAndPredict", &C::sampleAndPredict, py::arg("n_samples"),
          "getSample(n_samples) followed by predict: n_samples x outputs (MW).");
}

void registerResampleCircuitFunction(py::module_& m) {
  // registerModelEditGuards wraps class members only, so a module function that changes a circuit
  // must call the guard itself. k and seed are unsigned: a negative value fails conversion with
  // TypeError before the circuit is touched.
  m.def(
      "resampleCircuit",
      [](HybridCircuit& circuit, std::uint64_t k, bool use_nodal_injections, std::optional<std::uint64_t> seed) {
        // The check happens under the guard's lock; the lambda then runs with the lock released
        // but the change still counted, and a run starting on another thread waits until that
        // count drops. Capturing by reference works because changeCircuit calls the lambda before
        // it returns.
        changeCircuit(circuit, [&] { resampleCircuit(circuit, k, use_nodal_injections, seed); });
      },
      py::arg("circuit"), py::arg("k"), py::arg("use_nodal_injections") = false, py::kw_only(),
      py::arg("seed") = py::none(),
      "Reduce the circuit in place to k representative time steps (k-means), in time order. Equal "
      "seeds (int) give equal steps for equal circuits, in any process; without one each call "
      "draws a new seed. RuntimeError while a run reads the circuit or any of its objects.");
}

}  // namespace tarvik::bindings
