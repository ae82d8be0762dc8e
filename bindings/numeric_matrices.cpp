// Python classes of the matrix and index records a numeric circuit hands out. Every property is
// read-only and returns a new copy; fillControlIndices is the one member that changes a record.
#include <pybind11/stl.h>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/fast_decoupled_matrices.h"
#include "numeric/injections.h"
#include "numeric/linear_matrices.h"
#include "numeric/q_limits.h"
#include "numeric/series_admittance_matrices.h"
#include "numeric/simulation_indices.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// The holder type is fixed in one place because pybind11 stores it with each registered class: the
// Python object owns its record through the unique_ptr and destroys it when the object is
// collected. A bound function may hand out a record by value or as a unique_ptr, but one that
// returns a shared_ptr does not fit this holder.
template <typename Record>
using RecordClass = py::class_<Record, std::unique_ptr<Record>>;

}  // namespace

// Each block binds one record type by pointer to member, so the quoted name is the Python
// interface and stays the same when the C++ field is renamed. module_local keeps a registration
// private to this extension, so another pybind11 module in the process can register the same C++
// type without a clash. BranchData and BusType appear in signatures and values here, and must be
// registered by the time fillControlIndices is called or types is read. If they are registered
// later than this function runs, the generated signature of fillControlIndices shows the C++ name
// of BranchData instead of the Python one.
void registerNumericMatrixBindings(py::module_& m) {
  // The constructor takes buses first although the matrices are branches by buses: nbus=3, nbr=5
  // gives 5 x 3. Both are uint64, so swapped positional arguments pass unnoticed, while a negative
  // number raises TypeError. For branch 1 from bus 0 to bus 2, Cf(1, 0) and Ct(1, 2) are 1. Cf @ V
  // then gives each branch's from-end voltage, and 0 for a branch out of service. The entries are
  // unsigned, so in Python Cf - Ct wraps to 2^64 - 1 where -1 is expected; convert to a signed or
  // floating type first.
  RecordClass<ConnectivityMatrices>(m, "ConnectivityMatrices", py::module_local(),
                                    "Branch-bus incidence of a numeric circuit, as NumericCircuit.getConnectivity() "
                                    "returns it: rows of out-of-service branches are empty. Pass it to the "
                                    "matrix methods of the same circuit.")
      .def(py::init<uint64_t, uint64_t>(), py::arg("nbus"), py::arg("nbr"),
           "Empty incidence matrices of nbr branches by nbus buses.")
      .def_readonly("Cf", &ConnectivityMatrices::Cf,
                    "From-end incidence, branches x buses: entry (i, from bus of i) is 1 for each branch in "
                    "service (scipy.sparse.csc_matrix of uint64, a copy).")
      .def_readonly("Ct", &ConnectivityMatrices::Ct,
                    "To-end incidence, branches x buses: entry (i, to bus of i) is 1 for each branch in service "
                    "(scipy.sparse.csc_matrix of uint64, a copy).");

  // Rows of Yf and Yt follow the branch order of Cf and Ct, so the same conn has to be used for
  // results that are combined. Branch power at the from end comes from both records: (Cf @ V) *
  // conj(Yf @ V). A record made with the empty constructor stays empty in Python, since the
  // properties are read-only and no method bound here fills it.
  RecordClass<AdmittanceMatrices>(m, "AdmittanceMatrices", py::module_local(),
                                  "The admittance matrices of a numeric circuit, p.u. on the system base, as "
                                  "NumericCircuit.getAdmittances(conn) returns them (branches in service, their "
                                  "taps, phase shifts and charging, and the shunt devices).")
      .def(py::init<>(), "An empty record.")
      .def_readonly("Ybus", &AdmittanceMatrices::Ybus,
                    "Bus admittance matrix, buses x buses, p.u.: bus current injections = Ybus @ V "
                    "(scipy.sparse.csc_matrix of complex128, a copy).")
      .def_readonly("Yf", &AdmittanceMatrices::Yf,
                    "From-end branch admittance matrix, branches x buses, p.u.: current into each branch at "
                    "its from end = Yf @ V (scipy.sparse.csc_matrix of complex128).")
      .def_readonly("Yt", &AdmittanceMatrices::Yt,
                    "To-end branch admittance matrix, branches x buses, p.u.: current into each branch at its "
                    "to end = Yt @ V (scipy.sparse.csc_matrix of complex128).");

  // Yshunt is a vector while Yseries is a matrix, so the shunt part belongs on the diagonal when
  // the two are put together; adding the array directly would spread it over whole rows. For a
  // branch without a tap and with a total charging susceptance of 0.04, each of its two end buses
  // receives j0.02.
  RecordClass<SeriesAdmittanceMatrices>(m, "SeriesAdmittanceMatrices", py::module_local(),
                                        "The series and shunt parts of the bus admittance, p.u. on the system "
                                        "base, as NumericCircuit.getSeriesAdmittances(conn) returns them.")
      .def(py::init<>(), "An empty record.")
      .def_readonly("Yseries", &SeriesAdmittanceMatrices::Yseries,
                    "Admittance matrix of the branches' series impedances with their taps and phase shifts, "
                    "buses x buses, p.u. (scipy.sparse.csc_matrix of complex128, a copy).")
      .def_readonly("Yshunt", &SeriesAdmittanceMatrices::Yshunt,
                    "Shunt admittance at each bus, p.u.: the shunt devices plus half of the charging of each "
                    "branch in service at each of its ends (complex128 array, one per bus).");

  // Btau stays engine-side: the linear DC solver reads it together with Bbus.
  RecordClass<LinearMatrices>(m, "LinearMatrices", py::module_local(),
                              "The susceptance matrices of the linear (DC) power-flow model, p.u. on the system "
                              "base, as NumericCircuit.getLinearMatrices(conn) returns them; each branch in "
                              "service has the series susceptance 1 / (|tap_module| x).")
      .def(py::init<>(), "An empty record.")
      .def_readonly("Bbus", &LinearMatrices::Bbus,
                    "Bus susceptance matrix, buses x buses: bus active power (p.u.) = Bbus @ bus angles "
                    "(radians), phase shifts aside (scipy.sparse.csc_matrix of float64, a copy).")
      .def_readonly("Bf", &LinearMatrices::Bf,
                    "Branch matrix, branches x buses: active power at each branch's from end (p.u.) = Bf @ bus "
                    "angles (radians), phase shifts aside (scipy.sparse.csc_matrix of float64).")
      .def_readonly("Bt", &LinearMatrices::Bt,
                    "To-end counterpart of Bf, branches x buses: -Bf (scipy.sparse.csc_matrix of float64).");

  // Row numbers are positions in the reduced bus lists, not bus numbers. With five buses, slack 0,
  // PV 2 and PQ 1, 3 and 4, B1 is 4 x 4 over buses 1, 2, 3, 4 and B2 is 3 x 3 over buses 1, 3, 4,
  // so row 1 is bus 2 in B1 but bus 3 in B2. The matrices fit only the types they were built from:
  // after fillControlIndices moves a bus from pq to pv, a B2 built earlier has a row too many.
  RecordClass<FastDecoupledMatrices>(m, "FastDecoupledMatrices", py::module_local(),
                                     "The two constant matrices of the fast-decoupled power flow, p.u. on the "
                                     "system base, as NumericCircuit.getFastDecoupledAdmittances(conn, types) "
                                     "returns them, already reduced to the buses the solve updates.")
      .def(py::init<>(), "An empty record.")
      .def_readonly("B1", &FastDecoupledMatrices::B1,
                    "B': active power against angles over the non-slack buses, len(types.no_slack) square, in "
                    "that order; series reactances only (scipy.sparse.csc_matrix of float64, a copy).")
      .def_readonly("B2", &FastDecoupledMatrices::B2,
                    "B'': reactive power against voltage magnitudes over the PQ buses, len(types.pq) square, "
                    "in that order; reactances, charging and taps (scipy.sparse.csc_matrix of float64).");

  // With slack 0, PV 2 and PQ 1, 3 and 4, no_slack is [1, 2, 3, 4] but pvpq is [2, 1, 3, 4], so
  // vectors in one order must not be indexed with the other. fillControlIndices changes the record
  // in place; arrays read before it keep the old classification and must be read again. The
  // placeholder for n=3 has [0, 0, 0] in pq, pv and vd alike, which is no valid split of the
  // buses. i_vsc holds branch positions, whereas i_vf_beq and i_vt_m hold bus positions matched
  // entry by entry to k_vf_beq and k_vt_m, so filter each pair together.
  RecordClass<SimulationIndices>(m, "SimulationIndices", py::module_local(),
                                 "The bus classification of a numeric circuit or island that the solvers read "
                                 "(PQ, PV and slack buses) and the branches that control a quantity. Get it "
                                 "with NumericCircuit.getSimulationIndices(Sbus). Bus and branch positions are "
                                 "uint64 arrays (copies).")
      .def(py::init<uint64_t>(), py::arg("n") = 0,
           "A placeholder for n buses: pq, pv, vd and no_slack hold n zeros, types n times PQ, no controls.")
      .def("fillControlIndices", &SimulationIndices::fillControlIndices, py::arg("data"),
           "Fill the branch control sets (k_*, i_*, any_control) from the control modes of the BranchData "
           "data, and move the PQ buses those controls regulate to pv (a regulated slack stays the slack).")
      .def_readonly("pq", &SimulationIndices::pq, "Positions of the PQ (load) buses, ascending.")
      .def_readonly("pv", &SimulationIndices::pv, "Positions of the PV (voltage-controlled) buses, ascending.")
      .def_readonly("vd", &SimulationIndices::vd, "Positions of the slack buses, ascending.")
      .def_readonly("no_slack", &SimulationIndices::no_slack,
                    "Positions of every PQ and PV bus, ascending: the buses whose angle the solve updates.")
      .def_readonly("types", &SimulationIndices::types,
                    "Type of each bus as classified, a list of BusType (one per bus).")
      .def_property_readonly("pvpq", &SimulationIndices::getPvpq,
                             "pv followed by pq: the order of the angle unknowns of the Newton-Raphson solve.")
      .def_readonly("any_control", &SimulationIndices::any_control,
                    "True when some branch controls a quantity (the k_* sets are not all empty).")
      .def_readonly("k_pf_tau", &SimulationIndices::k_pf_tau,
                    "Branches whose phase shift controls their from-end active power.")
      .def_readonly("k_qf_m", &SimulationIndices::k_qf_m,
                    "Branches whose tap ratio controls their from-end reactive power.")
      .def_readonly("k_zero_beq", &SimulationIndices::k_zero_beq,
                    "Converters whose equivalent susceptance is kept at zero.")
      .def_readonly("k_vf_beq", &SimulationIndices::k_vf_beq,
                    "Branches whose equivalent susceptance controls their from-end voltage.")
      .def_readonly("k_vt_m", &SimulationIndices::k_vt_m,
                    "Branches whose tap ratio controls their to-end voltage.")
      .def_readonly("k_qt_m", &SimulationIndices::k_qt_m,
                    "Branches whose tap ratio controls their to-end reactive power.")
      .def_readonly("k_pf_dp", &SimulationIndices::k_pf_dp, "Converters in active-power droop control.")
      .def_readonly("i_vsc", &SimulationIndices::i_vsc, "Branch positions of the converters.")
      .def_readonly("i_vf_beq", &SimulationIndices::i_vf_beq,
                    "From-bus positions of the branches in k_vf_beq, in that order.")
      .def_readonly("i_vt_m", &SimulationIndices::i_vt_m,
                    "To-bus positions of the branches in k_vt_m, in that order.");

  // Generators with upper limits of 0.3 and 0.2 at one bus give qmax_bus 0.5, and the sum no
  // longer tells their shares. The limits cover equipment output, not the net bus injection: with
  // a reactive load of 0.2 at that bus, the net injection reaches its upper limit at 0.3.
  RecordClass<QLimits>(m, "QLimits", py::module_local(),
                       "Reactive-power limits of the voltage-controlling equipment summed per bus, p.u. on the "
                       "system base, as NumericCircuit.getQLimits() returns them.")
      .def(py::init<>(), "An empty record.")
      .def_readonly("qmax_bus", &QLimits::qmax_bus,
                    "Upper reactive limit at each bus, p.u.: the generators, batteries and HVDC link ends in "
                    "service (array, one per bus).")
      .def_readonly("qmin_bus", &QLimits::qmin_bus,
                    "Lower reactive limit at each bus, p.u.: the generators, batteries and HVDC link ends in "
                    "service (array, one per bus).");

  // A bus with 1.0 of generation and 0.4 of constant-power load has an active S0 of 0.6. The I0
  // part scales with voltage magnitude and the Y0 part with its square: active loads of 0.5, 0.2
  // and 0.1 in the three parts draw 0.8 at 1 p.u. and 0.5 + 0.22 + 0.121 = 0.841 at 1.1 p.u. S0
  // alone is therefore the whole injection only where I0 and Y0 are zero, and a caller with HVDC
  // links has to add their power separately.
  RecordClass<Injections>(m, "Injections", py::module_local(),
                          "The specified bus injections of the ZIP model, p.u. on the system base, positive into "
                          "the grid (generation and batteries add, loads subtract), as "
                          "NumericCircuit.getInjections() returns them. HVDC links are not included.")
      .def(py::init<>(), "An empty record.")
      .def_readonly("S0", &Injections::S0,
                    "Constant-power injection at each bus, P + jQ in p.u. (complex128 array, one per bus).")
      .def_readonly("I0", &Injections::I0,
                    "Constant-current injection at each bus, p.u. at 1 p.u. voltage (loads only, negated).")
      .def_readonly("Y0", &Injections::Y0,
                    "Constant-admittance injection at each bus, p.u. at 1 p.u. voltage (loads only, negated).");
}

}  // namespace tarvik::bindings
