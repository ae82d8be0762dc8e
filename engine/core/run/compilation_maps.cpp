/*
 * Indexes a circuit's buses, areas and zones at construction, then lends those maps to each time
 * step's compilation.
 */
#include "run/compilation_maps.h"

#include "model/area.h"
#include "model/hybrid_circuit.h"
#include "model/zone.h"
#include "numeric/numeric_circuit.h"

namespace tarvik {

CompilationMaps::CompilationMaps(const HybridCircuit& circuit)
    : buses(buildBusIndexMap(circuit)),
      areas(buildUuidIndexMap(circuit.getAreas())),
      zones(buildUuidIndexMap(circuit.getZones())) {}

// The maps keep no reference to their circuit, so the caller must pass the one they were built
// from.
NumericCircuit CompilationMaps::compile(const HybridCircuit& circuit, uint64_t t) const {
  return compileTimeStep(circuit, t, buses, areas, zones);
}

}  // namespace tarvik
