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

// Declares __init__ with the seven common keywords and their defaults, then the class's own,
// given one by one or as tuples of keywords that several classes share.
template <typename Class, typename Init, typename... Own>
void defInjectionInit(Class& cls, Init&& init, Own&&... own) {
  std::apply(
      [&](auto&&... keywords) {
        cls.def(std::forward<Init>(init), py::arg("uuid") = "", py::arg("secondary_id") = "",
                py::arg("name") = "", py::arg("calc_node") = py::none(),
                py::arg("cn") = py::none(), py::arg("time_steps") = 1,
                py::arg("active_default") = 1, keywords...);
      },
      std::tuple_cat(keywordTuple(std::forward<Own>(own))...));
}

}  // namespace tarvik::bindings
