#pragma once

// The constructor shape shared by every injection class: identity, the two node links, the
// number of time steps and the active default, packed into InjectionArgs, then the class's own
// arguments.

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model/injection_device.h"
#include "model_support.h"

namespace tarvik::bindings {

// The Python constructor of an injection kind. pack takes the InjectionArgs that the seven common
// arguments give, then the kind's own arguments, and returns the device.
template <typename Signature>
struct InjectionInit;

template <typename Lambda, typename Result, typename... Own>
struct InjectionInit<Result (Lambda::*)(InjectionArgs, Own...) const> {
  template <typename Pack>
  static auto make(Pack pack) {
    return py::init([pack](std::string uuid, std::string secondary_id, std::string name,
                           const std::shared_ptr<CalculationNode>& calc_node,
                           std::shared_ptr<ConnectivityNode> cn, uint64_t time_steps,
                           arma::uword active_default, Own... own) {
      return pack(InjectionArgs{.uuid = std::move(uuid),
                                .secondary_id = std::move(secondary_id),
                                .name = std::move(name),
                                .calc_node = calc_node,
                                .cn = std::move(cn),
                                .time_steps = time_steps,
                                .active_default = active_default},
                  std::move(own)...);
    });
  }
};

template <typename Pack>
auto injectionInit(Pack pack) {
  return InjectionInit<decltype(&Pack::operator())>::make(std::move(pack));
}

// The Python constructor of an engine constructor taking InjectionArgs and then Own.
template <typename T, typename... Own>
auto injectionInit() {
  return injectionInit(
      [](InjectionArgs args, Own... own) { return std::make_shared<T>(std::move(args), own...); });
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
  std::string doc = kInjectionArgsDoc;
  doc.append(" ").append(own_doc);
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
