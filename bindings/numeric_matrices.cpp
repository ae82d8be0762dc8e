// Python classes of the matrix and index records a numeric circuit hands out. Every property is
// read-only and returns a new copy; fillControlIndices is the one member that changes a record.
#include <pybind11/stl.h>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/injections.h"
#include "numeric/q_limits.h"
#include "numeric/series_admittance_matrices.h"
#include "numeric/simulation_indices.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

template <typename Record>
using RecordClass = py::class_<Record, std::unique_ptr<Record>>;

}  // namespace

void registerNumericMatrixBindings(py::module_& m) {
  RecordClass<ConnectivityMatrices>(m, "ConnectivityMatrices", py::module_local())
      .def(py::init<uint64_t, uint64_t>(), py::arg("nbus"), py::arg("nbr"))
      .def_readonly("Cf", &ConnectivityMatrices::Cf)
      .def_readonly("Ct", &ConnectivityMatrices::Ct);

  RecordClass<AdmittanceMatrices>(m, "AdmittanceMatrices", py::module_local())
      .def(py::init<>())
      .def_readonly("Ybus", &AdmittanceMatrices::Ybus)
      .def_readonly("Yf", &AdmittanceMatrices::Yf)
      .def_readonly("Yt", &AdmittanceMatrices::Yt);

  RecordClass<SeriesAdmittanceMatrices>(m, "SeriesAdmittanceMatrices", py::module_local())
      .def(py::init<>())
      .def_readonly("Yseries", &SeriesAdmittanceMatrices::Yseries)
      .def_readonly("Yshunt", &SeriesAdmittanceMatrices::Yshunt);

  RecordClass<SimulationIndices>(m, "SimulationIndices", py::module_local())
      .def(py::init<uint64_t>(), py::arg("n") = 0)
      .def("fillControlIndices", &SimulationIndices::fillControlIndices, py::arg("data"))
      .def_readonly("pq", &SimulationIndices::pq)
      .def_readonly("pv", &SimulationIndices::pv)
      .def_readonly("vd", &SimulationIndices::vd)
      .def_readonly("no_slack", &SimulationIndices::no_slack)
      .def_readonly("types", &SimulationIndices::types)
      .def_property_readonly("pvpq", &SimulationIndices::getPvpq)
      .def_readonly("any_control", &SimulationIndices::any_control)
      .def_readonly("k_pf_tau", &SimulationIndices::k_pf_tau)
      .def_readonly("k_qf_m", &SimulationIndices::k_qf_m)
      .def_readonly("k_zero_beq", &SimulationIndices::k_zero_beq)
      .def_readonly("k_vf_beq", &SimulationIndices::k_vf_beq)
      .def_readonly("k_vt_m", &SimulationIndices::k_vt_m)
      .def_readonly("k_qt_m", &SimulationIndices::k_qt_m)
      .def_readonly("k_pf_dp", &SimulationIndices::k_pf_dp)
      .def_readonly("i_vsc", &SimulationIndices::i_vsc)
      .def_readonly("i_vf_beq", &SimulationIndices::i_vf_beq)
      .def_readonly("i_vt_m", &SimulationIndices::i_vt_m);

  RecordClass<QLimits>(m, "QLimits", py::module_local())
      .def(py::init<>())
      .def_readonly("qmax_bus", &QLimits::qmax_bus)
      .def_readonly("qmin_bus", &QLimits::qmin_bus);

  RecordClass<Injections>(m, "Injections", py::module_local())
      .def(py::init<>())
      .def_readonly("S0", &Injections::S0)
      .def_readonly("I0", &Injections::I0)
      .def_readonly("Y0", &Injections::Y0);
}

}  // namespace tarvik::bindings
