// What the outside drivers share. Each row lb <= a'x <= ub takes the type its bounds give (a
// bound at or beyond 1e20 is none): lb = ub an equality, no lb a <= row, no ub a >= row, both
// a range, neither a free row; a NaN bound is refused. Columns carry the objective coefficients
// (the objective's constant is added to the value the library reports) and their kinds.
#include "lp_interface/outside_solvers.h"

#include <cmath>
#include <stdexcept>

#include "common/assert.h"
#include "common/missing_key.h"
#include "lp_interface/outside_drivers.h"

namespace tarvik {

ColumnArrays makeColumnArrays(const LpModel& model, const LpVarColumnMap& columns) {
  const auto& objective = model.getObjective();
  assertTrue(objective && objective->getNumTerms() > 0, "Tarvik assertion error");
  ColumnArrays c;
  const auto& vars = model.getVars();
  c.obj.assign(vars.size(), 0.0);
  for (const auto& v : vars) {
    c.lb.push_back(v->getLowerBound());
    c.ub.push_back(v->getUpperBound());
    const char kind = v->isBinary() ? 'B' : (v->getType() == LpVarType::Integer ? 'I' : 'C');
    c.kind.push_back(kind);
    c.has_integers |= kind != 'C';
  }
  for (const auto& t : objective->getTerms()) c.obj[columnOf(columns, t->getVar1())] = t->getCoef();
  return c;
}

std::int32_t columnOf(const LpVarColumnMap& columns, const LpVarPtr& var) {
  const auto it = columns.find(var->getId());
  if (it == columns.end()) throw MissingKeyError("LP variable", var->getId().toText());
  return it->second;
}

int solverSense(LpSense sense, int maximize, int minimize) {
  switch (sense) {
    case LpSense::Maximize: return maximize;
    case LpSense::Minimize: return minimize;
  }
  throw std::runtime_error("Unknown problem sense :/");
}

void checkRowBounds(const LpConstraint& row) {
  if (std::isnan(row.getLowerBound()) || std::isnan(row.getUpperBound()))
    throw std::runtime_error("Unknown type of constraint:" + row.getName() + "\n\t" +
                             row.toString());
}

LpSolution emptySolution(const LpModel& model) {
  LpSolution s(model.getVars().size(), model.getConstraints().size());
  s.setVarRanges(model.getVarRanges());
  s.setRowRanges(model.getConstraintRanges());
  return s;
}

bool isOutsideSolverAvailable(LpSolvers solver) {
  switch (solver) {
    case LpSolvers::Xpress: return XpressDriver::instance().isAvailable();
    case LpSolvers::Gurobi: return GurobiDriver::instance().isAvailable();
    case LpSolvers::CPLEX: return CplexDriver::instance().isAvailable();
    case LpSolvers::Scip: return ScipDriver::instance().isAvailable();
    default: return false;
  }
}

LpSolution solveWithOutsideSolver(LpSolvers solver, const LpModel& model, bool verbose) {
  LpSolution solution;
  switch (solver) {
    case LpSolvers::Xpress: XpressDriver::instance().solve(solution, model, verbose); break;
    case LpSolvers::Gurobi: GurobiDriver::instance().solve(solution, model, verbose); break;
    case LpSolvers::CPLEX: CplexDriver::instance().solve(solution, model, verbose); break;
    case LpSolvers::Scip: ScipDriver::instance().solve(solution, model, verbose); break;
    default: throw std::runtime_error("Unspecified solver :(");
  }
  return solution;
}

}  // namespace tarvik
