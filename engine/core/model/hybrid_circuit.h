#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "common/solver_cache.h"
#include "model/assets.h"

namespace tarvik {

// The grid model every analysis, codec and binding receives: an Assets container with its time
// axis (Unix seconds, one stamp per step), the base power of the per-unit system and the system
// frequency.
// A system base power that is not a positive finite number fails with std::invalid_argument.
void requirePositiveSbase(double Sbase);

class HybridCircuit : public Assets {
 public:
  // Hourly stamps from time 0: entry k is k x 3600.
  HybridCircuit(std::string uuid, std::string name, uint64_t time_steps, double Sbase,
                double Fbase);
  // The given stamps, one step each.
  HybridCircuit(std::string uuid, std::string name, const arma::uvec& time_array, double Sbase,
                double Fbase);
  HybridCircuit(const HybridCircuit&) = default;
  HybridCircuit(HybridCircuit&&) = default;
  HybridCircuit& operator=(const HybridCircuit&) = default;
  HybridCircuit& operator=(HybridCircuit&&) = default;
  ~HybridCircuit() override = default;

  static DeviceType getDeviceType() { return DeviceType::DeviceTypeHybridCircuit; }

  // A new circuit with new lists holding the same objects (a device changed through either
  // circuit changes in both; adding or deleting in one leaves the other's lists), and copies of
  // the time axis, the bases and the comment.
  HybridCircuit copy() const { return *this; }

  double getSbase() const { return Sbase; }
  // Any value is stored (files keep it as written); compiling refuses a base that is not a
  // positive finite power (requirePositiveSbase).
  void setSbase(double value);
  double getFbase() const { return Fbase; }
  void setFbase(double value) { Fbase = value; }
  const std::string& getComment() const { return comment; }
  void setComment(const std::string& value) { comment = value; }
  const arma::uvec& getTimeArray() const { return time_array; }
  // time_steps as a caller sets it: at most as many steps as the time axis holds (every object's
  // profiles were sized with it), else std::invalid_argument; the profiles keep their sizes.
  void setTimeStepsWithinAxis(uint64_t value);
  // A time axis of another length first resizes the whole circuit to it.
  void setTimeArray(const arma::uvec& array);

  // The stamps at the given steps, in their order; a step beyond the axis fails with
  // std::out_of_range.
  arma::uvec getTimesAt(const std::vector<uint64_t>& indices) const;

  // Every object of the circuit and the time axis: resampled stamps are the old ones at the
  // indices; new steps of a resize get the stamp 0.
  void resample(const arma::uvec& indices) override;
  void resize(uint64_t n) override;

  // What the solvers keep of this grid for its next runs (SolverCache): only a cache, which never
  // changes a result; safe to use from runs side by side.
  SolverCache& solverCache() const { return solver_cache_; }

 private:
  arma::uvec time_array;
  double Sbase = 100.0;  // MVA
  double Fbase = 50.0;   // Hz, stored and written only
  std::string comment;
  mutable SolverCache solver_cache_;
};

}  // namespace tarvik
