#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tarvik {

// The property a grid change sets. Only the in-service state can be changed.
enum class ChangeableProperty : int32_t {
  Active = 0,
};

// The span of time steps a change covers, for a device of N steps.
enum class IntervalType : int32_t {
  Custom = 0,   // t0 <= t < t1
  TypeAll = 1,  // every step
  FromT0 = 2,   // t0 <= t < N
  UntilT1 = 3,  // 0 <= t < t1
};

enum class Action : int32_t {
  ActionDelete = -1,
  ActionModify = 0,
  ActionAdd = 1,
};

// The value a change assigns: text, unsigned integer, double, or a column of either number type.
struct ChangeableValue : std::variant<std::string, arma::uword, double, arma::vec, arma::uvec> {
  using Alternatives = variant;
  using variant::variant;
  ChangeableValue(Alternatives value) : variant(std::move(value)) {}

  // The unsigned integer alternative; any other fails with
  // "ChangeableValue does not contain an uword :(".
  arma::uword getUword() const;
};

// Sets one property of the device with the given uuid to one value over a span of time steps.
struct GridChange {
  GridChange(std::string uuid, ChangeableProperty property, ChangeableValue value,
             IntervalType interval_type, uint64_t t0, uint64_t t1)
      : uuid(std::move(uuid)),
        property(property),
        value(std::move(value)),
        interval_type(interval_type),
        t0(t0),
        t1(t1) {}

  std::string uuid;
  ChangeableProperty property = ChangeableProperty::Active;
  ChangeableValue value;
  IntervalType interval_type = IntervalType::TypeAll;
  uint64_t t0 = 0;
  uint64_t t1 = 0;
};

}  // namespace tarvik
