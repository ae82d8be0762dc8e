// The bus and branch sets the Newton solvers are written over. Buses: PQ (P and Q given, |V| and
// theta unknown), PV (P and |V| given, theta unknown), VD (|V| and theta given); no_slack = PQ u PV
// and pvpq = [PV; PQ] are the rows of the active-power mismatch, PQ those of the reactive one.
// Branches: each control mode puts a branch in the sets of the quantities it holds, e.g.
// k_pf_tau (Pf = Pfset through the phase shift tau), k_qf_m (Qf = Qfset through the tap module m),
// k_vt_m (|V_t| = Vmtset through m) or k_vf_beq (|V_f| = Vmfset through beq); the AC/DC Newton
// solver takes each set's parameter (tau, m or beq) as one more unknown.
#include "numeric/simulation_indices.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "numeric/branch_data.h"

namespace tarvik {

namespace {

// The control sets a branch enters, as bits of one mask per control mode.
enum ControlSet : unsigned {
  kPfTau = 1u << 0,
  kQfM = 1u << 1,
  kZeroBeq = 1u << 2,
  kVfBeq = 1u << 3,
  kVtM = 1u << 4,
  kQtM = 1u << 5,
  kPfDp = 1u << 6,
  kVsc = 1u << 7,
};

// Indexed by BranchControlModes (Fixed .. BranchQt). A fixed branch is a converter only when its
// device type says so (handled by the caller).
constexpr std::array<unsigned, 17> kModeSets{
    0u,                                  // Fixed
    kVtM | kZeroBeq | kVsc,              // ConverterVac
    kPfTau | kQtM | kZeroBeq | kVsc,     // ConverterPdcQac
    kPfTau | kVtM | kZeroBeq | kVsc,     // ConverterPdcVac
    kVfBeq | kQtM | kVsc,                // ConverterVdcQac
    kVfBeq | kVtM | kVsc,                // ConverterVdcVac
    kPfDp | kQtM | kVsc,                 // ConverterDroopQac
    kPfDp | kVtM | kVsc,                 // ConverterDroopVac
    kPfDp | kVsc,                        // ConverterDroop
    kVfBeq | kVsc,                       // ConverterVdc
    kPfTau | kVsc,                       // ConverterPdc
    kVfBeq,                              // BranchVf
    kVtM,                                // BranchVt
    kPfTau,                              // BranchPf
    kPfTau,                              // BranchPt
    kQfM,                                // BranchQf
    kQtM,                                // BranchQt
};

unsigned controlSets(BranchControlModes mode, DeviceType type) {
  if (mode == BranchControlModes::Fixed) return type == DeviceType::DeviceTypeAcDcConverter ? (kZeroBeq | kVsc) : 0u;
  if (static_cast<int32_t>(mode) < 0 || static_cast<std::size_t>(mode) >= kModeSets.size()) return 0u;
  return kModeSets[static_cast<std::size_t>(mode)];
}

}  // namespace

SimulationIndices::SimulationIndices(uint64_t n)
    : pq(n, arma::fill::zeros),
      pv(n, arma::fill::zeros),
      vd(n, arma::fill::zeros),
      no_slack(n, arma::fill::zeros),
      types(n, BusType::PQ) {}

void SimulationIndices::fillControlIndices(const BranchData& branch_data) {
  fillControlSets(branch_data);
  moveRegulatedBuses();
}

void SimulationIndices::takeControlSets(const SimulationIndices& from) {
  any_control = from.any_control;
  k_pf_tau = from.k_pf_tau;
  k_qf_m = from.k_qf_m;
  k_zero_beq = from.k_zero_beq;
  k_vf_beq = from.k_vf_beq;
  k_vt_m = from.k_vt_m;
  k_qt_m = from.k_qt_m;
  k_pf_dp = from.k_pf_dp;
  i_vsc = from.i_vsc;
  i_vf_beq = from.i_vf_beq;
  i_vt_m = from.i_vt_m;
  moveRegulatedBuses();
}

void SimulationIndices::fillControlSets(const BranchData& branch_data) {
  std::array<std::vector<arma::uword>, 8> sets;
  any_control = false;
  for (arma::uword k = 0; k < branch_data.nelm; ++k) {
    const unsigned mask = controlSets(branch_data.control_modes.at(k), branch_data.device_types.at(k));
    for (std::size_t s = 0; s < sets.size(); ++s)
      if (mask & (1u << s)) sets[s].push_back(k);
    if (mask != 0u) any_control = true;
  }
  k_pf_tau = arma::uvec(sets[0]);
  k_qf_m = arma::uvec(sets[1]);
  k_zero_beq = arma::uvec(sets[2]);
  k_vf_beq = arma::uvec(sets[3]);
  k_vt_m = arma::uvec(sets[4]);
  k_qt_m = arma::uvec(sets[5]);
  k_pf_dp = arma::uvec(sets[6]);
  i_vsc = arma::uvec(sets[7]);

  const arma::uvec& F = branch_data.getF();
  const arma::uvec& T = branch_data.getT();
  i_vf_beq.set_size(k_vf_beq.n_elem);
  for (arma::uword n = 0; n < k_vf_beq.n_elem; ++n) i_vf_beq[n] = F[k_vf_beq[n]];
  i_vt_m.set_size(k_vt_m.n_elem);
  for (arma::uword n = 0; n < k_vt_m.n_elem; ++n) i_vt_m[n] = T[k_vt_m[n]];
}

void SimulationIndices::moveRegulatedBuses() {
  // A regulated PQ bus becomes PV. A regulated slack bus keeps its angle and magnitude reference
  // and never joins pv; a bus of another type (disabled, P, PQV) is not solved for either, so
  // pv stays within no_slack and pvpq stays the unknowns of the solve.
  const arma::uvec regulated = arma::join_cols(i_vf_beq, i_vt_m);
  if (regulated.is_empty()) return;
  std::vector<arma::uword> moved;
  std::vector<arma::uword> kept_pq;
  kept_pq.reserve(pq.n_elem);
  for (arma::uword bus : pq) {
    if (std::find(regulated.begin(), regulated.end(), bus) != regulated.end())
      moved.push_back(bus);
    else
      kept_pq.push_back(bus);
  }
  if (moved.empty()) return;
  std::vector<arma::uword> new_pv(pv.begin(), pv.end());
  new_pv.insert(new_pv.end(), moved.begin(), moved.end());
  std::sort(new_pv.begin(), new_pv.end());
  new_pv.erase(std::unique(new_pv.begin(), new_pv.end()), new_pv.end());
  const bool had_pvpq = !pvpq.is_empty();
  pv = arma::uvec(new_pv);
  pq = arma::uvec(kept_pq);
  if (had_pvpq) fillPvpq();
}

void SimulationIndices::fillPvpq() { pvpq = arma::join_cols(pv, pq); }

void computeBusIndices(const std::vector<BusType>& types, const arma::cx_vec& Sbus, Logger& logger,
                       bool verbose, SimulationIndices& indices) {
  if (types.size() != Sbus.n_elem)
    throw std::invalid_argument("Sbus has " + std::to_string(Sbus.n_elem) + " entries for " +
                                std::to_string(types.size()) + " buses");
  indices.types = types;
  // Counted first, so each set is allocated once at its size.
  arma::uword npq = 0;
  arma::uword npv = 0;
  arma::uword nvd = 0;
  for (const BusType type : types) {
    npq += type == BusType::PQ ? 1 : 0;
    npv += type == BusType::PV ? 1 : 0;
    nvd += type == BusType::VD ? 1 : 0;
  }
  arma::uvec pq(npq);
  arma::uvec pv(npv);
  arma::uvec vd(nvd);
  arma::uvec no_slack(npq + npv);
  npq = npv = nvd = 0;
  arma::uword nno_slack = 0;
  for (arma::uword j = 0; j < types.size(); ++j) {
    switch (types[j]) {
      case BusType::PQ:
        pq[npq++] = j;
        no_slack[nno_slack++] = j;
        break;
      case BusType::PV:
        pv[npv++] = j;
        no_slack[nno_slack++] = j;
        break;
      case BusType::VD:
        vd[nvd++] = j;
        break;
      default:
        break;  // disabled, P and PQV buses are in no set
    }
  }
  if (verbose)
    LogLine(logger, "npv: ") << pv.size() << ", npq: " << pq.size() << ", npqpv: " << (pq.size() + pv.size())
                             << ", nslack: " << vd.size();

  if (vd.is_empty()) {
    if (!pv.is_empty()) {
      // The strongest source becomes the slack: the largest positive injection, the first of
      // equal maxima, or the first PV bus when no PV bus injects.
      arma::uword chosen = 0;
      for (arma::uword n = 1; n < pv.n_elem; ++n)
        if (Sbus[pv[n]].real() > Sbus[pv[chosen]].real()) chosen = n;
      if (!(Sbus[pv[chosen]].real() > 0.0)) chosen = 0;
      const arma::uword slack = pv[chosen];
      vd = arma::uvec{slack};
      indices.types[slack] = BusType::VD;
      pv.shed_row(chosen);
      const arma::uvec at = arma::find(no_slack == slack, 1);
      no_slack.shed_row(at[0]);
    } else {
      LogLine(logger, "There are no slack nodes selected");
    }
  }
  indices.pq = std::move(pq);
  indices.pv = std::move(pv);
  indices.vd = std::move(vd);
  indices.no_slack = std::move(no_slack);
}

}  // namespace tarvik
