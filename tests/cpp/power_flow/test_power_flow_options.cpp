/*
 * Pins what a set of power flow options holds after construction, which enum values its
 * constructor refuses, and the display name of each solver type. The constructor takes its
 * arguments by position with defaults for the rest, so the defaults and the order are both part of
 * what callers rely on. Two further flags are changed through setters.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "power_flow/power_flow_options.h"

namespace tarvik {

// Callers that leave out trailing arguments get these values, so changing a default changes their
// runs.
TEST(PowerFlowOptions, DefaultsAndLoadingFlags) {
  PowerFlowOptions options;
  EXPECT_EQ(options.solver_type(), SolverType::NR);
  EXPECT_TRUE(options.retry_with_other_methods());
  EXPECT_FALSE(options.verbose());
  EXPECT_FALSE(options.initialize_with_existing_solution());
  EXPECT_DOUBLE_EQ(options.tolerance(), 1e-6);
  EXPECT_EQ(options.max_iter(), 15u);
  EXPECT_EQ(options.control_q_mode(), ReactivePowerControlMode::NoControl);
  EXPECT_EQ(options.tap_control_mode(), TapsControlMode::NoControl);
  EXPECT_FALSE(options.distributed_slack());
  EXPECT_FALSE(options.ignore_single_node_islands());
  EXPECT_DOUBLE_EQ(options.correction_parameter(), 0.5);
  EXPECT_DOUBLE_EQ(options.mu0(), 1.0);
  EXPECT_FALSE(options.use_real_flow_for_loading());
  EXPECT_FALSE(options.use_contingency_ratings());

  // The copy owns its flags: setting them must not reach back to the options it came from.
  PowerFlowOptions copy = options;
  copy.set_use_contingency_ratings(true);
  copy.set_use_real_flow_for_loading(true);
  EXPECT_TRUE(copy.use_contingency_ratings());
  EXPECT_TRUE(copy.use_real_flow_for_loading());
  EXPECT_FALSE(options.use_contingency_ratings());
}

// Every argument differs from its default, so one that the constructor dropped would show up as
// the default value.
TEST(PowerFlowOptions, ConstructorKeepsEveryArgument) {
  PowerFlowOptions options(SolverType::LM, false, true, true, 1e-9, 40, ReactivePowerControlMode::Direct,
                           TapsControlMode::Direct, true, true, 0.25, 0.8);
  EXPECT_EQ(options.solver_type(), SolverType::LM);
  EXPECT_FALSE(options.retry_with_other_methods());
  EXPECT_TRUE(options.verbose());
  EXPECT_TRUE(options.initialize_with_existing_solution());
  EXPECT_DOUBLE_EQ(options.tolerance(), 1e-9);
  EXPECT_EQ(options.max_iter(), 40u);
  EXPECT_EQ(options.control_q_mode(), ReactivePowerControlMode::Direct);
  EXPECT_EQ(options.tap_control_mode(), TapsControlMode::Direct);
  EXPECT_TRUE(options.distributed_slack());
  EXPECT_TRUE(options.ignore_single_node_islands());
  EXPECT_DOUBLE_EQ(options.correction_parameter(), 0.25);
  EXPECT_DOUBLE_EQ(options.mu0(), 0.8);
}

// A cast can carry any number into an enum, so the constructor has to check at run time. The
// values tried lie above and below the solver range, and the two control modes are checked
// separately with otherwise valid arguments.
TEST(PowerFlowOptions, RefusesValuesOutsideTheirEnums) {
  EXPECT_THROW(PowerFlowOptions(static_cast<SolverType>(9)), std::invalid_argument);
  EXPECT_THROW(PowerFlowOptions(static_cast<SolverType>(-1)), std::invalid_argument);
  EXPECT_THROW(PowerFlowOptions(SolverType::NR, true, false, false, 1e-6, 15,
                                static_cast<ReactivePowerControlMode>(2)),
               std::invalid_argument);
  EXPECT_THROW(PowerFlowOptions(SolverType::NR, true, false, false, 1e-6, 15,
                                ReactivePowerControlMode::NoControl,
                                static_cast<TapsControlMode>(7)),
               std::invalid_argument);
  // NoSolver is a member: the island solve reports it when the run starts.
  EXPECT_NO_THROW(PowerFlowOptions{SolverType::NoSolver});
}

// The numbers are written out because they tie each name to its integer value: reordering the enum
// fails here even if the names still match their members.
TEST(SolverTypeNames, EveryValueHasItsDisplayName) {
  const std::pair<int32_t, const char*> table[] = {
      {0, "Newton-Raphson"}, {1, "Linear DC"},       {2, "HELM"},          {3, "Iwamoto"},
      {4, "Levenberg-Marquardt"}, {5, "Linear AC"}, {6, "Fast-Decoupled"}, {7, "No solver"},
  };
  for (const auto& [value, name] : table) {
    EXPECT_EQ(getSolverTypeName(static_cast<SolverType>(value)), name);
  }
  // The count catches a name added for a ninth value that the table above does not list.
  EXPECT_EQ(solverTypeNames().size(), 8u);
  try {
    // 8 is the first value past NoSolver. The lookup reports it as std::out_of_range, unlike the
    // options constructor, which throws std::invalid_argument.
    getSolverTypeName(static_cast<SolverType>(8));
    FAIL() << "no error for an unknown solver";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid map<K, T> key");
  }
}

}  // namespace tarvik
