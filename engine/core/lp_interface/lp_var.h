#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

// The identity of a variable: its 32-hex-digit version-4 UUID held as two 64-bit halves (the
// text is rebuilt on request). {0, 0} is never drawn (the version digit is 4) and stands for "no
// variable" in the keys of product terms.
struct LpVarId {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  static LpVarId fromText(const std::string& uuid);  // std::invalid_argument unless 32 hex digits
  std::string toText() const;
  bool empty() const { return hi == 0 && lo == 0; }
  friend bool operator==(const LpVarId&, const LpVarId&) = default;
  friend auto operator<=>(const LpVarId&, const LpVarId&) = default;
};

struct LpVarIdHash {
  std::size_t operator()(const LpVarId& id) const noexcept;
};

// The kind of a variable. A binary variable is an integer one with the bounds [0, 1] exactly;
// there is no kind of its own for it.
enum class LpVarType : std::int32_t {
  Continuous = 0,
  Integer = 1,
};
// The kind most model variables have, in short.
inline constexpr LpVarType kContinuous = LpVarType::Continuous;

// An optimisation variable: kind, identity, name, bounds and position in its model. Models make
// them; terms hold copies, so a term keeps the bounds its variable had when the term was made.
class LpVar {
 public:
  // A new identity from generateUuidBits(); a model gives its variables those of its own stream.
  LpVar(std::uint64_t index, const std::string& name, double lb, double ub, LpVarType type);
  LpVar(std::uint64_t index, const std::string& uuid, const std::string& name, double lb,
        double ub, LpVarType type);
  LpVar(std::uint64_t index, const LpVarId& id, const std::string& name, double lb, double ub,
        LpVarType type);

  std::uint64_t getIndex() const { return index_; }
  double getLowerBound() const { return lb_; }
  double getUpperBound() const { return ub_; }
  std::string getName() const { return name_; }
  const std::string& nameRef() const { return name_; }
  std::string getUuid() const { return id_.toText(); }
  const LpVarId& getId() const { return id_; }
  LpVarType getType() const { return type_; }

  bool isBinary() const { return type_ == LpVarType::Integer && lb_ == 0.0 && ub_ == 1.0; }
  bool isContinuous() const { return type_ == LpVarType::Continuous; }
  // lb >= 0 and ub > 0: a variable fixed at 0 is not non-negative in this sense.
  bool isNonNegative() const { return lb_ >= 0.0 && ub_ > 0.0; }

  void setBounds(double lb, double ub) { lb_ = lb; ub_ = ub; }
  void fix(double x) { lb_ = ub_ = x; }
  void setLowerBound(double x) { lb_ = x; }
  void setUpperBound(double x) { ub_ = x; }

 private:
  LpVarType type_;
  std::uint64_t index_;
  LpVarId id_;
  double lb_;
  double ub_;
  std::string name_;
};

using LpVarPtr = std::shared_ptr<LpVar>;
using LpVarVector = std::deque<LpVarPtr>;

// A new shared variable with identical fields, the identity included (null stays null).
LpVarPtr copyLpVar(const LpVarPtr& var);

}  // namespace tarvik
