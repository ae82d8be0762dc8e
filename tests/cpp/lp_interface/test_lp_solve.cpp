/*
 * Runs small models through HiGHS and checks the path from model to arrays to solver to solution.
 * HighsDriver turns a model into row-wise arrays and solves it, runLpSolver chooses the solver and
 * returns its answer as it is, and solveLpModel also reports and relaxes infeasible rows, changing
 * the model it was given. The remaining tests cover failed library calls, warm starts, and solving
 * from several threads or with changing thread counts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "lp_interface/highs_driver.h"
#include "lp_interface/lp_solve.h"

namespace tarvik {
namespace {

// The shared settings are a serial run with one thread and a tolerance of 1e-8. The model is taken
// by non-const reference because an infeasible one comes back with relaxation variables added.
LpSolveResult solve(LpModel& m, const std::optional<LpSolution>& warm = std::nullopt) {
  return solveLpModel(m, LpSolvers::Highs, false, 1, 1e-8, false, warm);
}

}  // namespace

// libhighs.so exports its own copies of some C++ run-time pieces; linked in the wrong order they
// replace ours and a missing file becomes an error instead of a plain "no".
TEST(HighsDriver, TheLibraryLeavesOurRunTimeAlone) {
  // This overload of exists throws on errors other than a missing file, so it relies on the error
  // code being recognised as "not found".
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder-of-tarvik/file"));
  const std::error_code ec = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(HighsDriver, ConversionDropsTinyCoefficientsAndSnapsRowBounds) {
  LpModel m("conv", LpSense::Minimize);
  auto x = m.addVar("x", 5e-13, 3, LpVarType::Integer), y = m.addVar("y", 0, 1, LpVarType::Continuous);
  auto body = makeLpSequence();
  // With the threshold 1e-12, the coefficient 1e-13 is dropped and -2e-12 is kept. Row r0 is left
  // with one entry and row "big" has two, which gives the row starts 0, 1, 3.
  addVarTerm(body, 1e-13, x);
  addVarTerm(body, -2e-12, y);
  m.addNamedConstraint(std::make_shared<LpConstraint>(5e-13, body, 2.0), "r0");
  auto big = makeLpSequence();
  addVarTerm(big, 2e15, x);
  addVarTerm(big, -2e15, y);
  m.addNamedConstraint(big <= 1.0, "big");
  auto objective = makeLpSequence();
  addVarTerm(objective, 1e-13, x);
  m.minimize(objective);

  ::testing::internal::CaptureStdout();
  // The oversized coefficient is reported on standard output but does not stop the build: both
  // 2e15 entries are still in the arrays.
  const HighsModelArrays a = HighsDriver::buildModel(m, 1e-12);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Model error: LP matrix packed vector contains greater than 1e+15 in big\n");
  EXPECT_EQ(a.a_start, (std::vector<std::int32_t>{0, 1, 3}));
  EXPECT_EQ(a.a_index, (std::vector<std::int32_t>{1, 0, 1}));
  EXPECT_EQ(a.a_value, (std::vector<double>{-2e-12, 2e15, -2e15}));
  // The row's lower bound 5e-13 becomes zero, but the equally small column bound further down is
  // passed on unchanged. A missing lower bound is given as -1e20.
  EXPECT_EQ(a.row_lower[0], 0.0);
  EXPECT_EQ(a.row_lower[1], -1e20);
  EXPECT_EQ(a.col_lower[0], 5e-13);
  EXPECT_EQ(a.integrality, (std::vector<std::int32_t>{1, 0}));
  EXPECT_EQ(a.col_cost, (std::vector<double>{0.0, 0.0}));

  LpModel none("none", LpSense::Minimize);
  none.addVar("x", 0, 1, LpVarType::Continuous);
  try {
    (void)HighsDriver::buildModel(none, 1e-12);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "The objective function size is zero");
  }
  // An objective that was set but has no terms is refused just like one never set. The objective
  // above passes because it has a term, even though its tiny coefficient ends up as zero cost.
  none.minimize(makeLpSequence());
  EXPECT_THROW((void)HighsDriver::buildModel(none, 1e-12), std::runtime_error);
}

TEST(HighsDriver, OffsetSenseAndInfeasibleAnswers) {
  LpModel m("offset", LpSense::Minimize);
  auto x = m.addVar("x", 5, 7, LpVarType::Continuous);
  m.minimize(x + 10.0);
  auto r = solve(m);
  EXPECT_TRUE(r.solution.isOptimal());
  // The constant of the objective counts in the result: x rests at its lower bound 5, and 5 + 10 =
  // 15.
  EXPECT_DOUBLE_EQ(r.solution.getObjective(), 15.0);
  EXPECT_FALSE(r.relaxed);
  EXPECT_TRUE(r.report.entries.empty());

  // Zero is cast to a sense that the solver path must reject instead of picking a direction.
  LpModel bad("sense", static_cast<LpSense>(0));
  auto y = bad.addVar("y", 0, 1, LpVarType::Continuous);
  bad.getObjective() = y + 0.0;
  EXPECT_THROW(runLpSolver(bad, LpSolvers::Highs, false, 1, 1e-8, false, std::nullopt),
               std::runtime_error);

  LpModel infeasible("inf", LpSense::Minimize);
  auto z = infeasible.addVar("z", 0, 1, LpVarType::Continuous);
  infeasible.addConstraint(z + 0.0 >= 5.0);
  infeasible.minimize(z + 0.0);
  // runLpSolver does not relax anything: z cannot reach 5 with an upper bound of 1, so the answer
  // is unsolved with zero column values.
  const LpSolution s = runLpSolver(infeasible, LpSolvers::Highs, false, 1, 1e-8, false, std::nullopt);
  EXPECT_FALSE(s.isSolved());
  EXPECT_FALSE(s.isOptimal());
  EXPECT_TRUE(arma::all(s.getColValues() == 0.0));

  for (int code : {0, 6}) {
    try {
      runLpSolver(infeasible, static_cast<LpSolvers>(code), false, 1, 1e-8, false, std::nullopt);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unspecified solver :(");
    }
  }
}

// Every library call is checked: one HiGHS refuses (a tolerance below its least) is an error
// naming the call, from the driver and through solveLpModel alike, and nothing is solved.
TEST(HighsDriver, AFailedLibraryCallIsAnErrorNamingIt) {
  const char* expected = "HiGHS call Highs_setDoubleOptionValue(ipm_optimality_tolerance) failed";
  // Both ways out fetch the captured output, since a capture left open would disturb the next
  // call. The text is discarded and the error message alone is compared.
  const auto message = [](const auto& call) -> std::string {
    ::testing::internal::CaptureStdout();
    try {
      call();
    } catch (const std::runtime_error& e) {
      ::testing::internal::GetCapturedStdout();
      return e.what();
    }
    ::testing::internal::GetCapturedStdout();
    return "no error";
  };
  // The tolerance is already refused while the driver is being constructed, before there is a
  // model to solve.
  EXPECT_EQ(message([] { HighsDriver driver(false, 1, false, 0.0); }), expected);
  LpModel m("m", LpSense::Minimize);
  auto x = m.addVar("x", 1, 2, LpVarType::Continuous);
  m.minimize(x + 0.0);
  EXPECT_EQ(message([&] { solveLpModel(m, LpSolvers::Highs, false, 1, -1.0, false, std::nullopt); }), expected);
  EXPECT_TRUE(solve(m).solution.isOptimal());  // a valid tolerance solves the same model
}

TEST(HighsDriver, WarmStartsOfTheWrongShapeOrUnsolvedAreIgnored) {
  LpModel m("warm", LpSense::Maximize);
  auto x = m.addVar("x", 0, 4, LpVarType::Continuous), y = m.addVar("y", 0, 4, LpVarType::Continuous);
  m.addConstraint(x + y <= 5.0);
  m.maximize(x + y);
  // This start has the right shape but is not marked solved, and its value 100 lies far above x's
  // bound of 4. The next one is marked solved but has 7 columns and 3 rows for a model with 2 and
  // 1. Both must be passed over and the true optimum of 5 found.
  LpSolution unsolved(2, 1);
  unsolved.setColValue(0, 100.0);
  LpSolution wrong(7, 3);
  wrong.setSolved(true);
  for (const auto& warm : {unsolved, wrong}) {
    const auto r = solve(m, warm);
    EXPECT_TRUE(r.solution.isOptimal());
    EXPECT_NEAR(r.solution.getObjective(), 5.0, 1e-9);
  }
  const auto first = solve(m);
  const auto again = solve(m, first.solution);
  EXPECT_NEAR(again.solution.getObjective(), 5.0, 1e-9);
}

TEST(SolveLpModel, ManyThreadsGiveTheSerialAnswers) {
  // Small LPs and MIPs, each built and solved by the thread that owns it.
  auto build_and_solve = [](int k) {
    LpModel m("m" + std::to_string(k), LpSense::Maximize);
    // Even k gives an integer model, odd k a continuous one. For k = 0 the bounds are 0 to 3 and
    // the sum is at most 7.5, so the best integer point is (1, 3, 3, 0) with 3 + 15 + 21 = 39.
    const bool mip = k % 2 == 0;
    auto v = m.addVars("v", 4, 0, 3 + k % 5, mip ? LpVarType::Integer : LpVarType::Continuous);
    m.addConstraint(sum(v) <= 7.5 + k % 3);
    // A second row for the LPs only: small MIPs with it take HiGHS many times longer.
    if (!mip) m.addConstraint(dot(arma::vec{1, 2, 3, 4}, v) <= 11.0 + k % 7);
    m.maximize(dot(arma::vec{3, 5, 7, 2.5}, v));
    return solveLpModel(m, LpSolvers::Highs, false, 0, 1e-8, false, std::nullopt)
        .solution.getObjective();
  };
  constexpr int kSolves = 200, kThreads = 8;
  std::vector<double> serial(kSolves);
  for (int k = 0; k < kSolves; ++k) serial[k] = build_and_solve(k);
  // All rows are sized before the threads start, and thread t writes to parallel[t] alone, so no
  // lock is needed. The comparison waits until all workers are joined.
  std::vector<std::vector<double>> parallel(kThreads, std::vector<double>(kSolves));
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int k = 0; k < kSolves; ++k) parallel[t][k] = build_and_solve(k);
    });
  for (auto& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kSolves; ++k) EXPECT_NEAR(parallel[t][k], serial[k], 1e-9) << t << " " << k;
}

std::size_t processThreads() {
  // On Linux this directory has one entry per thread of the process, so counting the entries
  // counts the threads.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator{}));
}

// HiGHS keeps a task scheduler per thread and refuses a run asking for another number of threads
// than the scheduler was made for: a thread switching between serial and parallel solves, one
// driver after the other or with both alive, must still solve each time, with the same answers.
TEST(HighsDriver, OneThreadSwitchesBetweenSerialAndParallelSolves) {
  // A new thread begins without a scheduler of its own, so the sequence of switches starts from a
  // known state and does not carry over into the thread running the other tests.
  std::thread([] {
    for (const LpVarType type : {LpVarType::Continuous, LpVarType::Integer}) {
      LpModel m(type == LpVarType::Integer ? "mip" : "lp", LpSense::Maximize);
      auto v = m.addVars("v", 4, 0, 3.5, type);
      m.addConstraint(sum(v) <= 7.5);
      m.addConstraint(dot(arma::vec{1, 2, 3, 4}, v) <= 11.0);
      m.maximize(dot(arma::vec{3, 5, 7, 2.5}, v));
      std::vector<LpSolution> answers;
      for (const auto& [parallel, n_threads] :
           {std::pair{false, 0}, {true, 2}, {false, 2}, {true, 0}, {true, 3}, {false, 0}})
        answers.push_back(runLpSolver(m, LpSolvers::Highs, parallel, n_threads, 1e-8, false,
                                      std::nullopt));
      // Both drivers stay alive while their solves alternate, so each solve follows one with the
      // other thread setting. This adds four answers to the six from separate runs.
      HighsDriver on(true, 2, false, 1e-8), off(false, 0, false, 1e-8);
      for (HighsDriver* driver : {&on, &off, &on, &off}) {
        answers.emplace_back();
        driver->solve(answers.back(), m, std::nullopt);
      }
      for (std::size_t i = 0; i < answers.size(); ++i) {
        const LpSolution& s = answers[i];
        // Inside the lambda a failed ASSERT leaves the lambda only; the thread still ends and is
        // joined.
        ASSERT_TRUE(s.isOptimal()) << static_cast<int>(type) << " " << i;
        // The comparison is exact, not within a tolerance: changing the number of threads must not
        // alter even the last bit of the objective, the columns or the duals.
        EXPECT_EQ(s.getObjective(), answers[0].getObjective()) << static_cast<int>(type) << " " << i;
        EXPECT_TRUE(arma::all(s.getColValues() == answers[0].getColValues())) << static_cast<int>(type) << " " << i;
        EXPECT_TRUE(arma::all(s.getRowDuals() == answers[0].getRowDuals())) << static_cast<int>(type) << " " << i;
      }
    }
  }).join();
}

// A serial solve runs on the calling thread alone: HiGHS starts no pool of workers beside it.
TEST(HighsDriver, SerialSolvesStartNoWorkerThreads) {
  std::thread([] {
    LpModel m("serial", LpSense::Maximize);
    auto v = m.addVars("v", 3, 0, 2, LpVarType::Continuous);
    m.addConstraint(sum(v) <= 4.0);
    m.maximize(dot(arma::vec{1, 2, 3}, v));
    // The count is taken before the driver exists, so threads started by its construction would
    // show up as well. The check is "at most", because threads left from earlier work may end in
    // the meantime.
    const std::size_t before = processThreads();
    HighsDriver driver(false, 0, false, 1e-8);
    LpSolution solution;
    driver.solve(solution, m, std::nullopt);
    EXPECT_TRUE(solution.isOptimal());
    EXPECT_LE(processThreads(), before);
  }).join();
}

TEST(SolveLpModel, InfeasibleRowsAreReportedRelaxedAndSolvedAgain) {
  struct Case {
    double lb, ub;
    const char* value;
    double coefficient, optimum;
  };
  // In the first case x is at most 1 but the row needs 5, so the gap is 5 - 1 = 4 and the
  // relaxation enters with +1. In the second x is at least 0 but the row allows at most -2, so the
  // value is -2 - 0 = -2 and the relaxation enters with -1.
  const Case cases[] = {{5.0, 1e20, "4.00", 1.0, 5.0}, {-1e20, -2.0, "-2.00", -1.0, 2.0}};
  for (const auto& c : cases) {
    LpModel m("relax", LpSense::Minimize);
    auto x = m.addVar("x", 0, 1, LpVarType::Continuous);
    m.addRangeConstraint(c.lb, x + 0.0, c.ub);
    auto objective = x + 0.0;
    m.minimize(objective);
    const auto r = solve(m);
    ASSERT_EQ(r.report.entries.size(), 1u);
    const LogEntry& e = r.report.entries[0];
    EXPECT_EQ(e.type, "Infeasible constraint");
    EXPECT_EQ(e.element, "Constraint");
    EXPECT_EQ(e.severity, 1);
    EXPECT_EQ(e.idx, 0u);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.min, "0.00");
    EXPECT_EQ(e.max, "0.00");
    EXPECT_EQ(e.name, "_C1");
    EXPECT_TRUE(r.relaxed);
    EXPECT_TRUE(r.solution.isOptimal());
    // The relaxation costs 1 per unit in the objective: x + r >= 5 gives a minimum of 5, and x - r
    // <= -2 gives x = 0, r = 2 and a minimum of 2.
    EXPECT_NEAR(r.solution.getObjective(), c.optimum, 1e-9);
    EXPECT_EQ(m.getVars()[1]->getName(), "relaxation10");
    EXPECT_EQ(m.getConstraint(0)->getTerms()[1]->getCoef(), c.coefficient);
    // The caller's own objective expression has gained the relaxation term, because the model
    // shares it instead of holding a copy.
    EXPECT_EQ(objective->getNumTerms(), 2u);
    EXPECT_EQ(r.solution.getColValues().n_elem, 2u);
  }
}

}  // namespace tarvik
