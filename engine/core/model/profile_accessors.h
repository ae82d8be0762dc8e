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

}  // namespace tarvik

// The accessor family of one profile member of a device class, for element type T, member name
// `member` and method stem `Stem` (spelled as the method names spell it, e.g. Contingencyrates):
//   getStemProfile()           the profile itself
//   setStem(profile)           copy of a profile of time_steps values, else
//                              "different time steps when adding component :/"
//   getStemAt(t), setStemAt(t, v), setAllStem(v)
// Use it in the public section of the class.
#define TARVIK_PROFILE_MEMBER(T, member, Stem)                                                   \
  const ::tarvik::Profile<T>& get##Stem##Profile() const { return member; }                      \
  ::tarvik::Profile<T>& get##Stem##Profile() { return member; }                                  \
  void set##Stem(const ::tarvik::Profile<T>& profile) {                                          \
    ::tarvik::assignProfile(*this, member, profile);                                             \
  }                                                                                              \
  T get##Stem##At(uint64_t t) const { return member.getAt(t); }                                  \
  void set##Stem##At(uint64_t t, const T& value) { member.setAt(t, value); }                     \
  void setAll##Stem(const T& value) { member.fill(value); }

// The same family for double and unsigned profiles, with the whole series as a column:
//   getStem()                  all values
//   setStemValues(values)      from exactly time_steps values, stored sparse when they qualify
// A refused assignment names the member; the _NAMED form gives the name messages use instead.
#define TARVIK_SERIES_MEMBER(T, member, Stem) TARVIK_SERIES_MEMBER_NAMED(T, member, Stem, #member)
#define TARVIK_SERIES_MEMBER_NAMED(T, member, Stem, name)                                        \
  TARVIK_PROFILE_MEMBER(T, member, Stem)                                                         \
  arma::Col<T> get##Stem() const { return member.toVec(); }                                      \
  void set##Stem##Values(const arma::Col<T>& values) {                                           \
    ::tarvik::assignProfileValues(*this, member, values, name);                                  \
  }
