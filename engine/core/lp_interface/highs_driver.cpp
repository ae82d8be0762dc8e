// The HiGHS driver. Columns are the model's variables in order, rows its constraints in order:
//   minimise/maximise  c'x + offset   subject to   row_lower <= A x <= row_upper,
//                                                  col_lower <= x <= col_upper, x_j integer for
//                                                  integer variables.
// A is passed row-wise; c holds the objective coefficients, offset the objective's constant.
// ±1e20 bounds go through unchanged (HiGHS reads them as infinite). Only the C interface of the
// library is used, so our C++ ABI never meets the library's.
#include "lp_interface/highs_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/console.h"
#include "common/assert.h"
#include "common/missing_key.h"
#include "interfaces/highs_c_api.h"

namespace tarvik {
namespace {

constexpr double kDropTolerance = 1e-12;

// HiGHS runs on one task scheduler per calling thread, made by a run with as many workers as that
// run's "threads" option asks (0: half the cores). The workers spin while they wait for tasks, which
// a serial solve never gives them, and a run asking for another number of threads than the
// thread's live scheduler has is refused. The number this thread's scheduler was last made for,
// -1 before the first run. Thread-local because the state it mirrors is: the scheduler belongs to
// the HiGHS library and lives with the calling thread, whatever run or model is on it.
thread_local std::int64_t scheduler_threads = -1;

// A serial solve runs on the calling thread alone (no pool spinning beside it); a parallel one on
// n_threads (0: HiGHS's default).
HighsInt threadsFor(bool parallel, std::size_t n_threads) {
  if (!parallel) return 1;
  return static_cast<HighsInt>(
      std::min<std::size_t>(n_threads, std::numeric_limits<std::int32_t>::max()));
}

// Called before each run: a scheduler made for another number of threads is stopped (its workers
// joined), so the run makes one of the size it asks for.
void prepareScheduler(HighsInt threads) {
  const HighsInt blocking = 1;  // wait until the old workers are joined
  if (scheduler_threads != -1 && scheduler_threads != threads) Highs_resetGlobalScheduler(blocking);
  scheduler_threads = threads;
}

std::int32_t checkedCount(std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::runtime_error("Model too large for HiGHS");
  return static_cast<std::int32_t>(n);
}

double snap(double bound, double tolerance) { return std::fabs(bound) <= tolerance ? 0.0 : bound; }

// Every call into the library is checked: an error status (a warning is no failure) is an error
// naming the call. Highs_run is the exception: its status is an outcome (see solve).
void checked(HighsInt status, const char* call) {
  if (status == kHighsStatusError) throw std::runtime_error(std::string("HiGHS call ") + call + " failed");
}

// HiGHS's column kinds: an integer variable (a binary one included) is integer, every other one
// continuous.
HighsInt highsVarType(LpVarType type) {
  return type == LpVarType::Integer ? kHighsVarTypeInteger : kHighsVarTypeContinuous;
}

// HiGHS's objective senses; "Unknown problem sense :/" for a value that is neither.
HighsInt highsObjSense(LpSense sense) {
  switch (sense) {
    case LpSense::Maximize: return kHighsObjSenseMaximize;
    case LpSense::Minimize: return kHighsObjSenseMinimize;
  }
  throw std::runtime_error("Unknown problem sense :/");
}

}  // namespace

HighsDriver::HighsDriver(bool parallel, std::size_t n_threads, bool verbose, double ipm_tolerance)
    : highs_(Highs_create()), parallel_(parallel), n_threads_(n_threads), verbose_(verbose) {
  if (!highs_) throw std::runtime_error("Could not create a HiGHS instance");
  try {
    checked(Highs_setIntOptionValue(highs_, "threads", threadsFor(parallel_, n_threads_)),
            "Highs_setIntOptionValue(threads)");
    checked(Highs_setStringOptionValue(highs_, "parallel", parallel_ ? "on" : "off"),
            "Highs_setStringOptionValue(parallel)");
    checked(Highs_setStringOptionValue(highs_, "presolve", "on"), "Highs_setStringOptionValue(presolve)");
    checked(Highs_setBoolOptionValue(highs_, "log_to_console", verbose_ ? 1 : 0),
            "Highs_setBoolOptionValue(log_to_console)");
    checked(Highs_setIntOptionValue(highs_, "mip_report_level", 0), "Highs_setIntOptionValue(mip_report_level)");
    checked(Highs_setDoubleOptionValue(highs_, "ipm_optimality_tolerance", ipm_tolerance),
            "Highs_setDoubleOptionValue(ipm_optimality_tolerance)");
    checked(Highs_setBoolOptionValue(highs_, "output_flag", verbose_ ? 1 : 0),
            "Highs_setBoolOptionValue(output_flag)");
  } catch (...) {
    Highs_destroy(highs_);
    throw;
  }
}

HighsDriver::~HighsDriver() { Highs_destroy(highs_); }

HighsModelArrays HighsDriver::buildModel(const LpModel& model, double tolerance) {
  const auto& objective = model.getObjective();
  assertTrue(objective && objective->getNumTerms() > 0, "The objective function size is zero");
  const auto& vars = model.getVars();
  const auto& rows = model.getConstraints();
  HighsModelArrays m;
  m.num_col = checkedCount(vars.size());
  m.num_row = checkedCount(rows.size());
  checkedCount(model.getNnz());
  const LpVarColumnMap columns = model.getVarColumnMap();
  auto columnOf = [&](const LpVarPtr& var) {
    const auto it = columns.find(var->getId());
    if (it == columns.end()) throw MissingKeyError("LP variable", var->getId().toText());
    return it->second;
  };

  m.col_cost.assign(vars.size(), 0.0);
  m.col_lower.resize(vars.size());
  m.col_upper.resize(vars.size());
  m.integrality.resize(vars.size());
  for (std::size_t j = 0; j < vars.size(); ++j) {
    m.col_lower[j] = vars[j]->getLowerBound();
    m.col_upper[j] = vars[j]->getUpperBound();
    m.integrality[j] = highsVarType(vars[j]->getType());
    m.has_integers |= m.integrality[j] == kHighsVarTypeInteger;
  }

  m.row_lower.resize(rows.size());
  m.row_upper.resize(rows.size());
  m.a_start.reserve(rows.size() + 1);
  m.a_index.reserve(model.getNnz());
  m.a_value.reserve(model.getNnz());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    m.a_start.push_back(checkedCount(m.a_value.size()));
    for (const auto& term : rows[r]->terms()) {
      const double a = term->getCoef();
      if (a > 1e15)
        ConsoleText() << "Model error: LP matrix packed vector contains greater than 1e+15 in "
                  << rows[r]->getName() << "\n";
      if (std::fabs(a) > tolerance) {
        m.a_index.push_back(columnOf(term->getVar1()));
        m.a_value.push_back(a);
      }
    }
    m.row_lower[r] = snap(rows[r]->getLowerBound(), tolerance);
    m.row_upper[r] = snap(rows[r]->getUpperBound(), tolerance);
  }
  m.a_start.push_back(checkedCount(m.a_value.size()));

