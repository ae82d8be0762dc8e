#pragma once

// What the Python constructors of the branch classes share: the thirteen leading arguments of
// every branch, packed into BranchArgs, and the definitions of the sequence values. Each kind's
// constructor packs its own arguments into its value blocks and leaves the values it does not
// take (control modes, set points, phase connections) at their defaults.

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "model/branch_device.h"
#include "model/branch_values.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model_support.h"

namespace tarvik::bindings {

using CnPtr = std::shared_ptr<ConnectivityNode>;

// The BranchArgs of the nine arguments that every branch's Python constructor starts with; the
// ratings and monitoring flags keep their defaults.
inline BranchArgs identityBranchArgs(std::string uuid, std::string secondary_id, std::string name,
                                     const BranchDevice::NodePtr& calc_node_from,
                                     const BranchDevice::NodePtr& calc_node_to, CnPtr cn_from,
                                     CnPtr cn_to, uint64_t time_steps,
                                     arma::uword active_default) {
  return BranchArgs{.uuid = std::move(uuid),
                    .secondary_id = std::move(secondary_id),
                    .name = std::move(name),
                    .calc_node_from = calc_node_from,
                    .calc_node_to = calc_node_to,
                    .cn_from = std::move(cn_from),
                    .cn_to = std::move(cn_to),
                    .time_steps = time_steps,
                    .active_default = active_default};
}

// The Python constructor of a branch kind. pack takes the BranchArgs that the thirteen branch
// arguments give, then the kind's own arguments, and returns the branch.
template <typename Signature>
struct BranchInit;

template <typename Lambda, typename Result, typename... Own>
struct BranchInit<Result (Lambda::*)(BranchArgs, Own...) const> {
  template <typename Pack>
  static auto make(Pack pack) {
    return py::init([pack](std::string uuid, std::string secondary_id, std::string name,
                           const BranchDevice::NodePtr& calc_node_from,
                           const BranchDevice::NodePtr& calc_node_to, CnPtr cn_from, CnPtr cn_to,
                           uint64_t time_steps, arma::uword active_default, double rate,
                           double contingency_rate, arma::uword monitor_loading_default,
                           arma::uword monitor_contingency_default, Own... own) {
      BranchArgs branch =
          identityBranchArgs(std::move(uuid), std::move(secondary_id), std::move(name),
                             calc_node_from, calc_node_to, std::move(cn_from), std::move(cn_to),
                             time_steps, active_default);
      branch.rate = rate;
      branch.contingency_rate = contingency_rate;
      branch.monitor_loading_default = monitor_loading_default;
      branch.monitor_contingency_default = monitor_contingency_default;
      return pack(std::move(branch), std::move(own)...);
    });
  }
};

template <typename Pack>
auto branchInit(Pack pack) {
  return BranchInit<decltype(&Pack::operator())>::make(std::move(pack));
}

// What the thirteen branch arguments mean, for the constructors' docstrings.
inline constexpr const char* kBranchArgsDoc =
    "uuid, secondary_id, name: identity (Device). calc_node_from, calc_node_to: the "
    "CalculationNode at each end, at every step (bus-branch model); cn_from, cn_to: the "
    "ConnectivityNode at each end (node-breaker model); either pair may be None. time_steps: "
    "number of steps. active_default: in-service state at every step (1 or 0). rate, "
    "contingency_rate: normal and contingency rating (MVA) at every step. "
    "monitor_loading_default, monitor_contingency_default: whether analyses check the loading "
    "against rate and contingency_rate (1 or 0) at every step.";

// The keywords of the thirteen branch arguments, with their defaults.
inline auto branchArgs() {
  return std::make_tuple(
      py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
      py::arg("calc_node_from") = py::none(), py::arg("calc_node_to") = py::none(),
      py::arg("cn_from") = py::none(), py::arg("cn_to") = py::none(), py::arg("time_steps") = 1,
      py::arg("active_default") = 1, py::arg("rate") = 9999, py::arg("contingency_rate") = 9999,
      py::arg("monitor_loading_default") = 1, py::arg("monitor_contingency_default") = 1);
}

// r, x, r0, x0, r2, x2: the series impedance of the three sequences.
template <typename Class>
void defSequenceImpedances(Class& cls) {
  using C = typename Class::type;
  cls.def_property("r", &C::getR, &C::setR, "Total positive sequence resistance (p.u.)");
  cls.def_property("x", &C::getX, &C::setX, "Total positive sequence reactance (p.u.)");
  cls.def_property("r0", &C::getR0, &C::setR0, "Total zero sequence resistance (p.u.)");
  cls.def_property("x0", &C::getX0, &C::setX0, "Total zero sequence reactance (p.u.)");
  cls.def_property("r2", &C::getR2, &C::setR2, "Total negative sequence resistance (p.u.)");
  cls.def_property("x2", &C::getX2, &C::setX2, "Total negative sequence reactance (p.u.)");
}

// g, b, g0, b0, g2, b2: the shunt admittance of the three sequences.
template <typename Class>
void defSequenceAdmittances(Class& cls) {
  using C = typename Class::type;
  cls.def_property("g", &C::getG, &C::setG, "Total positive sequence shunt conductance (p.u.)");
  cls.def_property("b", &C::getB, &C::setB, "Total positive sequence shunt susceptance (p.u.)");
  cls.def_property("g0", &C::getG0, &C::setG0, "Total zero sequence shunt conductance (p.u.)");
  cls.def_property("b0", &C::getB0, &C::setB0, "Total zero sequence shunt susceptance (p.u.)");
  cls.def_property("g2", &C::getG2, &C::setG2,
                   "Total negative sequence shunt conductance (p.u.)");
  cls.def_property("b2", &C::getB2, &C::setB2,
                   "Total negative sequence shunt susceptance (p.u.)");
}

// phase, phase_max, phase_min, tap, tap_max, tap_min: both taps with their limits, under the
// names of the branches that control both.
template <typename Class>
void defPhaseAndTapModule(Class& cls) {
  using C = typename Class::type;
  defSeries(cls, "phase", "TapPhase", &C::getTapPhaseProfile,
            {"Phase shift of the tap per time step (rad)"});
  cls.def_property("phase_max", &C::getTapPhaseMax, &C::setTapPhaseMax,
                   "Maximum phase shift (rad)");
  cls.def_property("phase_min", &C::getTapPhaseMin, &C::setTapPhaseMin,
                   "Minimum phase shift (rad)");
  defSeries(cls, "tap", "TapModule", &C::getTapModuleProfile,
            {"Tap module (off-nominal ratio) per time step (p.u.)"});
  cls.def_property("tap_max", &C::getTapModuleMax, &C::setTapModuleMax,
                   "Maximum tap module (p.u.)");
  cls.def_property("tap_min", &C::getTapModuleMin, &C::setTapModuleMin,
                   "Minimum tap module (p.u.)");
}

// Declares the constructor with the keywords of a tuple and its docstring: the branch arguments,
// then what the class's own arguments mean.
template <typename Class, typename Init, typename... Args>
void defInit(Class& cls, Init&& init, const std::tuple<Args...>& args, const char* own_doc = "") {
  const std::string doc = std::string(kBranchArgsDoc) + (*own_doc ? " " : "") + own_doc;
  std::apply([&](const auto&... arg) { cls.def(std::forward<Init>(init), arg..., doc.c_str()); },
             args);
}

}  // namespace tarvik::bindings
