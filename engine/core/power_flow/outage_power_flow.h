#pragma once

// Newton-Raphson power flows of one island with some of its branches opened, as a contingency
// analysis runs them by the thousand.
//
// Branch k with the end buses f, t and the stored entries Yf(k, j), Yt(k, j) enters the
// admittances as
//   Ybus(f, j) += Yf(k, j),  Ybus(t, j) += Yt(k, j)          (Ybus = Cf' Yf + Ct' Yt + diag(Ysh))
// Opening it takes these terms out again and sets its rows of Yf and Yt to zero; every pattern
// stays the island's, so the Jacobian's pattern and the column ordering of its factorisation carry
// over from one outage to the next, and only values are factorised anew. The bus classification,
// the injections and the start voltages do not depend on the branches and are prepared once.
// Opened branches carry nothing: If(k) = It(k) = 0, so Sf(k) = St(k) = 0.
//
// Outages that cut buses off the slack's part: a cut-off part without a PV or slack bus is no
// island a power flow solves (it stays de-energised, zero voltages and flows, its load unserved:
// deEnergisedLoad), so the outage is the power flow of the slack's
// part alone, and nothing couples the cut-off buses to the rest
// once the branches are open. They keep their places in the island's Jacobian, pinned: with the
// unknowns x = [Va(pv, pq); Vm(pq)] and the mismatch f = [Re(Scalc - S)(pv, pq); Im(...)(pq)],
// a cut-off bus's rows and columns become those of the identity and its mismatch 0, so
//   [ J_kept  0 ] [dx_kept]   [f_kept]
//   [   0     I ] [dx_cut ] = [  0   ],   dx_cut = 0,
// which is the Newton step of the slack's part alone, on the island's Jacobian pattern (the opened
// branches' entries stay, at zero): its ordering and symbolic factorisation serve every such
// outage, and only the values are factorised anew.
// Cut-off parts that each have a PV or slack bus are solved as islands of their own, as the general
// path solves them (a slice of the island, runIslandPowerFlow from the start voltages), beside the
// slack's part. Outages that cut off parts of both kinds, or that open a branch inside a cut-off
// part with a PV bus, are left to the general path (prepare() says so).
//
// Bus ties (branches below the zero-impedance threshold) join their buses: the outages are then
// solved on the merged island (each group of tied buses one bus, the ties taken out), as the
// tied-island power flow solves it, and each solution is spread back over the island's buses and
// branches as that power flow spreads it (TiedIslandSpread). An outage that opens a tie changes
// the groups: the general path solves it.
//
// This is the island path of a single power flow for the Newton-Raphson method on an island
// without HVDC links, controlled branches, slack distribution or verbose output (usable() says
// whether the island and the options qualify). A solve that does not converge is not answered
// here: the general path, with its retries, decides then.

#include <armadillo>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/injections.h"
#include "numeric/q_limits.h"
#include "numeric/simulation_indices.h"
#include "power_flow/nr_solver.h"
#include "power_flow/numeric_power_flow_results.h"
#include "power_flow/power_flow_options.h"

namespace tarvik {

class NumericCircuit;
struct BusTies;
class TiedIslandSpread;

class OutagePowerFlow {
 public:
  // What one worker changes while it solves: its own copy of the admittances, the search state
  // of the connectivity check and the Newton iteration's workspace (the Jacobian's pattern and
  // its factorisation's ordering, kept from outage to outage). Made by the worker, used with one
  // OutagePowerFlow.
  struct Workspace {
    Workspace();
    ~Workspace();
    Workspace(Workspace&&) noexcept;
    Workspace& operator=(Workspace&&) noexcept;

    AdmittanceMatrices admittances;
    bool ready = false;
    std::vector<std::pair<arma::uword, arma::cx_double>> saved_ybus;
    std::vector<char> opened;   // per branch
    std::vector<char> reached;  // per bus: in the slack's part after the last prepare()
    bool cut = false;           // the last prepare() cut buses off
    std::vector<arma::uword> stack;
    arma::uvec pv, pq;          // the sets of the slack's part
    std::vector<arma::uvec> parts;  // the cut-off parts solved as islands (island positions, ascending)
    std::vector<char> pinned;   // per bus: cut off, pinned in the Newton iteration
    std::vector<arma::uword> part_buses;     // with ties: the island buses of one cut-off part
    std::vector<arma::uword> merged_opened;  // with ties: the last prepare()'s branches in the merged island
    NumericPowerFlowResults merged{0, 0};    // with ties: the solution of the merged island
    std::size_t pinned_solves = 0;  // outages solved with cut-off buses pinned
    NewtonWorkspace newton;
  };

  // The island (a slice of a compiled circuit holding every bus it names; it must outlive this
  // object), the options of its power flows and its start voltages (one per island bus).
  OutagePowerFlow(NumericCircuit& island, const PowerFlowOptions& options, const arma::cx_vec& start);
  ~OutagePowerFlow();
  // Holds its island's address and points into its own ties: stays where it was made.
  OutagePowerFlow(const OutagePowerFlow&) = delete;
  OutagePowerFlow& operator=(const OutagePowerFlow&) = delete;

