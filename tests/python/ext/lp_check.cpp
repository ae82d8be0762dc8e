// A test-only module that exposes the LP modelling layer under its engine names, so the Python
// tests can state models and check them against outside solvers. Never installed.
#include <pybind11/numpy.h>
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include "converters.h"
#include "lp_interface/highs_driver.h"
#include "lp_interface/lp_model.h"
#include "lp_interface/lp_solve.h"
#include "lp_interface/solver_library.h"

namespace py = pybind11;
using namespace tarvik;

namespace {

// Wraps a compound operator for use as __iadd__ or __isub__. Python binds the left-hand name to
// whatever such a method returns, so after s += v a wrapper returning nothing would leave s as
// None. Other is given explicitly because it cannot be deduced from op, and pybind11 needs a
// concrete parameter type to match arguments against.
template <typename Other, typename Op>
auto inPlace(Op op) {
  // The pointer is a copy but the sequence behind it is shared with the Python object, so op
  // changes the caller's own sequence. As long as op leaves the pointer itself alone, pybind11
  // finds the wrapper it already has for that address and s keeps its identity. Any other Python
  // name for the same object sees the change too, so a test that needs the old value must clone
  // first. op is captured by value since this lambda outlives the call to inPlace.
  return [op](LpSequencePtr self, const Other& other) {
    op(self, other);
    return self;
  };
}

// The variable kind and the objective sense cross as plain ints (0 continuous, 1 integer; 1
// maximise, -1 minimise), so that codes outside the enumerations reach the engine as they are.
LpVarType varType(int type) { return static_cast<LpVarType>(type); }
LpSense sense(int code) { return static_cast<LpSense>(code); }

// Operators rely on Python's reflection: with py::is_operator a form that matches no overload
// returns NotImplemented instead of raising, and Python then asks the other operand. So 5.0 - v
// fails on the float and reaches __rsub__, which must swap the operands back to x - v. In the same
// way t <= v, for a term t without comparisons of its own, arrives as v.__ge__(t). Dropping
// is_operator from a form would turn such expressions into a TypeError.
void bindVariablesAndTerms(py::module_& m) {
  // Held by shared_ptr, the holder type the engine's signatures use, so a variable passed into a
  // term or sequence can stay alive after its Python name is gone. The class needs the same holder
  // as those signatures. The comparison methods hand back whatever the engine's operators return,
  // so == between these objects is not Python's identity test.
  py::class_<LpVar, LpVarPtr>(m, "LpVar")
      .def(py::init([](std::uint64_t index, const std::string& name, double lb, double ub, int type) {
             // The two constructors are told apart by the number of arguments: five leave the uuid
             // out, six include it.
             return std::make_shared<LpVar>(index, name, lb, ub, varType(type));
           }),
           py::arg("index"), py::arg("name"), py::arg("lb"), py::arg("ub"), py::arg("type"))
      .def(py::init([](std::uint64_t index, const std::string& uuid, const std::string& name, double lb,
                       double ub, int type) {
             // Here the second argument is the uuid and the name moves to third place. Both are
             // strings, so swapping them in a positional call raises no error.
             return std::make_shared<LpVar>(index, uuid, name, lb, ub, varType(type));
           }),
           py::arg("index"), py::arg("uuid"), py::arg("name"), py::arg("lb"), py::arg("ub"),
           py::arg("type"))
      .def("copy", [](const LpVarPtr& v) { return copyLpVar(v); })
      .def("getIndex", &LpVar::getIndex)
      .def("getLowerBound", &LpVar::getLowerBound)
      .def("getUpperBound", &LpVar::getUpperBound)
      .def("getName", &LpVar::getName)
      .def("getUuid", &LpVar::getUuid)
      .def("getType", [](const LpVar& v) { return static_cast<int>(v.getType()); })
      .def("isBinary", &LpVar::isBinary)
      .def("isContinuous", &LpVar::isContinuous)
      .def("isNonNegative", &LpVar::isNonNegative)
      .def("setBounds", &LpVar::setBounds, py::arg("lb"), py::arg("ub"))
      .def("fix", &LpVar::fix, py::arg("x"))
      .def("setLowerBound", &LpVar::setLowerBound, py::arg("x"))
      .def("setUpperBound", &LpVar::setUpperBound, py::arg("x"))
      .def("__add__", [](const LpVarPtr& a, const LpVarPtr& b) { return a + b; }, py::is_operator())
      .def("__add__", [](const LpVarPtr& v, const LpTermPtr& t) { return v + t; }, py::is_operator())
      .def("__add__", [](const LpVarPtr& v, double x) { return v + x; }, py::is_operator())
      .def("__radd__", [](const LpVarPtr& v, double x) { return x + v; }, py::is_operator())
      .def("__sub__", [](const LpVarPtr& a, const LpVarPtr& b) { return a - b; }, py::is_operator())
      .def("__sub__", [](const LpVarPtr& v, const LpTermPtr& t) { return v - t; }, py::is_operator())
      .def("__sub__", [](const LpVarPtr& v, double x) { return v - x; }, py::is_operator())
      .def("__rsub__", [](const LpVarPtr& v, double x) { return x - v; }, py::is_operator())
      .def("__eq__", [](const LpVarPtr& v, const LpSequencePtr& s) { return v == s; }, py::is_operator())
      .def("__eq__", [](const LpVarPtr& v, double x) { return v == x; }, py::is_operator())
      .def("__le__", [](const LpVarPtr& v, const LpTermPtr& t) { return v <= t; }, py::is_operator())
      .def("__ge__", [](const LpVarPtr& v, const LpTermPtr& t) { return v >= t; }, py::is_operator());

  // The one-variable and two-variable constructors are told apart by argument count. Only addition
  // is bound on a term; v + t and v - t are answered by the variable on the left, and s - t by the
  // sequence.
  py::class_<LpTerm, LpTermPtr>(m, "LpTerm")
      .def(py::init<double, const LpVarPtr&>(), py::arg("coef"), py::arg("var"))
      .def(py::init<double, const LpVarPtr&, const LpVarPtr&>(), py::arg("coef"), py::arg("var1"),
           py::arg("var2"))
      .def("getCoef", &LpTerm::getCoef)
      .def("getVar1", &LpTerm::getVar1)
      .def("getVar2", &LpTerm::getVar2)
      .def("addToCoef", &LpTerm::addToCoef, py::arg("x"))
      .def("isLinear", &LpTerm::isLinear)
      .def("isConstant", &LpTerm::isConstant)
      .def("toString", &LpTerm::toString, py::arg("withSign"))
      .def("__add__", [](const LpTermPtr& t, const LpTermPtr& u) { return t + u; }, py::is_operator())
      .def("__add__", [](const LpTermPtr& t, const LpVarPtr& v) { return t + v; }, py::is_operator())
      .def("__add__", [](const LpTermPtr& t, double x) { return t + x; }, py::is_operator());
  // These functions are bound by plain address, which compiles only while each name has a single
  // overload. A second one would need py::overload_cast, as sum and dot do further down.
  m.def("makeLpTerm", &makeLpTerm, py::arg("coef"), py::arg("var"));
  m.def("cloneLpTerm", &cloneLpTerm, py::arg("term"));
  m.def("negateLpTerm", &negateLpTerm, py::arg("term"));
  m.def("scaledLpTerm", &scaledLpTerm, py::arg("term"), py::arg("x"));
}

// Binds sequences twice over: single ones as a class with Python operators, and vectors of them as
// named functions. The split is needed because no class is registered here for the vector types,
// so there is nothing to attach operators to.
void bindSequences(py::module_& m) {
  using S = LpSequencePtr;
  // Scaling is bound as __rmul__ only, so the factor goes on the left, as in 2.0 * s. Some
  // comparisons work only by reflection: a >= b for two sequences finds no match in __ge__, which
  // takes a number, and Python calls b.__le__(a), giving b <= a. Likewise s == v ends up in the
  // variable's __eq__ as v == s, and 5.0 <= s becomes s >= 5.0. __add__ lists no form for a term,
  // while __sub__ and both in-place operators do.
  py::class_<LpSequence, S>(m, "LpSequence")
      .def(py::init<>())
      .def(py::init<const LpTermPtr&>(), py::arg("term"))
      .def(py::init<double>(), py::arg("x"))
      .def("clone", &LpSequence::clone)
      .def("addTerm", &LpSequence::addTerm, py::arg("term"))
      .def("getConstant", &LpSequence::getConstant)
      .def("setConstant", &LpSequence::setConstant, py::arg("x"))
      .def("getTerms", &LpSequence::getTerms)
      .def("getNumTerms", &LpSequence::getNumTerms)
      .def("isLinear", &LpSequence::isLinear)
      .def("toString", &LpSequence::toString)
      .def("__rmul__", [](const S& s, double x) { return x * s; }, py::is_operator())
      .def("__add__", [](const S& a, const S& b) { return a + b; }, py::is_operator())
      .def("__add__", [](const S& a, const LpVarPtr& v) { return a + v; }, py::is_operator())
      .def("__add__", [](const S& a, double x) { return a + x; }, py::is_operator())
      .def("__radd__", [](const S& s, double x) { return x + s; }, py::is_operator())
      .def("__sub__", [](const S& a, const S& b) { return a - b; }, py::is_operator())
      .def("__sub__", [](const S& a, const LpTermPtr& t) { return a - t; }, py::is_operator())
      .def("__sub__", [](const S& a, const LpVarPtr& v) { return a - v; }, py::is_operator())
      .def("__sub__", [](const S& a, double x) { return a - x; }, py::is_operator())
      .def("__rsub__", [](const S& s, double x) { return x - s; }, py::is_operator())
      .def("__iadd__", inPlace<S>([](S& a, const S& b) { a += b; }), py::is_operator())
      .def("__iadd__", inPlace<LpTermPtr>([](S& a, const LpTermPtr& t) { a += t; }), py::is_operator())
      .def("__iadd__", inPlace<LpVarPtr>([](S& a, const LpVarPtr& v) { a += v; }), py::is_operator())
      .def("__iadd__", inPlace<double>([](S& a, double x) { a += x; }), py::is_operator())
      .def("__isub__", inPlace<S>([](S& a, const S& b) { a -= b; }), py::is_operator())
      .def("__isub__", inPlace<LpTermPtr>([](S& a, const LpTermPtr& t) { a -= t; }), py::is_operator())
      .def("__isub__", inPlace<LpVarPtr>([](S& a, const LpVarPtr& v) { a -= v; }), py::is_operator())
      .def("__isub__", inPlace<double>([](S& a, double x) { a -= x; }), py::is_operator())
      .def("__eq__", [](const S& a, const S& b) { return a == b; }, py::is_operator())
      .def("__eq__", [](const S& s, double x) { return s == x; }, py::is_operator())
      .def("__le__", [](const S& s, double x) { return s <= x; }, py::is_operator())
      .def("__le__", [](const S& a, const S& b) { return a <= b; }, py::is_operator())
      .def("__ge__", [](const S& s, double x) { return s >= x; }, py::is_operator());
  // Free functions again, next to the methods of similar name, so that tests can call the engine's
  // helpers themselves and not just the class members.
  m.def("makeLpSequence", &makeLpSequence);
  m.def("makeLpSequenceVector", &makeLpSequenceVector, py::arg("n"));
  m.def("addVarTerm", &addVarTerm, py::arg("s"), py::arg("coef"), py::arg("var"));

  // Element-wise, sparse and in-place vector forms of the operators.
  using SV = LpSequenceVector;
  using VV = LpVarVector;
  // All forms of an operation share one name and the argument types choose between them. pybind11
  // tries them in the order registered, first without conversions and then with them, so a new
  // form that accepts the same Python values as an earlier one would not be reached. Operand order
  // matters for sub: the constant vector is on the left with sequences and on the right with
  // variables.
  m.def("sub", [](const SV& a, const SV& b) { return a - b; });
  m.def("sub", [](const SV& s, const VV& v) { return s - v; });
  m.def("sub", [](const arma::vec& x, const SV& s) { return x - s; });
  m.def("sub", [](const VV& a, const VV& b) { return a - b; });
  m.def("sub", [](const VV& v, const arma::vec& x) { return v - x; });
  m.def("add", [](const SV& s, const VV& v) { return s + v; });
  m.def("add", [](const VV& a, const VV& b) { return a + b; });
  m.def("add", [](const SV& a, const SV& b) { return a + b; });
  // The left vector is taken by value, so += works on the lambda's own copy. The deduced return
  // type drops the reference that += yields, and the result is therefore copied out before the
  // parameter dies; an explicit reference return type would dangle. Callers should use the
  // returned vector.
  m.def("iadd", [](SV a, const SV& b) { return a += b; });
  m.def("mul", [](const arma::vec& x, const SV& s) { return x * s; });
  m.def("mul", [](const arma::sp_mat& A, const SV& s) { return A * s; });
  m.def("mul", [](const arma::sp_mat& A, const VV& v) { return A * v; });
  // sum and dot are overloaded in the engine, so their bare addresses would be ambiguous;
  // overload_cast names the parameter types to pick one.
  m.def("sum", py::overload_cast<const SV&>(&sum));
  m.def("sum", py::overload_cast<const VV&>(&sum));
  m.def("scaledSum", &scaledSum, py::arg("w"), py::arg("s"));
  m.def("dot", py::overload_cast<const arma::vec&, const SV&>(&dot));
  m.def("dot", py::overload_cast<const arma::vec&, const VV&>(&dot));
  m.def("eq", [](const SV& s, const arma::vec& x) { return s == x; });
  m.def("eq", [](const VV& v, const SV& s) { return v == s; });
}

// Binds rows, the infeasibility report and the model that uses both. The report's entries are of a
// type that bindSolving registers later, which works because pybind11 looks a type up when a value
// is converted, not when the method is defined.
void bindConstraintsAndModels(py::module_& m) {
  // A row is built with its expression between its bounds, so LpConstraint(0.0, s, 5.0) states 0
  // <= s <= 5. LpModel.addRangeConstraint takes its arguments in the same order.
  py::class_<LpConstraint, LpConstraintPtr>(m, "LpConstraint")
      .def(py::init<>())
      .def(py::init<double, const LpSequencePtr&, double>(), py::arg("lb"), py::arg("expr"),
           py::arg("ub"))
      .def("clone", &LpConstraint::clone)
      .def("getLowerBound", &LpConstraint::getLowerBound)
      .def("setLowerBound", &LpConstraint::setLowerBound, py::arg("x"))
      .def("getUpperBound", &LpConstraint::getUpperBound)
      .def("setUpperBound", &LpConstraint::setUpperBound, py::arg("x"))
      .def("getName", &LpConstraint::getName)
      .def("setName", &LpConstraint::setName, py::arg("name"))
      .def("getExpression", &LpConstraint::getExpression)
      .def("getTerms", &LpConstraint::getTerms)
      .def("getNumTerms", &LpConstraint::getNumTerms)
      .def("isLinear", &LpConstraint::isLinear)
      .def("addVarTerm", &LpConstraint::addVarTerm, py::arg("coef"), py::arg("var"))
      .def("toString", &LpConstraint::toString);

  // The row is an unsigned position, so a negative Python int is refused before the engine sees
  // it. The fields are read-only: a different slack needs a new object.
  py::class_<RowSlack>(m, "RowSlack")
      .def(py::init([](std::size_t row, double slack) { return RowSlack{row, slack}; }),
           py::arg("row"), py::arg("slack"))
      .def_readonly("row", &RowSlack::row)
      .def_readonly("slack", &RowSlack::slack)
      .def("sign", &RowSlack::sign);
  // Tests can make a report without running a solver: start from an empty one, call addRow for
  // each violated row, then pass it to LpModel.relaxConstraints. Its fields cannot be assigned
  // from Python, which leaves addRow as the way to fill it here.
  py::class_<InfeasibilityReport>(m, "InfeasibilityReport")
      .def(py::init<>())
      .def_readonly("feasible", &InfeasibilityReport::feasible)
      .def_readonly("infeasible_rows", &InfeasibilityReport::infeasible_rows)
      .def_property_readonly("report", [](const InfeasibilityReport& r) {
        // The entries are copied into a std::vector, which pybind11/stl.h turns into a new list on
        // each access. Appending to that list does not change the report.
        return std::vector<LogEntry>(r.report.entries.begin(), r.report.entries.end());
      })
      .def("addRow", &InfeasibilityReport::addRow, py::arg("row"), py::arg("slack"));

  // Unlike variables, terms, sequences and rows, a model has no shared_ptr holder: the Python
  // object is its sole owner, and engine functions borrow it by reference for the length of a
  // call. Methods with enumeration parameters go through lambdas that cast the int first; the
  // others are bound directly. getObjective is overloaded on constness, and py::const_ selects the
  // read-only form.
  py::class_<LpModel>(m, "LpModel")
      .def(py::init([](const std::string& name, int code) { return LpModel(name, sense(code)); }),
           py::arg("name"), py::arg("sense"))
      .def("addVar",
           [](LpModel& m, const std::string& name, double lb, double ub, int type) {
             // Inside these lambdas m is the model and hides the module parameter of the same
             // name.
             return m.addVar(name, lb, ub, varType(type));
           },
           py::arg("name"), py::arg("lb"), py::arg("ub"), py::arg("type"))
      .def("addBinaryVar", &LpModel::addBinaryVar, py::arg("name"))
      .def("addVars",
           [](LpModel& m, const std::string& prefix, std::size_t n, double lb, double ub, int type) {
             return m.addVars(prefix, n, lb, ub, varType(type));
           },
           py::arg("prefix"), py::arg("n"), py::arg("lb"), py::arg("ub"), py::arg("type"))
      .def("addVarsWithBounds",
           [](LpModel& m, const std::string& prefix, const arma::vec& lb, const arma::vec& ub, int type) {
             return m.addVarsWithBounds(prefix, lb, ub, varType(type));
           },
           py::arg("prefix"), py::arg("lb"), py::arg("ub"), py::arg("type"))
      .def("addVarsToLimits",
           [](LpModel& m, const std::string& prefix, const arma::vec& limits, int type) {
             return m.addVarsToLimits(prefix, limits, varType(type));
           },
           py::arg("prefix"), py::arg("limits"), py::arg("type"))
      .def("insertConstraint", &LpModel::insertConstraint, py::arg("row"))
      .def("addConstraint", py::overload_cast<const LpConstraintPtr&>(&LpModel::addConstraint),
           py::arg("row"))
      .def("addNamedConstraint", &LpModel::addNamedConstraint, py::arg("row"), py::arg("name"))
      .def("addRangeConstraint", &LpModel::addRangeConstraint, py::arg("lb"), py::arg("expr"),
           py::arg("ub"))
      .def("addRangeConstraints", &LpModel::addRangeConstraints, py::arg("lb"), py::arg("exprs"),
           py::arg("ub"))
      .def("addConstraints", &LpModel::addConstraints, py::arg("rows"))
      .def("addNamedConstraints", &LpModel::addNamedConstraints, py::arg("rows"), py::arg("name"))
      .def("minimize", &LpModel::minimize, py::arg("objective"))
      .def("maximize", &LpModel::maximize, py::arg("objective"))
      .def("getConstraint", &LpModel::getConstraint, py::arg("position"))
      .def("getNnz", &LpModel::getNnz)
      .def("getVarIndexMap", &LpModel::getVarIndexMap)
      .def("getName", &LpModel::getName)
      .def("getSense", [](const LpModel& m) { return static_cast<int>(m.getSense()); })
      .def("getVars", &LpModel::getVars)
      .def("getObjective", py::overload_cast<>(&LpModel::getObjective, py::const_))
      .def("getConstraints", &LpModel::getConstraints)
      .def("getVarRanges", &LpModel::getVarRanges)
      .def("getConstraintRanges", &LpModel::getConstraintRanges)
      .def("clone", &LpModel::clone)
      .def("relaxConstraints", &LpModel::relaxConstraints, py::arg("report"))
      .def("makeSlackModel", &LpModel::makeSlackModel);
}

void bindSolving(py::module_& m) {
  // LpSolution, LogEntry and LpSolveResult are registered as module_local, so another extension in
  // the same process can register the same C++ types without the second import failing. The other
  // classes here are global, and a type can be registered globally only once per process. A
  // solution can also be built by hand from its two sizes and filled through the setters, for
  // example to serve as a warm start.
  py::class_<LpSolution>(m, "LpSolution", py::module_local())
      .def(py::init<std::size_t, std::size_t>(), py::arg("n_vars"), py::arg("n_rows"))
      .def("getObjective", &LpSolution::getObjective)
      .def("setObjective", &LpSolution::setObjective, py::arg("x"))
      .def("getColValues", py::overload_cast<>(&LpSolution::getColValues, py::const_))
      .def("getColDuals", py::overload_cast<>(&LpSolution::getColDuals, py::const_))
      .def("getRowValues", py::overload_cast<>(&LpSolution::getRowValues, py::const_))
      .def("getRowDuals", py::overload_cast<>(&LpSolution::getRowDuals, py::const_))
      .def("setColValue", &LpSolution::setColValue, py::arg("i"), py::arg("x"))
      .def("setColDual", &LpSolution::setColDual, py::arg("i"), py::arg("x"))
      .def("setRowValue", &LpSolution::setRowValue, py::arg("i"), py::arg("x"))
      .def("setRowDual", &LpSolution::setRowDual, py::arg("i"), py::arg("x"))
      .def("getColDual", &LpSolution::getColDual, py::arg("i"))
      .def("getValue", [](const LpSolution& s, const LpVarPtr& v) { return s.getValue(*v); },
           py::arg("var"))
      .def("setVarRanges", &LpSolution::setVarRanges, py::arg("ranges"))
      .def("setRowRanges", &LpSolution::setRowRanges, py::arg("ranges"))
      .def("getVarRange", &LpSolution::getVarRange, py::arg("name"))
      .def("getRowRangeDuals", &LpSolution::getRowRangeDuals, py::arg("name"))
      .def("setSolved", &LpSolution::setSolved, py::arg("x"))
      .def("isSolved", &LpSolution::isSolved)
      .def("setOptimal", &LpSolution::setOptimal, py::arg("x"))
      .def("isOptimal", &LpSolution::isOptimal);

  // There is no constructor and every field is read-only, so Python can inspect entries the engine
  // logged but cannot make or alter them.
  py::class_<LogEntry>(m, "LogEntry", py::module_local())
      .def_readonly("type", &LogEntry::type)
      .def_readonly("message", &LogEntry::message)
      .def_readonly("severity", &LogEntry::severity)
      .def_readonly("element", &LogEntry::element)
      .def_readonly("id", &LogEntry::id)
      .def_readonly("name", &LogEntry::name)
      .def_readonly("idx", &LogEntry::idx)
      .def_readonly("time_idx", &LogEntry::time_idx)
      .def_readonly("value", &LogEntry::value)
      .def_readonly("expected", &LogEntry::expected)
      .def_readonly("max", &LogEntry::max)
      .def_readonly("min", &LogEntry::min);

  // Also without a constructor: Python only receives results from the engine.
  py::class_<LpSolveResult>(m, "LpSolveResult", py::module_local())
      .def_readonly("solution", &LpSolveResult::solution)
      .def_readonly("relaxed", &LpSolveResult::relaxed)
      .def_property_readonly("report", [](const LpSolveResult& r) {
        return std::vector<LogEntry>(r.report.entries.begin(), r.report.entries.end());
      });

  // The solver crosses as a plain int so that codes outside the enumeration reach the engine.
  m.def(
      "solveLpModel",
      [](LpModel& model, int solver, bool parallel, std::size_t n_threads, double ipm_tolerance,
         bool verbose, std::optional<LpSolution> warm_start) {
        // The model is taken by non-const reference, so the engine works on the caller's model and
        // not on a copy. None for warm_start becomes an empty optional, while a given solution is
        // copied into it. The interpreter lock is not released, so other Python threads wait until
        // the solve returns.
        return solveLpModel(model, static_cast<LpSolvers>(solver), parallel, n_threads,
                            ipm_tolerance, verbose, warm_start);
      },
      py::arg("model"), py::arg("solver"), py::arg("parallel") = false, py::arg("n_threads") = 1,
      py::arg("ipm_tolerance") = 1e-8, py::arg("verbose") = false,
      py::arg("warm_start") = py::none());
  m.def(
      "analyzeInfeasibilities",
      [](const LpModel& model, int solver, bool parallel, std::size_t n_threads,
         double ipm_tolerance, bool verbose) {
        // Takes the same settings and defaults as solveLpModel but no warm start, and a const
        // model.
        return analyzeInfeasibilities(model, static_cast<LpSolvers>(solver), parallel, n_threads,
                                      ipm_tolerance, verbose);
      },
      py::arg("model"), py::arg("solver"), py::arg("parallel") = false, py::arg("n_threads") = 1,
      py::arg("ipm_tolerance") = 1e-8, py::arg("verbose") = false);
  m.def("getAvailableSolverStrList", &getAvailableSolverStrList);
  // The row-wise arrays the HiGHS driver hands the library (for benchmarks against highspy).
  m.def(
      "buildHighsModel",
      [](const LpModel& model, double tolerance) {
        // The arrays belong to this local object and are gone when the lambda returns, so
        // everything put in the dictionary has to be a copy.
        const HighsModelArrays a = HighsDriver::buildModel(model, tolerance);
        // Given no base object, py::array copies the data into memory that NumPy owns. Passing a
        // base here would make it a view instead, pointing into the local arrays after they are
        // freed. The dtype follows the element type of each vector.
        auto vec = [](const auto& v) { return py::array(v.size(), v.data()); };
        py::dict out;
        out["col_cost"] = vec(a.col_cost);
        out["col_lower"] = vec(a.col_lower);
        out["col_upper"] = vec(a.col_upper);
        out["row_lower"] = vec(a.row_lower);
        out["row_upper"] = vec(a.row_upper);
        // These three describe the matrix row by row: a_start gives where each row begins in
        // a_index and a_value. For instance, the rows x0 + 2 x1 and 3 x1 have starts beginning 0,
        // 2, column indices 0, 1, 1 and values 1, 2, 3.
        out["a_start"] = vec(a.a_start);
        out["a_index"] = vec(a.a_index);
        out["a_value"] = vec(a.a_value);
        out["integrality"] = vec(a.integrality);
        // A single number rather than an array. HiGHS adds the offset to the objective, so a
        // comparison that leaves it out differs by that constant.
        out["offset"] = a.offset;
        return out;
      },
      py::arg("model"), py::arg("tolerance") = 1e-12);
}

}  // namespace

