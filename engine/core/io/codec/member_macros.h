#pragma once

// Short forms for the member tables of the class documents, inside a function where C names the
// class: a number, unsigned profile, double profile or mode profile read and written through the
// class's get<Stem>/set<Stem> accessors (profiles through get<Stem>Profile).

#include "io/codec/document_members.h"
#include "io/codec/profile_codec.h"

#define TARVIK_NUMBER(key, Stem) ::tarvik::numberMember<C>(key, &C::get##Stem, &C::set##Stem)

#define TARVIK_PROFILE(key, T, Stem)                                                       \
  ::tarvik::profileMember<C, T>(                                                           \
      key, [](const C& o) -> const ::tarvik::Profile<T>& { return o.get##Stem##Profile(); }, \
      [](C& o, const ::tarvik::Profile<T>& p) { o.set##Stem(p); })

#define TARVIK_DOUBLES(key, Stem) TARVIK_PROFILE(key, double, Stem)
#define TARVIK_UNSIGNEDS(key, Stem) TARVIK_PROFILE(key, arma::uword, Stem)
