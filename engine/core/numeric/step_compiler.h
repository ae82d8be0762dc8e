#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/circuit_compiler.h"

namespace tarvik {

class Logger;

class HybridCircuit;

// True when every value the branch rows of a compiled step are made of (end nodes, in-service
// state, ratings, monitoring flags, overload cost, resistance profiles, taps, control modes and
// set points of every line, transformer, winding, reactance, converter and UPFC) is the same, bit
// for bit, at every one of the steps: the branch block compiled at one of them is then the
// branch block of all. A profile stored sparse counts as fixed only when none of its entries
// differs from its default; a step beyond a dense profile makes the answer false (the
// compilation then reports it).
bool branchProfilesFixedOver(const HybridCircuit& circuit, const std::vector<uint64_t>& steps);

// What generator or battery row i at the given bus adds to the bus block: its installed power and,
// when it is in service and controls its voltage, the bus becomes PV (the slack stays the slack)
// and takes the unit's voltage set point unless another unit set one before. A set point that
// conflicts with the one taken is skipped, and the log says so.
void addUnitAtBus(const GeneratorData& units, arma::uword i, uint64_t bus, BusData& buses, Logger& log);

// Compiles the steps of one worker into one numeric circuit kept from step to step: each step
// gives the circuit that compileTimeStep gives, bit for bit. With fixed_branches (the branch
// profiles do not vary over the steps the worker is given) the branch block is compiled at the
// first step only and kept. Once a step is compiled, the next ones are refreshed in place: the
// profiles of buses, loads, generators, batteries and shunts that can change (dense ones, sparse
// ones with entries) are found once, and a step copies their values at t into the kept blocks and
// sets the buses' types and voltages again; only the HVDC block (and, without fixed_branches, the
// branch block) is compiled afresh. A step at which anything is out of the ordinary (beyond the time
// steps of a device, a value that is not finite, a device without a node) is compiled in full,
// which reports it as compileTimeStep does. The circuit belongs to the compiler and is valid until
// the next compile().
class StepCompiler {
 public:
  StepCompiler(const HybridCircuit& circuit, const BusIndexMap& buses, const UuidIndexMap& areas,
               const UuidIndexMap& zones, bool fixed_branches);
  ~StepCompiler();
  // A compiler that goes on from where `other` stands: its circuit, maps and last compiled step,
  // kept for refreshing. The workers of a run start from one compilation of its first step this
  // way instead of each compiling its own first step in full.
  StepCompiler(const StepCompiler& other);
  StepCompiler& operator=(const StepCompiler&) = delete;

  // Step t, spread over the threads given where compileTimeStep would spread it.
  NumericCircuit& compile(uint64_t t, StepThreads threads = {});

  // Finds, once a step is compiled, what the next steps refresh (otherwise found at the first
  // refresh), so that the copies of this compiler share the search.
  void prepareRefresh();

  // Changes whenever the branch block is compiled: two steps with the same generation share a
  // branch block (0 before the first step).
  uint64_t branchGeneration() const { return branch_generation_; }

 private:
  const HybridCircuit& circuit_;
  const BusIndexMap& buses_;
  const UuidIndexMap& areas_;
  const UuidIndexMap& zones_;
  bool fixed_branches_;
  uint64_t branch_generation_ = 0;
  uint64_t next_generation_ = 1;
  struct ChangingValues;
  std::unique_ptr<ChangingValues> changing_;  // found at the first step refreshed
  bool refreshable_ = false;                  // nc_ holds a whole compiled step
  uint64_t compiled_step_ = 0;                // the step nc_ was last compiled in full at
  NumericCircuit nc_;

  bool refresh(uint64_t t);
};

}  // namespace tarvik