  bool usable() const { return usable_; }
  arma::uword busCount() const { return island_buses_; }
  arma::uword branchCount() const { return island_branches_; }
  // Whether the island has bus ties, its outages solved on the merged island.
  bool tied() const { return ties_ != nullptr; }

  // Finds what opening the given branches (island positions, each once, below branchCount) leaves
  // of the island: true when it stays whole, when no part cut off the slack's part has a PV or
  // slack bus, or when every one has and none holds an opened branch; false when the general path
  // must solve it. Only for a usable() island.
  bool prepare(const std::vector<arma::uword>& opened, Workspace& work) const;

  // Whether opening the given branches is known, without a search, to keep the island whole:
  // no branch, or one that is no bridge of the island's graph (a parallel branch or a cycle
  // keeps its ends joined) and no bus tie. False when a search must tell. Only for a usable() island.
  bool keepsWhole(const std::vector<arma::uword>& opened) const;

  // The power flow without the branches of the last prepare() that returned true, on the same
  // workspace: true with the solution and its branch powers in `result` when Newton-Raphson
  // converged on the slack's part and the power flow of every cut-off part with a PV bus converged
  // (other cut-off buses and their branches zero); false otherwise (result then undefined).
  bool solve(const std::vector<arma::uword>& opened, Workspace& work, NumericPowerFlowResults& result) const;

  // The load (MW, MVAr at 1 p.u.) of the buses the last prepare() cut off without a PV or slack
  // bus: each such part is a de-energised island, its load unserved. Empty when nothing was cut
  // off that way.
  std::optional<std::complex<double>> deEnergisedLoad(const Workspace& work) const;

 private:
  // The opened branches in the solved island's positions: `opened` itself without ties, their
  // merged positions in work.merged_opened with ties; null when one is a tie.
  const std::vector<arma::uword>* solvedOpened(const std::vector<arma::uword>& opened, Workspace& work) const;
  // The Newton solve of the solved island (the merged one with ties) without the given branches.
  bool solveOpened(const std::vector<arma::uword>& opened, Workspace& work, NumericPowerFlowResults& result) const;
  void open(arma::uword k, Workspace& work) const;
  // Whether the buses cut off by the last prepare() can be pinned: each that has an unknown has
  // a diagonal entry in Ybus.
  bool pinnable(const Workspace& work) const;
  // The power flow of the cut-off part of the given buses of circuit (the island, whose start
  // voltages are given) as an island of its own, into its buses and branches of result; false
  // when it did not converge.
  bool solvePart(const NumericCircuit& circuit, const arma::cx_vec& circuit_start, const arma::uvec& buses,
                 NumericPowerFlowResults& result) const;

  const NumericCircuit* island_ = nullptr;
  bool usable_ = false;
  arma::uword island_buses_ = 0;
  arma::uword island_branches_ = 0;
  // With ties: the island's ties with its merged island, the spread of merged solutions, and per
  // island branch its position in the merged island (kTie for a tie).
  static constexpr arma::uword kTie = arma::uword(-1);
  std::unique_ptr<BusTies> ties_;
  std::unique_ptr<TiedIslandSpread> spread_;
  std::vector<arma::uword> merged_position_;
  // The island the Newton iteration solves: the island, or its merged island; sizes are its.
  const NumericCircuit* solved_ = nullptr;
  arma::uword nbus_ = 0;
  arma::uword nbr_ = 0;
  PowerFlowOptions options_;
  double Sbase_ = 100.0;
  arma::cx_vec start_;         // per bus of the solved island
  arma::cx_vec island_start_;  // per island bus
  arma::cx_vec Sbus_;
  Injections injections_;
  SimulationIndices indices_;
  QLimits q_limits_;
  arma::vec rates_;
  ConnectivityMatrices connectivity_;
  AdmittanceMatrices admittances_;
  // Per branch k, entries [first_[k], first_[k + 1]) of the lists below: a stored entry of Yf
  // (from_side) or Yt and the position in Ybus of the term it adds to.
  std::vector<arma::uword> first_;
  std::vector<arma::uword> branch_entry_;
  std::vector<arma::uword> ybus_entry_;
  std::vector<char> from_side_;
  // Per bus b, its branches [adjacent_first_[b], adjacent_first_[b + 1]) of adjacent_ (branch,
  // other end).
  std::vector<arma::uword> adjacent_first_;
  std::vector<std::pair<arma::uword, arma::uword>> adjacent_;
  std::vector<char> energising_;  // per bus: PV or slack, a bus whose part is solved
  std::vector<char> unpinnable_;  // per bus: PV or PQ without a diagonal entry in Ybus
  std::vector<char> bridge_;      // per branch: opening it alone splits the island
};

}  // namespace tarvik
