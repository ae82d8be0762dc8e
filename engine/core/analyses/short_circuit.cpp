// Faults by symmetrical components, superposed on the pre-fault power flow. Yk is the bus
// admittance matrix of sequence k, the generators and batteries entering as shunts of their
// sequence admittance; in the positive and negative sequences every load enters as the admittance
// that draws its pre-fault power at its pre-fault voltage, y = conj(S(V)) / |V|^2 (the zero sequence
// carries no load). Zk = (Yk^-1)_hh is the Thevenin impedance at the fault bus h, zf the fault
// impedance and U the power-flow voltage. Currents injected at h:
//   three-phase       I1 = U_h / (Z1 + zf)
//   line-ground       I0 = I1 = I2 = U_h / (Z0 + Z1 + Z2 + 3 zf)
//   line-line         I1 = -I2 = U_h / (Z1 + Z2 + zf)
//   line-line-ground  D = Z0 + Z2 + 3 zf, I1 = U_h / (Z1 + Z2 (Z0 + 3 zf) / D),
//                     I0 = -I1 Z2 / D, I2 = -I1 (Z0 + 3 zf) / D
// Sequence voltages: v0 = -Y0^-1 I0, v1 = U - Y1^-1 I1, v2 = -Y2^-1 I2; with one injection each is
// the current times column h of Zk, and a sequence without current is exactly zero. Short-circuit
// power of bus k:
//   SCC_k = Sbase |U_k|^2 / conj(Z1_kk).
// Powers of the positive-sequence post-fault state: Sf = (Cf v1) o conj(Yf1 v1) Sbase, likewise St,
// Scalc = v1 o conj(Y1 v1) Sbase.
#include "analyses/short_circuit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/utils.h"
#include "model/hybrid_circuit.h"
#include "numeric/numeric_circuit.h"
#include "power_flow/power_flow_results.h"
#include "run/compilation_maps.h"
#include "run/run_frame.h"

