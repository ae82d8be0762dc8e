#pragma once

#include <armadillo>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lp_interface/lp_sequence.h"
#include "opf/cost_curve.h"
#include "opf/linear_opf_options.h"
#include "opf/linear_opf_problem.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;
struct BranchData;
struct BatteryData;
struct ConnectivityMatrices;
struct ContingencyGroupFactors;
struct GeneratorData;
struct HvdcData;
struct LoadData;

// What the blocks of one step may add: the options' switches as the build reads them.
struct LinearOpfBlockOptions {
  bool unit_commitment = true;
  bool use_ramp_constraints = false;
  bool skip_generation_limits = false;
  int cost_segments = kDefaultCostSegments;  // of each unit's piecewise-linear cost model
  // The most any one unit can produce at the step (MW): what the loads, the units that can absorb
  // power and the batteries that can charge take at most; infinite when nothing bounds it.
  double unit_reach = std::numeric_limits<double>::infinity();
};

// The problem of the steps (time indices, in order) of one group: every step's injections and,
// with compute_flows, its DC network, in one minimisation. Reads the options' switches, the LODF
// threshold and the two area lists (an area not in the circuit: "invalid map<K, T> key").
// linear_threads is the thread count of the linear analyses behind the contingency rows.
LinearOpfProblem buildLinearOpfModel(const HybridCircuit& circuit, const std::vector<uint64_t>& steps,
                                     const LinearOpfOptions& options, uint64_t linear_threads = 1);

// The injection blocks of step i; times holds the group's time stamps (seconds).
void addLinearOpfLoadShedding(uint64_t i, double Sbase, const LoadData& loads, LinearOpfProblem& problem);
void addLinearOpfGenerators(uint64_t i, double Sbase, const arma::vec& times, const GeneratorData& generators,
                            LinearOpfProblem& problem, const LinearOpfBlockOptions& options);
void addLinearOpfBatteries(uint64_t i, double Sbase, const arma::vec& times, const BatteryData& batteries,
                           LinearOpfProblem& problem, const LinearOpfBlockOptions& options);

// The DC series susceptance of branch k: 1 / (|m| x), or 1 / (|m| r) when x is 0, or 1e-20 when
// both are 0.
double linearOpfSusceptance(const BranchData& branches, uint64_t k);

// The network blocks of step i. extra holds one expression per bus: the power that phase shifts
// and HVDC links bring into each bus.
void addLinearOpfBranchFlows(uint64_t i, const ConnectivityMatrices& connectivity, const BranchData& branches,
                             double Sbase, LinearOpfProblem& problem, LpSequenceVector& extra);
void addLinearOpfHvdc(uint64_t i, const HvdcData& links, double Sbase, LinearOpfProblem& problem,
                      LpSequenceVector& extra);
void addLinearOpfKirchhoff(uint64_t i, const arma::sp_mat& Bbus, const arma::uvec& slack_buses,
                           LinearOpfProblem& problem, const GeneratorData& generators,
                           const BatteryData& batteries, const LoadData& loads, const LpSequenceVector& extra);
// Post-contingency limits of the branches whose contingency loading is monitored, one pair of
// rows per group; a group that splits an island is left out with a line in the problem's log
// (group_names gives the name of each group).
void addLinearOpfContingencyFlows(uint64_t i, const BranchData& branches, double Sbase, LinearOpfProblem& problem,
                                  const std::vector<ContingencyGroupFactors>& factors,
                                  const std::vector<std::string>& group_names);
void addLinearOpfDemand(uint64_t i, LinearOpfProblem& problem);

// Bbus of the susceptances of linearOpfSusceptance over the active branches.
arma::sp_mat linearOpfBbus(const ConnectivityMatrices& connectivity, const BranchData& branches);

}  // namespace tarvik
