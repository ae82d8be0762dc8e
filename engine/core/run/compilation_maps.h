#pragma once

#include <cstdint>

#include "numeric/circuit_compiler.h"

namespace tarvik {

class HybridCircuit;
class NumericCircuit;

// The look-up maps of the compilation, built once per run and only read afterwards, so that any
// number of workers compile steps with them at once.
struct CompilationMaps {
  BusIndexMap buses;
  UuidIndexMap areas;
  UuidIndexMap zones;

  explicit CompilationMaps(const HybridCircuit& circuit);

  NumericCircuit compile(const HybridCircuit& circuit, uint64_t t) const;
};

}  // namespace tarvik
