#include "analyses/circuit_sampler.h"
#include "analyses/time_series_reduction.h"
#include "model/hybrid_circuit.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

void registerCircuitSamplerBindings(py::module_& m) {
  using C = CircuitSampler;
  // The engine reads the circuit once while building; Python keeps its own object.
  auto cls = py::class_<C, std::shared_ptr<C>>(m, "CircuitSampler", py::module_local());
  cls.def(py::init<const HybridCircuit&>(), py::arg("circuit"));
  cls.def_property_readonly("cluster_indices", &C::getClusterIndices);
  cls.def_property_readonly("cluster_probabilities", &C::getClusterProbabilities);
  cls.def("train", &C::train, py::arg("cluster_number") = 0, py::arg("k") = 3);
  cls.def("predict", &C::predict, py::arg("X"));
  cls.def("getSample", &C::getSample, py::arg("n_samples"));
  cls.def("sampleAndPredict", &C::sampleAndPredict, py::arg("n_samples"));
}

void registerResampleCircuitFunction(py::module_& m) {
  m.def("resampleCircuit", &resampleCircuit, py::arg("circuit"), py::arg("k"),
        py::arg("use_nodal_injections") = false,
        "Reduce the circuit in place to k representative time steps (k-means), in time order");
}

}  // namespace tarvik::bindings
