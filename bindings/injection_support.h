#pragma once

// The constructor shape shared by every injection class: identity, the two node links, the
// number of time steps and the active default, then the class's own arguments.

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model_support.h"

namespace tarvik::bindings {

// py::init of an engine constructor taking the seven common arguments and then Own.
template <typename... Own>
auto injectionInit() {
  return py::init<std::string, std::string, std::string, const std::shared_ptr<CalculationNode>&,
                  std::shared_ptr<ConnectivityNode>, uint64_t, arma::uword, Own...>();
}

template <typename T>
auto keywordTuple(T&& keyword) {
  return std::make_tuple(std::forward<T>(keyword));
}
template <typename... T>
auto keywordTuple(std::tuple<T...> keywords) {
  return keywords;
}

// What the seven common arguments mean, for the constructors' docstrings.
inline constexpr const char* kInjectionArgsDoc =
    "uuid, secondary_id, name: identity (Device). calc_node: the CalculationNode it connects "
    "to at every step (bus-branch model); cn: its ConnectivityNode (node-breaker model); either "
    "may be None. time_steps: number of steps. active_default: in-service state at every step "
    "(1 or 0).";

// Declares __init__ with the seven common keywords and their defaults, then the class's own,
// given one by one or as tuples of keywords that several classes share. own_doc says what the
// class's own keywords mean.
template <typename Class, typename Init, typename... Own>
void defInjectionInit(Class& cls, const char* own_doc, Init&& init, Own&&... own) {
  const std::string doc = std::string(kInjectionArgsDoc) + " " + own_doc;
  std::apply(
      [&](auto&&... keywords) {
        cls.def(std::forward<Init>(init), py::arg("uuid") = "", py::arg("secondary_id") = "",
                py::arg("name") = "", py::arg("calc_node") = py::none(),
                py::arg("cn") = py::none(), py::arg("time_steps") = 1,
                py::arg("active_default") = 1, keywords..., doc.c_str());
      },
      std::tuple_cat(keywordTuple(std::forward<Own>(own))...));
}

}  // namespace tarvik::bindings
