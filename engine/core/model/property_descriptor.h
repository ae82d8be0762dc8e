#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "model/enums.h"

namespace tarvik {

// What the target of a property descriptor points to.
enum class PropertyKind : uint8_t {
  UInt64 = 0,
  Double = 1,
  Bool = 2,
  Text = 3,
  Connection = 7,
};

// One scalar property of a model object: where the value lives inside the object that built the
// list (valid while that object lives), what kind of value it is and how it is presented.
struct PropertyDescriptor {
  using Target = std::variant<uint64_t*, double*, bool*, std::string*, PhasesConnection*>;

  PropertyDescriptor(uint64_t* target, std::string name, std::string key, std::string unit,
                     std::string description, bool flag = false)
      : PropertyDescriptor(Target(target), PropertyKind::UInt64, std::move(name), std::move(key),
                           std::move(unit), std::move(description), flag) {}
  PropertyDescriptor(double* target, std::string name, std::string key, std::string unit,
                     std::string description, bool flag = false)
      : PropertyDescriptor(Target(target), PropertyKind::Double, std::move(name), std::move(key),
                           std::move(unit), std::move(description), flag) {}
  PropertyDescriptor(bool* target, std::string name, std::string key, std::string unit,
                     std::string description, bool flag = false)
      : PropertyDescriptor(Target(target), PropertyKind::Bool, std::move(name), std::move(key),
                           std::move(unit), std::move(description), flag) {}
  PropertyDescriptor(std::string* target, std::string name, std::string key, std::string unit,
                     std::string description, bool flag = false)
      : PropertyDescriptor(Target(target), PropertyKind::Text, std::move(name), std::move(key),
                           std::move(unit), std::move(description), flag) {}
  PropertyDescriptor(PhasesConnection* target, std::string name, std::string key, std::string unit,
                     std::string description, bool flag = false)
      : PropertyDescriptor(Target(target), PropertyKind::Connection, std::move(name),
                           std::move(key), std::move(unit), std::move(description), flag) {}

  // The described member; V must match the kind (std::bad_variant_access otherwise).
  template <typename V>
  V& value() const {
    return *std::get<V*>(target);
  }

  Target target;
  PropertyKind kind;
  std::string name;
  std::string key;
  std::string unit;
  std::string description;
  bool flag = false;

 private:
  PropertyDescriptor(Target t, PropertyKind k, std::string n, std::string key_text, std::string u,
                     std::string d, bool f)
      : target(t), kind(k), name(std::move(n)), key(std::move(key_text)), unit(std::move(u)),
        description(std::move(d)), flag(f) {}
};

}  // namespace tarvik
