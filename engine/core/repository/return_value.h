#pragma once

#include <string>
#include <utility>

namespace tarvik {

// The outcome of a repository operation: a value, a message for the user and whether it went well.
template <typename T>
struct ReturnValue {
  std::string message;
  T value{};
  bool ok = false;

  ReturnValue() = default;
  ReturnValue(T value_, std::string message_, bool ok_)
      : message(std::move(message_)), value(std::move(value_)), ok(ok_) {}
};

}  // namespace tarvik