// Import first tells the engine where Python packages are installed, then registers the bindings.
// The name must match that of the built extension, since Python derives the init function it looks
// for from it. An exception in any step makes the import fail.
PYBIND11_MODULE(_tarvik_lp_check, m) {
  {
    std::vector<std::string> folders;
    const py::object sysconfig = py::module_::import("sysconfig");
    // In many installations both keys name the same folder, which then appears twice in the list;
    // duplicates are not removed.
    for (const char* key : {"purelib", "platlib"})
      folders.push_back(sysconfig.attr("get_path")(key).cast<std::string>());
    const py::object site = py::module_::import("site");
    // ENABLE_USER_SITE can be True, False or None, so it is converted by truthiness: a cast to a
    // C++ bool could reject None, which here simply means that the user folder is left out.
    if (py::bool_(site.attr("ENABLE_USER_SITE")))
      folders.push_back(site.attr("getusersitepackages")().cast<std::string>());
    // The order is kept: the two installation folders come first and the user's folder, if
    // enabled, last.
    setSolverPackageFolders(folders);
  }
  // The order of these four calls is free as long as default arguments stay plain numbers,
  // booleans and None. Defaults are converted at definition time, so one of a bound class type
  // would need that class registered beforehand.
  bindVariablesAndTerms(m);
  bindSequences(m);
  bindConstraintsAndModels(m);
  bindSolving(m);
}
