#pragma once

#include <stdexcept>
#include <string>

#include "model/device.h"
#include "model/profile.h"

namespace tarvik {

// Replaces a device's profile by one built from full values. The values must cover the device's
// time steps exactly, so that no profile silently reads its default past its end.
template <typename T>
void assignProfileValues(const Device& owner, Profile<T>& profile, const arma::Col<T>& values,
                         const char* property) {
  if (values.n_elem != owner.getTimeSteps())
    throw std::invalid_argument(std::string(property) + ": " + std::to_string(values.n_elem) +
                                " values given for a device of " +
                                std::to_string(owner.getTimeSteps()) + " time steps");
  profile = Profile<T>::fromVec(values);
}

// Replaces a device's profile by a copy of another profile of the device's time steps.
template <typename T>
void assignProfile(const Device& owner, Profile<T>& profile, const Profile<T>& given) {
  owner.checkTimeSteps(given.size());
  if (&profile != &given) profile = given;
}

// The time-axis operation on each of the given profiles, in the order given.
template <typename... Profiles>
void resampleProfiles(const arma::uvec& indices, Profiles&... profiles) {
  (profiles.resample(indices), ...);
}
template <typename... Profiles>
void resizeProfiles(uint64_t n, Profiles&... profiles) {
  (profiles.resize(n), ...);
}

}  // namespace tarvik

// The time-axis operations of a device class derived from Base: Base's operation (which sets
// time_steps), then the class's own profiles in the order listed. Use it in the public section.
#define TARVIK_TIME_AXIS(Base, ...)                                                              \
  void resample(const arma::uvec& indices) override {                                            \
    Base::resample(indices);                                                                     \
    ::tarvik::resampleProfiles(indices, __VA_ARGS__);                                            \
  }                                                                                              \
  void resize(uint64_t n) override {                                                             \
    Base::resize(n);                                                                             \
    ::tarvik::resizeProfiles(n, __VA_ARGS__);                                                    \
  }

// The accessor family of one profile member of a device class, for element type T and member
// `member`, under the names given (spelled out, so that a search finds each), in this order:
//   profile()                  the profile itself, e.g. getBeqProfile
//   set(profile)               copy of a profile of time_steps values, else
//                              "different time steps when adding component :/", e.g. setBeq
//   at(t), set_at(t, v)        one step, e.g. getBeqAt, setBeqAt
//   set_all(v)                 every step, e.g. setAllBeq
// Use it in the public section of the class.
#define TARVIK_PROFILE_MEMBER(T, member, profile, set, at, set_at, set_all)                      \
  const ::tarvik::Profile<T>& profile() const { return member; }                                 \
  ::tarvik::Profile<T>& profile() { return member; }                                             \
  void set(const ::tarvik::Profile<T>& given) { ::tarvik::assignProfile(*this, member, given); } \
  T at(uint64_t t) const { return member.getAt(t); }                                             \
  void set_at(uint64_t t, const T& value) { member.setAt(t, value); }                            \
  void set_all(const T& value) { member.fill(value); }

// The same family for double and unsigned profiles, with the whole series as a column:
//   values()                   all values, e.g. getBeq
//   set_values(values)         from exactly time_steps values, stored sparse when they qualify,
//                              e.g. setBeqValues
// A refused assignment names the member; the _NAMED form gives the name messages use instead.
#define TARVIK_SERIES_MEMBER(T, member, profile, set, at, set_at, set_all, values, set_values)   \
  TARVIK_SERIES_MEMBER_NAMED(T, member, #member, profile, set, at, set_at, set_all, values,      \
                             set_values)
#define TARVIK_SERIES_MEMBER_NAMED(T, member, name, profile, set, at, set_at, set_all, values,   \
                                   set_values)                                                   \
  TARVIK_PROFILE_MEMBER(T, member, profile, set, at, set_at, set_all)                            \
  arma::Col<T> values() const { return member.toVec(); }                                         \
  void set_values(const arma::Col<T>& given) {                                                   \
    ::tarvik::assignProfileValues(*this, member, given, name);                                   \
  }
