#pragma once

#include <cstdint>
#include <string>

#include "io/import/psse_model.h"

namespace tarvik {

class HybridCircuit;

// Reads a RAW file and converts it: a circuit named after the file (extension included) with nt
// time steps in every object (0 is taken as 1). Reading and conversion failures keep their kind
// and text, followed by " (in the file 'path')" with the path as given.
HybridCircuit readPsseRaw(const std::string& path, uint64_t nt);

// Turns a parsed case into a new circuit of nt (at least 1) time steps, `Sbase` SBASE and `Fbase`
// BASFRQ. Every object gets a new UUID, the PSS/E numbers in `secondary_id` and the identifying
// texts in `name`. Records that cannot be placed are skipped, and records read in a way of their
// own (remote regulation, FACTS modes, a swing bus without a unit) noted, with a line in the
// model's messages (printed as "Warning: ...") that the circuit's log keeps as well; a branch,
// transformer, DC line or FACTS device that names a bus absent from the bus data fails with a
// MissingKeyError (an std::out_of_range of kind "bus", the bus number its key), the ordered map's
// text followed by the record: "invalid map<K, T> key: Branch 1_99_1: bus 99 not found".
//
// Impedances stay in p.u. of the system base and powers in MW/MVAr, as the file gives them.
// Transformers follow PSS/E's model: a ratio t1 at bus I, the series impedance, a ratio t2 at
// bus J, each tk the winding's ratio in p.u. of its bus base. The engine's branch has a ratio
// m*vf at its from end and vt at its to end, (vf, vt) being the virtual taps of its winding
// voltages, so tap_module = (t1/vf)/(t2/vt) and R, X are scaled by (t2/vt)^2. A three-winding
// transformer becomes a star node of 1 kV and three windings from its buses to it.
HybridCircuit convertPsseToCircuit(PsseModel& model, uint64_t nt, const std::string& name);

}  // namespace tarvik
