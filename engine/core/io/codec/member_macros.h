#pragma once

// Short forms for the member tables of the class documents, inside a function where C names the
// class: a number, unsigned profile, double profile or mode profile read and written through the
// class's get<Stem>/set<Stem> accessors (profiles through get<Stem>Profile).

#include "io/codec/document_members.h"
#include "io/codec/profile_codec.h"

#define TARVIK_NUMBER(key, Stem) ::tarvik::numberMember<C>(key, &C::get##Stem, &C::set##Stem)

#define TARVIK_PROFILE(key, T, Stem)                                                      \
  ::tarvik::profileMember<C, T>(key, ::tarvik::ProfileGetter<C, T>(&C::get##Stem##Profile), \
                                ::tarvik::ProfileSetter<C, T>(&C::set##Stem))

#define TARVIK_DOUBLES(key, Stem) TARVIK_PROFILE(key, double, Stem)
#define TARVIK_UNSIGNEDS(key, Stem) TARVIK_PROFILE(key, arma::uword, Stem)

// A double profile with its limits under "<key>_min" and "<key>_max" (get<Stem>Min, get<Stem>Max).
#define TARVIK_LIMITED_DOUBLES(key, Stem) \
  TARVIK_DOUBLES(key, Stem), TARVIK_NUMBER(key "_min", Stem##Min), TARVIK_NUMBER(key "_max", Stem##Max)

// The positive, zero and negative sequence resistance and reactance.
#define TARVIK_SEQUENCE_RX                                                                  \
  TARVIK_NUMBER("r", R), TARVIK_NUMBER("x", X), TARVIK_NUMBER("r0", R0), TARVIK_NUMBER("x0", X0), \
      TARVIK_NUMBER("r2", R2), TARVIK_NUMBER("x2", X2)
