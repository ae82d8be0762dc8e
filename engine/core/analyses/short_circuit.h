#pragma once

#include <armadillo>
#include <complex>
#include <cstdint>
#include <vector>

#include "analyses/short_circuit_options.h"
#include "analyses/short_circuit_results.h"
#include "numeric/sparse_helpers.h"
#include "run/sparse_lu.h"

namespace tarvik {

class HybridCircuit;
class PowerFlowResults;

// What the fault solve of one island needs, all of the island: incidence of its active branches,
// the sequence bus admittance matrices with the units and, in the positive and negative sequences,
// the loads as shunts (Y0 and Y2 may stay empty when the fault kind does not use them), the
// positive-sequence branch admittances, the branch rates (MVA), the pre-fault voltages of the power
// flow, the fault bus h and the fault.
struct ShortCircuitIsland {
  double Sbase = 100.0;
  UwordSpMat Cf;
  UwordSpMat Ct;
  arma::sp_cx_mat Y0;
  arma::sp_cx_mat Y1;
  arma::sp_cx_mat Y2;
  arma::sp_cx_mat Yf1;
  arma::sp_cx_mat Yt1;
  arma::vec rates;
  arma::cx_vec V;
  std::complex<double> zf{0.0, 0.0};
  arma::uword h = 0;
  int32_t tpe = static_cast<int32_t>(ShortCircuitType::ThreePhase);
};

// The factorisations of one worker, kept across its steps so that a matrix of an unchanged pattern
// keeps its column ordering: one per sequence matrix.
struct ShortCircuitFactors {
  ComplexSparseLu sequence[3];
};

// Whether the fault kind needs the network of sequence 0, 1 or 2 (the positive sequence always:
// it gives the short-circuit power).
bool shortCircuitNeedsSequence(int32_t tpe, int sequence);

// Solves one fault by symmetrical components. std::runtime_error "spsolve(): solution not found"
// when a needed matrix is singular; std::invalid_argument for an unknown fault kind or a fault
// impedance that is not a finite number.
NumericShortCircuitResults solveShortCircuitIsland(const ShortCircuitIsland& island, ShortCircuitFactors& factors);

// The post-fault state at every requested time step (every step when the list is empty), row k
// for time_indices[k], from the pre-fault power flow pf_results of the same request. Checked
// before any work: the fault kind and the fault impedance (std::invalid_argument), the fault bus (std::out_of_range when
// not below the number of calculation nodes), the time indices (std::out_of_range) and the shape
// of pf_results, its statistics included (std::invalid_argument). A fault kind that needs a sequence in which an active
// generator or battery of the faulted island has no impedance (both parts at most the 1e-20
// placeholder) or one that is not a finite number stops with std::invalid_argument naming the unit
// and the sequence; so does a step whose power flow did not converge on the faulted island
// (std::invalid_argument naming the step). A fault bus that is inactive at a step leaves that row's
// bus and branch columns zero and says so in the results' logger. Any thread count gives the
// serial results bit for bit.
ShortCircuitResults runShortCircuit(const HybridCircuit& circuit, const ShortCircuitOptions& options,
                                    const PowerFlowResults& pf_results, const std::vector<uint64_t>& time_indices,
                                    uint64_t n_threads, bool mute_pg_bar);

}  // namespace tarvik
