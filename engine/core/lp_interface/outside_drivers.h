#pragma once

#include <string>
#include <vector>

#include "lp_interface/lp_solution.h"
#include "lp_interface/solver_library.h"

namespace tarvik {

// The per-column arrays every outside driver passes: objective (0 unless the objective sets
// it), bounds as they are, and a kind: 'C' continuous, 'B' binary, 'I' other integer (the
// letters Xpress, Gurobi and CPLEX take; the SCIP driver maps them to its own codes).
struct ColumnArrays {
  std::vector<double> obj, lb, ub;
  std::vector<char> kind;
  bool has_integers = false;
};
// Asserts a non-empty objective ("Tarvik assertion error"); every term goes through the identity
// map ("invalid map<K, T> key" for a variable of another model).
ColumnArrays makeColumnArrays(const LpModel& model, const LpVarColumnMap& columns);
std::int32_t columnOf(const LpVarColumnMap& columns, const LpVarPtr& var);
// The library's code for the sense, given its codes for maximise and minimise; "Unknown problem
// sense :/" for a value that is neither.
int solverSense(LpSense sense, int maximize, int minimize);
// "Unknown type of constraint:<name>\n\t<text>" when a bound is not a number.
void checkRowBounds(const LpConstraint& row);
// A new solution sized for the model, holding copies of its named ranges.
LpSolution emptySolution(const LpModel& model);

class XpressDriver : public SolverLibrary {
 public:
  static XpressDriver& instance();
  void solve(LpSolution& solution, const LpModel& model, bool verbose);
  ~XpressDriver() override;
  struct Api;

 private:
  XpressDriver();
  Api* api_;
};

class GurobiDriver : public SolverLibrary {
 public:
  static GurobiDriver& instance();
  void solve(LpSolution& solution, const LpModel& model, bool verbose);
  ~GurobiDriver() override;
  struct Api;

 private:
  GurobiDriver();
  Api* api_;
  void* env_ = nullptr;
};

class CplexDriver : public SolverLibrary {
 public:
  static CplexDriver& instance();
  void solve(LpSolution& solution, const LpModel& model, bool verbose);
  ~CplexDriver() override;
  struct Api;

 private:
  CplexDriver();
  Api* api_;
  void* env_ = nullptr;
};

class ScipDriver : public SolverLibrary {
 public:
  static ScipDriver& instance();
  void solve(LpSolution& solution, const LpModel& model, bool verbose);
  ~ScipDriver() override;
  struct Api;

 private:
  ScipDriver();
  Api* api_;
};

}  // namespace tarvik