namespace tarvik {

namespace {

using cx = std::complex<double>;

constexpr const char* kSolveFailed = "spsolve(): solution not found";
constexpr const char* kSequenceNames[3] = {"zero", "positive", "negative"};
// Added to each branch rate before dividing by it: a branch without a rate (0 MVA) shows a huge
// loading of its own sign instead of an infinity or NaN.
constexpr double kRateGuard = 1e-20;

// Column h of Y^-1, factorising Y into lu.
arma::cx_vec theveninColumn(ComplexSparseLu& lu, const arma::sp_cx_mat& Y, arma::uword h) {
  arma::cx_vec z(Y.n_rows, arma::fill::zeros);
  z[h] = 1.0;
  if (!lu.factorise(Y) || !lu.solve(z.memptr())) throw std::runtime_error(kSolveFailed);
  return z;
}

struct FaultCurrents {
  cx I0{0.0, 0.0};
  cx I1{0.0, 0.0};
  cx I2{0.0, 0.0};
};

FaultCurrents faultCurrents(int32_t tpe, cx Uh, cx Z0, cx Z1, cx Z2, cx zf) {
  FaultCurrents I;
  switch (static_cast<ShortCircuitType>(tpe)) {
    case ShortCircuitType::ThreePhase:
      I.I1 = Uh / (Z1 + zf);
      break;
    case ShortCircuitType::LineGround:
      I.I0 = Uh / (Z0 + Z1 + Z2 + 3.0 * zf);
      I.I1 = I.I0;
      I.I2 = I.I0;
      break;
    case ShortCircuitType::LineLine:
      I.I1 = Uh / (Z1 + Z2 + zf);
      I.I2 = -I.I1;
      break;
    case ShortCircuitType::LineLineGround: {
      const cx D = Z2 + Z0 + 3.0 * zf;
      I.I1 = Uh / (Z1 + Z2 * (Z0 + 3.0 * zf) / D);
      I.I0 = -I.I1 * Z2 / D;
      I.I2 = -I.I1 * (Z0 + 3.0 * zf) / D;
      break;
    }
    default:
      requireShortCircuitType(tpe);
  }
  return I;
}

// The diagonal of Y1^-1 from the factorisation in lu; column h is known already.
arma::cx_vec inverseDiagonal(ComplexSparseLu& lu, arma::uword n, arma::uword h, cx Zhh) {
  arma::cx_vec diagonal(n);
  arma::cx_vec e(n);
  for (arma::uword k = 0; k < n; ++k) {
    if (k == h) {
      diagonal[k] = Zhh;
      continue;
    }
    e.zeros();
    e[k] = 1.0;
    if (!lu.solve(e.memptr())) throw std::runtime_error(kSolveFailed);
    diagonal[k] = e[k];
  }
  return diagonal;
}

// Impedances of this magnitude or less are the placeholders that a unit without data of that
// sequence keeps (the files and the model store them as 1e-20).
constexpr double kMissingImpedance = 1e-20;

// std::invalid_argument naming the first active unit of the block whose impedance in that sequence
// is missing or not a number: a fault computed with a placeholder would report a fault level of
// 1e20 p.u. at its bus as a result.
void requireUnitImpedances(const GeneratorData& units, const char* kind, int sequence) {
  const arma::vec& r = sequence == 0 ? units.r0 : sequence == 1 ? units.r : units.r2;
  const arma::vec& x = sequence == 0 ? units.x0 : sequence == 1 ? units.x : units.x2;
  const char* suffix = sequence == 0 ? "0" : sequence == 1 ? "" : "2";
  for (arma::uword i = 0; i < units.nelm; ++i) {
    if (units.active[i] == 0) continue;
    const std::string unit = std::string(kind) + " '" + units.names[i] + "'";
    if (!std::isfinite(r[i]) || !std::isfinite(x[i])) {
      throw std::invalid_argument(unit + " has a " + kSequenceNames[sequence] +
                                  "-sequence impedance that is not a finite number");
    }
    if (std::abs(r[i]) <= kMissingImpedance && std::abs(x[i]) <= kMissingImpedance) {
      throw std::invalid_argument(unit + " has no " + kSequenceNames[sequence] + "-sequence impedance (r" + suffix +
                                  " and x" + suffix + " not given)");
    }
  }
}

// Per bus of the island, the admittance (per unit) that draws the loads' pre-fault power at the
// pre-fault voltage: y = conj(S(|V|)) / |V|^2 with S the ZIP consumption of the active loads.
arma::cx_vec loadAdmittances(const LoadData& loads, const arma::cx_vec& V, double Sbase) {
  arma::cx_vec y(V.n_elem, arma::fill::zeros);
  if (loads.nelm == 0) return y;
  // The blocks give the loads as injections (negated); the consumption is their negative.
  const arma::cx_vec S = loads.Sbus(/*as_injection=*/true);
  const arma::cx_vec I = loads.getIbus(/*as_injection=*/true);
  const arma::cx_vec Y = loads.getYbus(/*as_injection=*/true);
  for (arma::uword k = 0; k < V.n_elem; ++k) {
    const double vm = std::abs(V[k]);
    if (vm == 0.0) continue;
    const cx consumed = -(S[k] + std::conj(I[k]) * vm + std::conj(Y[k]) * vm * vm);
    y[k] = std::conj(consumed) / (vm * vm * Sbase);
  }
  return y;
}

// 30 degrees: the positive-sequence phase shift of a star-delta transformer.
constexpr double kStarDeltaShift = std::numbers::pi / 6.0;

bool starDelta(PhasesConnection a, PhasesConnection b) {
  const auto star = [](PhasesConnection c) { return c == PhasesConnection::Star || c == PhasesConnection::GroundedStar; };
  return (star(a) && b == PhasesConnection::Delta) || (a == PhasesConnection::Delta && star(b));
}

// std::invalid_argument naming the first active branch with positive-sequence data but none in the
// zero or negative sequence: its placeholders would join its two buses in that sequence.
void requireBranchImpedances(const BranchData& branches, int sequence) {
  const arma::vec& r = sequence == 0 ? branches.r0 : branches.r2;
  const arma::vec& x = sequence == 0 ? branches.x0 : branches.x2;
  const char* suffix = sequence == 0 ? "0" : "2";
  const auto missing = [](double a, double b) { return std::abs(a) <= kMissingImpedance && std::abs(b) <= kMissingImpedance; };
  for (arma::uword i = 0; i < branches.nelm; ++i) {
    if (branches.active[i] == 0 || missing(branches.r[i], branches.x[i])) continue;
    if (missing(r[i], x[i])) {
      throw std::invalid_argument("Branch '" + branches.names[i] + "' has no " + kSequenceNames[sequence] +
                                  "-sequence impedance (r" + suffix + " and x" + suffix + " not given)");
    }
  }
}

// The island's pre-fault voltages, read from row `row` of the power flow at the island's positions
// in the whole circuit, in the frame of the positive-sequence network: the power flow leaves out
// the 30 degree shift of star-delta transformers that the sequence networks carry, so each bus is
// turned by the shift between it and the slack (V_to = V_from e^-j30 across such a transformer).
arma::cx_vec preFaultVoltages(const PowerFlowResults& pf, arma::uword row, const arma::uvec& buses,
                              const BranchData& branches) {
  const arma::uword n = buses.n_elem;
  arma::cx_vec V(n);
  for (arma::uword i = 0; i < n; ++i) V[i] = pf.voltage(row, buses[i]);
  bool shifted = false;
  for (arma::uword k = 0; k < branches.nelm && !shifted; ++k) {
    shifted = branches.active[k] != 0 && starDelta(branches.connection_from[k], branches.connection_to[k]);
  }
  if (!shifted) return V;

  // Breadth first from the slack buses (or the first bus) over the active branches.
  std::vector<std::vector<std::pair<arma::uword, double>>> next(n);
  for (arma::uword k = 0; k < branches.nelm; ++k) {
    if (branches.active[k] == 0) continue;
    const double shift = starDelta(branches.connection_from[k], branches.connection_to[k]) ? -kStarDeltaShift : 0.0;
    next[branches.getF()[k]].emplace_back(branches.getT()[k], shift);
    next[branches.getT()[k]].emplace_back(branches.getF()[k], -shift);
  }
  const std::vector<BusType>& types = pf.bus_types[row];
  std::vector<double> angle(n, 0.0);
  std::vector<char> reached(n, 0);
  std::vector<arma::uword> queue;
  std::size_t head = 0;
  const auto enter = [&](arma::uword bus) {
    reached[bus] = 1;
    queue.push_back(bus);
  };
  const auto spread = [&] {
    for (; head < queue.size(); ++head) {
      for (const auto& [to, shift] : next[queue[head]]) {
        if (reached[to]) continue;
        angle[to] = angle[queue[head]] + shift;
        enter(to);
      }
    }
  };
  for (arma::uword i = 0; i < n; ++i) {
    if (buses[i] < types.size() && types[buses[i]] == BusType::VD) enter(i);
  }
  spread();
  for (arma::uword i = 0; i < n; ++i) {
    if (reached[i]) continue;
    enter(i);
    spread();
  }
  for (arma::uword i = 0; i < n; ++i) {
    if (angle[i] != 0.0) V[i] *= std::polar(1.0, angle[i]);
  }
  return V;
}

// std::invalid_argument when the pre-fault power flow of row `row` did not converge on island
// `island` (its position in the step's islands, as the power flow numbers them; the whole row when
// the power flow recorded another set of islands): fault levels superposed on a state that does not
// balance would read as valid results.
void requireConvergedPreFault(const PowerFlowResults& pf, arma::uword row, arma::uword island, uint64_t t) {
  const std::vector<SimulationStats>& stats = pf.stats[row];
  bool converged = pf.convergedAt(row);
  double error = pf.getMaxErrorAt(row);
  for (const SimulationStats& s : stats) {
    if (s.island_idx != island || s.converged.empty()) continue;
    converged = std::find(s.converged.begin(), s.converged.end(), true) != s.converged.end();
    error = *std::min_element(s.norm_f.begin(), s.norm_f.end());
    break;
  }
  if (converged) return;
  std::ostringstream text;
  text << "the pre-fault power flow did not converge at time step " << t << " (error " << error
       << " p.u.): no fault level is computed from that state";
  throw std::invalid_argument(text.str());
}

struct ShortCircuitRun {
  const HybridCircuit& circuit;
  const ShortCircuitOptions& options;
  const PowerFlowResults& pf;
  const CompilationMaps& maps;
  ShortCircuitResults& results;
  RunFrame& frame;  // the row logs
};

void solveStep(const ShortCircuitRun& run, uint64_t t, arma::uword row, ShortCircuitFactors& factors) {
  const NumericCircuit nc = run.maps.compile(run.circuit, t);
  // Row 0 belongs to one worker only, and the ends are read after every worker is done.
  if (row == 0) {
    run.results.F = nc.branch_data.getF();
    run.results.T = nc.branch_data.getT();
    run.results.hvdc_F = nc.hvdc_data.F;
    run.results.hvdc_T = nc.hvdc_data.T;
  }
  bool solved = false;
  std::vector<NumericCircuit> islands = nc.splitIntoIslands();
  for (arma::uword position = 0; position < islands.size(); ++position) {
    NumericCircuit& island = islands[position];
    const std::optional<uint64_t> h = island.findBus(run.options.bus_idx);
    if (!h.has_value()) continue;
    requireConvergedPreFault(run.pf, row, position, t);
    const int32_t tpe = run.options.tpe;
    for (int k = 0; k < 3; ++k) {
      if (!shortCircuitNeedsSequence(tpe, k)) continue;
      requireUnitImpedances(island.generator_data, "Generator", k);
      requireUnitImpedances(island.battery_data, "Battery", k);
      if (k != 1) requireBranchImpedances(island.branch_data, k);
    }
    ShortCircuitIsland data;
    data.Sbase = island.Sbase;
    const ConnectivityMatrices conn = island.getConnectivity();
    AdmittanceMatrices positive = island.getSequenceAdmittances(conn, 1);
    data.Y1 = std::move(positive.Ybus);
    data.Yf1 = std::move(positive.Yf);
    data.Yt1 = std::move(positive.Yt);
    if (shortCircuitNeedsSequence(tpe, 0)) data.Y0 = island.getSequenceAdmittances(conn, 0).Ybus;
    if (shortCircuitNeedsSequence(tpe, 2)) data.Y2 = island.getSequenceAdmittances(conn, 2).Ybus;
    data.Cf = conn.Cf;
    data.Ct = conn.Ct;
    data.rates = island.getBranchRates();
    data.V = preFaultVoltages(run.pf, row, island.getBusOriginalIndices(), island.branch_data);
    const arma::cx_vec y_load = loadAdmittances(island.load_data, data.V, island.Sbase);
    if (arma::any(y_load != 0.0)) {
      data.Y1.diag() += y_load;
      if (shortCircuitNeedsSequence(tpe, 2)) data.Y2.diag() += y_load;
    }
    data.zf = run.options.fault_impedance;
    data.h = *h;
    data.tpe = tpe;
    const NumericShortCircuitResults solution = solveShortCircuitIsland(data, factors);
    run.results.applyIslandResults(solution, island.getBusOriginalIndices(), island.getBranchOriginalIndices(), row);
    solved = true;
    break;  // islands share no bus
  }
  if (!solved) {
    LogLine(run.frame.log(row), "") << "time step " << t << ": the fault bus " << run.options.bus_idx
                                    << " is inactive, nothing solved";
  }
  run.results.setHvdcResultsAt(row, run.pf.hvdc_Pf.row(row).t(), run.pf.hvdc_Pt.row(row).t(),
                               run.pf.hvdc_losses.row(row).t(), run.pf.hvdc_loading.row(row).t());
}

}  // namespace

bool shortCircuitNeedsSequence(int32_t tpe, int sequence) {
  const auto type = static_cast<ShortCircuitType>(tpe);
  switch (sequence) {
    case 0:
      return type == ShortCircuitType::LineGround || type == ShortCircuitType::LineLineGround;
    case 1:
      return true;
    case 2:
      return type == ShortCircuitType::LineGround || type == ShortCircuitType::LineLine ||
             type == ShortCircuitType::LineLineGround;
    default:
      return false;
  }
}

NumericShortCircuitResults solveShortCircuitIsland(const ShortCircuitIsland& island, ShortCircuitFactors& factors) {
  requireShortCircuitType(island.tpe);
  requireFiniteFaultImpedance(island.zf);
  const arma::uword n = island.V.n_elem;
  if (island.Y1.n_rows != n || island.Y1.n_cols != n || island.h >= n) {
    throw std::invalid_argument("Short circuit: the island's matrices, voltages and fault bus do not match");
  }
  NumericShortCircuitResults out(n, island.rates.n_elem);
  const arma::cx_vec& U = island.V;

  const arma::sp_cx_mat* Y[3] = {&island.Y0, &island.Y1, &island.Y2};
  arma::cx_vec column[3];
  cx Z[3] = {0.0, 0.0, 0.0};
  // The positive sequence last, so that its factorisation stays for the short-circuit powers.
  for (const int k : {0, 2, 1}) {
    if (!shortCircuitNeedsSequence(island.tpe, k)) continue;
    column[k] = theveninColumn(factors.sequence[k], *Y[k], island.h);
    Z[k] = column[k][island.h];
  }
  const FaultCurrents I = faultCurrents(island.tpe, U[island.h], Z[0], Z[1], Z[2], island.zf);
  out.fault_currents = {I.I0, I.I1, I.I2};
  if (I.I0 != 0.0) out.voltage0 = -I.I0 * column[0];
  out.voltage1 = U - I.I1 * column[1];
  if (I.I2 != 0.0) out.voltage2 = -I.I2 * column[2];

  const arma::cx_vec Z1_diagonal = inverseDiagonal(factors.sequence[1], n, island.h, Z[1]);
  for (arma::uword k = 0; k < n; ++k) out.SCC[k] = island.Sbase * std::norm(U[k]) / std::conj(Z1_diagonal[k]);

  const arma::cx_vec& v1 = out.voltage1;
  out.Sf = multiply(island.Cf, v1) % arma::conj(island.Yf1 * v1) * island.Sbase;
  out.St = multiply(island.Ct, v1) % arma::conj(island.Yt1 * v1) * island.Sbase;
  out.Scalc = v1 % arma::conj(island.Y1 * v1) * island.Sbase;
  out.Losses = out.Sf + out.St;
  out.Loading = arma::real(out.Sf) / (island.rates + kRateGuard);
  return out;
}

ShortCircuitResults runShortCircuit(const HybridCircuit& circuit, const ShortCircuitOptions& options,
                                    const PowerFlowResults& pf_results, const std::vector<uint64_t>& time_indices,
                                    uint64_t n_threads, bool mute_pg_bar) {
  requireShortCircuitType(options.tpe);
  requireFiniteFaultImpedance(options.fault_impedance);
  const uint64_t nbus = circuit.getCalculationNodeNumber();
  if (options.bus_idx >= nbus) {
    throw std::out_of_range("fault bus " + std::to_string(options.bus_idx) + " out of range for a circuit of " +
                            std::to_string(nbus) + " calculation nodes");
  }
  RunFrame frame(requestedTimeSteps(time_indices, circuit.getTimeArray().n_elem), n_threads);
  const std::vector<uint64_t>& steps = frame.items();
  const arma::uword N = steps.size();
  if (pf_results.voltage.n_rows != N || pf_results.voltage.n_cols != nbus || pf_results.bus_types.size() != N ||
      pf_results.stats.size() != N) {
    throw std::invalid_argument(
        "pf_results must have one row per requested time step and one column per calculation node");
  }

  ShortCircuitResults results(nbus, circuit.getCalculationBranchNumber(), circuit.getHvdcLineNumber(),
                              time_indices.empty() ? circuit.getTimeArray() : circuit.getTimesAt(steps));
  if (!results.startRun(circuit)) return results;

  const CompilationMaps maps(circuit);
  frame.progress("short circuit", mute_pg_bar, "Short circuit", threadCountOrDefault(n_threads));
  const ShortCircuitRun run{circuit, options, pf_results, maps, results, frame};
  frame.run<ShortCircuitFactors>([](uint64_t) { return std::make_unique<ShortCircuitFactors>(); },
                                 [&](ShortCircuitFactors& factors, const RunStep& step) {
                                   solveStep(run, step.item, step.row, factors);
                                 });
  frame.joinLogs(results.logger);
  results.stopClock();
  return results;
}

}  // namespace tarvik
