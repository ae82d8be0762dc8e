#pragma once

#include <armadillo>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/injections.h"
#include "numeric/load_data.h"
#include "numeric/simulation_indices.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"
#include "power_flow/simulation_stats.h"

namespace tarvik {

class NumericCircuit;
class RetryRunner;
class SolverCache;
struct KeptShuntRows;

// A solved state with a bus below this magnitude (p.u.) is no operating point: a low-voltage root
// of the equations, or a collapse. The solve is repeated from a linear start, and a state that
// stays below is reported not converged.
inline constexpr double kPlausibleVoltage = 0.5;

// The solution of one island and the statistics of the solver runs that produced it.
struct IslandPowerFlow {
  NumericPowerFlowResults results;
  SimulationStats stats;
};

// The reactive set point of a unit that controls its bus voltage is no specified injection: the
// unit supplies whatever the voltage needs. Removes it from S0 (per unit) at the voltage-controlled
// and slack buses of `types`, as every island solve does before its solver runs.
void releaseControlledReactivePower(const GeneratorData& units, const std::vector<BusType>& types, double Sbase,
                                    arma::cx_vec& S0);

// The load in service (MW, MVAr at 1 p.u. voltage) at the buses whose voltage V is zero: what a
// solution leaves unserved.
std::complex<double> unservedLoad(const LoadData& loads, const arma::cx_vec& V);

// The solvers tried on an island, in order: solver_type alone, or, with retries, solver_type
// followed by the others of NR, IWAMOTO, HELM, FD, LM, LACPF, DC; with reactive control on, by the
// others of NR, IWAMOTO and LM only (the rest do not apply the limits).
std::vector<SolverType> getSolverRetryList(const PowerFlowOptions& pf_options);

// The connectivity and admittances of the island last solved with it, for the next island whose
// branch block is the same (the caller's generation number of it; 0 for a block never seen
// before) and whose shunts (value, state and bus of each) are the same bit for bit: the steps of
// a time series whose branches do not vary build them once. So are the branch control sets of
// the bus classification. One per worker.
class IslandMatrixReuse {
 public:
  // The matrices of `island`, built only when its branch block (generation) or its shunts
  // changed since the last call.
  std::pair<const ConnectivityMatrices&, const AdmittanceMatrices&> matrices(const NumericCircuit& island,
                                                                             uint64_t generation);

  // island.getSimulationIndices(Sbus, verbose), with the branch control sets found only when its
  // branch block (generation) changed since the last call, and the whole classification kept
  // while the bus types stay the same too (unless Sbus chooses the slack, or verbose asks for
  // its trace). Valid until the next call.
  const SimulationIndices& simulationIndices(NumericCircuit& island, uint64_t generation, const arma::cx_vec& Sbus,
                                             bool verbose);

 private:
  uint64_t controls_generation_ = 0;
  SimulationIndices controls_;
  SimulationIndices indices_;
  std::vector<BusType> indices_types_;  // the bus types indices_ was found for
  bool indices_kept_ = false;           // indices_ holds for indices_types_ and the control sets
  uint64_t generation_ = 0;
  std::shared_ptr<const KeptShuntRows> shunts_;
  double sbase_ = 0.0;
  std::optional<ConnectivityMatrices> connectivity_;
  std::optional<AdmittanceMatrices> admittances_;
};

// What a run lends the solve of an island, each part optional. With `reuse`, the island's
// matrices come from reuse->matrices(island, generation). With `runner`, the tries of the retry
// order after a first one that fails run side by side on the threads it lends, with the solution
// and the log of the tries one after the other. With `workspaces` (the solver cache of the grid
// the run reads), the Newton-Raphson solves borrow their workspaces from it, and give them back
// for the grid's next solves; without, each solve builds its own.
struct IslandRun {
  IslandMatrixReuse* reuse = nullptr;
  uint64_t generation = 0;
  RetryRunner* runner = nullptr;
  SolverCache* workspaces = nullptr;
};

// Solves one island of a compiled step: its injections (plus the HVDC injections Pbus, per unit,
// one per island bus) from the start voltages V0, with the retry order and, when asked, the slack
// power spread over the island's generation; then its branch flows. An island where nothing holds
// a voltage is de-energised: zero voltages and flows, reported converged, and `log` names its
// buses and its unserved load (a single bus with nothing attached is left out without a line when
// ignore_single_node_islands is set). An island whose slack bus was chosen among its
// voltage-controlled buses has `log` name the unit taken as its slack, and the amount by which a
// solution puts that unit outside its [Pmin, Pmax]. Messages of the slack distribution go to
// `log` as well.
// What the run lends the solve comes in `run` (IslandRun).
IslandPowerFlow runIslandPowerFlow(NumericCircuit& island, const PowerFlowOptions& pf_options,
                                   const arma::vec& Pbus, const arma::cx_vec& V0, Logger& log,
                                   const IslandRun& run = {});

}  // namespace tarvik