  for (const auto& term : objective->getTerms()) {
    const std::int32_t j = columnOf(term->getVar1());
    if (std::fabs(term->getCoef()) > tolerance) m.col_cost[j] = term->getCoef();
  }
  m.offset = objective->getConstant();
  return m;
}

void HighsDriver::solve(LpSolution& solution, const LpModel& model,
                        const std::optional<LpSolution>& warm_start) {
  const HighsModelArrays m = buildModel(model, kDropTolerance);
  const auto nnz = static_cast<HighsInt>(m.a_value.size());
  const HighsInt status =
      m.has_integers
          ? Highs_passMip(highs_, m.num_col, m.num_row, nnz, kHighsMatrixFormatRowwise,
                          kHighsObjSenseMinimize, m.offset, m.col_cost.data(), m.col_lower.data(),
                          m.col_upper.data(), m.row_lower.data(), m.row_upper.data(),
                          m.a_start.data(), m.a_index.data(), m.a_value.data(),
                          m.integrality.data())
          : Highs_passLp(highs_, m.num_col, m.num_row, nnz, kHighsMatrixFormatRowwise,
                         kHighsObjSenseMinimize, m.offset, m.col_cost.data(), m.col_lower.data(),
                         m.col_upper.data(), m.row_lower.data(), m.row_upper.data(),
                         m.a_start.data(), m.a_index.data(), m.a_value.data());
  // A model the library refuses keeps the driver's own message.
  if (status == kHighsStatusError) throw std::runtime_error("Highs model Error!");

  checked(Highs_changeObjectiveSense(highs_, highsObjSense(model.getSense())), "Highs_changeObjectiveSense");

  // HiGHS reads as many entries as the model has columns and rows: a start of another size is
  // not used. A basis of the model's shape is the better start (the simplex begins there, without
  // presolve); otherwise a solved point is handed over.
  const bool basis_fits = warm_start &&
                          warm_start->getColBasis().size() == static_cast<std::size_t>(m.num_col) &&
                          warm_start->getRowBasis().size() == static_cast<std::size_t>(m.num_row);
  if (basis_fits) {
    checked(Highs_setBasis(highs_, warm_start->getColBasis().data(), warm_start->getRowBasis().data()),
            "Highs_setBasis");
  } else if (warm_start && warm_start->isSolved() &&
      warm_start->getColValues().n_elem == static_cast<arma::uword>(m.num_col) &&
      warm_start->getColDuals().n_elem == static_cast<arma::uword>(m.num_col) &&
      warm_start->getRowValues().n_elem == static_cast<arma::uword>(m.num_row) &&
      warm_start->getRowDuals().n_elem == static_cast<arma::uword>(m.num_row)) {
    checked(Highs_setSolution(highs_, warm_start->getColValues().memptr(), warm_start->getRowValues().memptr(),
                              warm_start->getColDuals().memptr(), warm_start->getRowDuals().memptr()),
            "Highs_setSolution");
  }

  prepareScheduler(threadsFor(parallel_, n_threads_));
  // An infeasible, unbounded or stopped run is an answer, not a failure: a run that does not end
  // with the ok status leaves the solution empty and unsolved.
  const HighsInt run_status = Highs_run(highs_);
  solution = LpSolution(model.getVars().size(), model.getConstraints().size());
  solution.setVarRanges(model.getVarRanges());
  solution.setRowRanges(model.getConstraintRanges());
  if (run_status != kHighsStatusOk) return;

  switch (Highs_getModelStatus(highs_)) {
    case kHighsModelStatusOptimal:
      solution.setOptimal(true);
      solution.setSolved(true);
      solution.setObjective(Highs_getObjectiveValue(highs_));
      checked(Highs_getSolution(highs_, solution.getColValues().memptr(), solution.getColDuals().memptr(),
                                solution.getRowValues().memptr(), solution.getRowDuals().memptr()),
              "Highs_getSolution");
      if (!m.has_integers) {
        HighsInt validity = 0;
        checked(Highs_getIntInfoValue(highs_, "basis_validity", &validity), "Highs_getIntInfoValue(basis_validity)");
        if (validity != 0) {
          solution.getColBasis().resize(static_cast<std::size_t>(m.num_col));
          solution.getRowBasis().resize(static_cast<std::size_t>(m.num_row));
          checked(Highs_getBasis(highs_, solution.getColBasis().data(), solution.getRowBasis().data()),
                  "Highs_getBasis");
        }
      }
      break;
    case kHighsModelStatusIterationLimit:
      solution.setSolved(true);
      break;
    case kHighsModelStatusModelError:
      throw std::runtime_error("Highs model Error!");
    default:
      break;
  }
}

}  // namespace tarvik
