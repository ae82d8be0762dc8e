#pragma once

// What the Python constructors of the branch classes share: the thirteen leading arguments of
// every branch, the impedance block of the two-winding transformers, and a constructor builder
// that appends the values a Python constructor does not take (control modes, set points, phase
// connections) after the arguments it does.

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "model/branch_device.h"
#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model_support.h"

namespace tarvik::bindings {

using CnPtr = std::shared_ptr<ConnectivityNode>;

// The types of a kind's own constructor arguments, concatenated from tuples of types.
template <typename... Tuples>
using ArgTypes = decltype(std::tuple_cat(std::declval<Tuples>()...));

// Vhigh, Vlow, then r, x, g, b of the positive, zero and negative sequence.
using TransformerValues = std::tuple<double, double, double, double, double, double, double,
                                     double, double, double, double, double, double, double>;

// The Python constructor of branch kind T: the branch arguments, then Own (a tuple of types), then
// the fixed values given to make().
template <typename T, typename Own>
struct BranchInit;

template <typename T, typename... Own>
struct BranchInit<T, std::tuple<Own...>> {
  template <typename... Fixed>
  static auto make(Fixed... fixed) {
    return py::init([fixed...](std::string uuid, std::string secondary_id, std::string name,
                               const BranchDevice::NodePtr& calc_node_from,
                               const BranchDevice::NodePtr& calc_node_to, CnPtr cn_from,
                               CnPtr cn_to, uint64_t time_steps, arma::uword active_default,
                               double rate, double contingency_rate,
                               arma::uword monitor_loading_default,
                               arma::uword monitor_contingency_default, Own... own) {
      return std::make_shared<T>(std::move(uuid), std::move(secondary_id), std::move(name),
                                 calc_node_from, calc_node_to, std::move(cn_from),
                                 std::move(cn_to), time_steps, active_default, rate,
                                 contingency_rate, monitor_loading_default,
                                 monitor_contingency_default, own..., fixed...);
    });
  }
};

// The keywords of the thirteen branch arguments, with their defaults.
inline auto branchArgs() {
  return std::make_tuple(
      py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
      py::arg("calc_node_from") = py::none(), py::arg("calc_node_to") = py::none(),
      py::arg("cn_from") = py::none(), py::arg("cn_to") = py::none(), py::arg("time_steps") = 1,
      py::arg("active_default") = 1, py::arg("rate") = 9999, py::arg("contingency_rate") = 9999,
      py::arg("monitor_loading_default") = 1, py::arg("monitor_contingency_default") = 1);
}

// The keywords of TransformerValues.
inline auto transformerArgs() {
  return std::make_tuple(py::arg("Vhigh") = 10, py::arg("Vlow") = 10, py::arg("r") = 1e-20,
                         py::arg("x") = 1e-20, py::arg("g") = 1e-20, py::arg("b") = 1e-20,
                         py::arg("r0") = 1e-20, py::arg("x0") = 1e-20, py::arg("g0") = 1e-20,
                         py::arg("b0") = 1e-20, py::arg("r2") = 1e-20, py::arg("x2") = 1e-20,
                         py::arg("g2") = 1e-20, py::arg("b2") = 1e-20);
}

// Declares the constructor with the keywords of a tuple.
template <typename Class, typename Init, typename... Args>
void defInit(Class& cls, Init&& init, const std::tuple<Args...>& args) {
  std::apply([&](const auto&... arg) { cls.def(std::forward<Init>(init), arg...); }, args);
}

}  // namespace tarvik::bindings
