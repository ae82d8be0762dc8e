// The Xpress driver: the whole model in one XPRSloadmip call (columns column-wise, rows typed
// 'E', 'L', 'G', 'R' (rhs ub, range ub - lb) or 'N'), then the LP or MIP optimiser. Slacks go to
// row_values, duals and reduced costs of LPs to row_duals and col_duals.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "lp_interface/outside_drivers.h"
#include "common/console.h"

namespace tarvik {

// Filled by position from kXpressNames, so field order and name order must agree. The two void*
// fields, loadlp and writeprob, hold their places in that order: removing one without its name
// would shift every later pointer onto the wrong function.
struct XpressDriver::Api {
  using Prob = void;
  int (*init)(const char*);
  int (*getlicerrmsg)(char*, int);
  int (*createprob)(Prob**);
  int (*loadmip)(Prob*, const char*, int, int, const char*, const double*, const double*,
                 const double*, const int*, const int*, const int*, const double*, const double*,
                 const double*, int, int, const char*, const int*, const double*, const char*,
                 const int*, const int*, const double*);
  void* loadlp;
  int (*chgobjsense)(Prob*, int);
  int (*lpoptimize)(Prob*, const char*);
  int (*mipoptimize)(Prob*, const char*);
  int (*getintattrib)(Prob*, int, int*);
  int (*getdblattrib)(Prob*, int, double*);
  int (*getlpsol)(Prob*, double*, double*, double*, double*);
  int (*destroyprob)(Prob*);
  int (*free)();
  void* writeprob;
  int (*getversion)(char*);
  int (*getmipsol)(Prob*, double*, double*);
};

namespace {

const std::vector<const char*> kXpressNames = {
    "XPRSinit", "XPRSgetlicerrmsg", "XPRScreateprob", "XPRSloadmip", "XPRSloadlp",
    "XPRSchgobjsense", "XPRSlpoptimize", "XPRSmipoptimize", "XPRSgetintattrib",
    "XPRSgetdblattrib", "XPRSgetlpsol", "XPRSdestroyprob", "XPRSfree", "XPRSwriteprob",
    "XPRSgetversion", "XPRSgetmipsol"};
static_assert(sizeof(XpressDriver::Api) == 16 * sizeof(void*));

// Attribute ids for getintattrib (status) and getdblattrib (objective value). Each exists once for
// LPs and once for MIPs, and solve must ask for the pair that fits the optimiser it ran.
constexpr int kLpStatus = 1010, kMipStatus = 1011, kLpObjVal = 2001, kMipObjVal = 2003;
constexpr int kObjMaximize = -1, kObjMinimize = 1;  // XPRS_OBJ_MAXIMIZE, XPRS_OBJ_MINIMIZE

// With XPAUTH_PATH unset, the licence file beside the library (the wheel ships a community one):
// given "", the library would look in the working folder.
std::string licencePath(const std::string& library) {
  if (const char* set = std::getenv("XPAUTH_PATH"); set && *set) return "";
  namespace fs = std::filesystem;
  // The wheel keeps lib and bin side by side: a library in /a/xpresslibs/lib leads to
  // /a/xpresslibs/lib/../bin.
  const fs::path bin = fs::path(library).parent_path() / ".." / "bin";
  std::error_code ec;
  // The order sets the preference: the community licence is used only when there is no xpauth.xpr.
  for (const char* name : {"xpauth.xpr", "community-xpauth.xpr"})
    if (fs::is_regular_file(bin / name, ec)) return (bin / name).string();
  return "";
}

}  // namespace

XpressDriver& XpressDriver::instance() {
  // One per process: the solver library is loaded once into the process and holds its own state.
  static XpressDriver driver;
  return driver;
}

// The library is searched in the fixed install folder, then under XPRESSDIR, then in the package
// folders, and the first folder with a match wins. The driver becomes available only after both
// the load and the licence check in init succeed.
XpressDriver::XpressDriver() : api_(new Api{}) {
  std::vector<std::string> folders{"/opt/xpressmp/lib"};
  if (const char* dir = std::getenv("XPRESSDIR"); dir && *dir)
    folders.push_back(std::string(dir) + "/lib");
  for (const auto& site : getSolverPackageFolders()) folders.push_back(site + "/xpresslibs/lib");
  const auto [path, found] =
      locateSolverLibrary({"TARVIK_XPRESS_LIBRARY", folders, "libxprs\\.so(\\.[0-9]+)*"});
  if (!found) return;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // The companion is taken only from the folder of the library found, which keeps the two from the
  // same install. When it is absent, an empty name makes load skip it.
  const auto [companion, has_companion] = findSolverLibrary({folder}, "libxprl\\.so.*");
  found_ = load(path, has_companion ? companion : "", kXpressNames, reinterpret_cast<void**>(api_));
  if (!found_) return;
  // On a licence failure found_ stays true and initialised_ stays false, so the driver reports
  // itself unavailable. The library remains loaded until the destructor runs.
  if (api_->init(licencePath(path).c_str()) != 0) {
    char buffer[512] = {0};
    api_->getlicerrmsg(buffer, sizeof(buffer));
    ConsoleText(ConsoleStream::Err) << buffer << "\n";
    return;
  }
  char version[256] = {0};
  api_->getversion(version);
  version_ = version;
  initialised_ = true;
}

XpressDriver::~XpressDriver() {
  // Has to run before unload, because the function's code lives in the library. handle_ is null
  // when nothing was loaded, and the pointer is null when its name was missing.
  if (handle_ && api_->free) api_->free();
  unload();
  delete api_;
}

// Translates the model into flat arrays first, then takes the lock, loads and optimises the
// problem, and copies the result out. Like the SCIP driver, it calls through api_ unchecked and
// needs isAvailable() to hold.
void XpressDriver::solve(LpSolution& solution, const LpModel& model, bool /*verbose*/) {
  const LpVarColumnMap columns = model.getVarColumnMap();
  const ColumnArrays c = makeColumnArrays(model, columns);
  const auto& rows = model.getConstraints();
  const int n_cols = static_cast<int>(c.obj.size()), n_rows = static_cast<int>(rows.size());
  // Integer columns go to loadmip as a separate list of indices and kind letters. The same list
  // later decides between the LP and the MIP optimiser.
  std::vector<int> integer_cols;
  std::vector<char> integer_kinds;
  for (int j = 0; j < n_cols; ++j)
    if (c.kind[j] != 'C') {
      integer_cols.push_back(j);
      integer_kinds.push_back(c.kind[j]);
    }
  std::vector<char> types;
  std::vector<double> rhs, range;
  std::vector<int> starts;
  std::vector<int> col_index;
  std::vector<double> values;
  for (const auto& row : rows) {
    checkRowBounds(*row);
    const double lb = row->getLowerBound(), ub = row->getUpperBound();
    const bool no_lb = lb <= -kLpInfinity, no_ub = ub >= kLpInfinity;
    char type = 'R';
    // Equality is tested first, and 'R' is left for rows with two different finite bounds. Bounds
    // 2 and 5 give 'R' with rhs 5 and range 3; only the upper 5 gives 'L' with rhs 5; only the
    // lower 2 gives 'G' with rhs 2.
    if (lb == ub) type = 'E';
    else if (no_lb && !no_ub) type = 'L';
    else if (no_lb && no_ub) type = 'N';
    else if (no_ub) type = 'G';
    types.push_back(type);
    rhs.push_back(type == 'G' ? lb : ub);
    range.push_back(type == 'R' || type == 'N' ? ub - lb : 0.0);
    starts.push_back(static_cast<int>(values.size()));
    for (const auto& t : row->terms()) {
      col_index.push_back(columnOf(columns, t->getVar1()));
      values.push_back(t->getCoef());
    }
  }
  // The closing entry lets row r end at starts[r + 1] for the last row too.
  starts.push_back(static_cast<int>(values.size()));
  // Column-wise form of the row-wise matrix.
  std::vector<int> col_starts(n_cols + 1, 0), row_index(values.size());
  std::vector<double> col_values(values.size());
  // Counts the entries of column j in slot j + 1, and the running sum then turns counts into start
  // positions. With row 0 using columns 0 and 2 and row 1 using column 0, the counts {0, 2, 0, 1}
  // become the starts {0, 2, 2, 3}.
  for (int j : col_index) ++col_starts[j + 1];
  for (int j = 0; j < n_cols; ++j) col_starts[j + 1] += col_starts[j];
  // The next free position of each column, kept as a copy because col_starts itself goes to the
  // solver unchanged.
  std::vector<int> fill(col_starts.begin(), col_starts.end() - 1);
  for (int r = 0; r < n_rows; ++r)
    for (int p = starts[r]; p < starts[r + 1]; ++p) {
      // In the same example row 0 fills positions 0 and 2, then row 1 fills position 1, so
      // row_index is {0, 1, 0}. Going through the rows in order keeps row numbers ascending inside
      // each column.
      const int q = fill[col_index[p]]++;
      row_index[q] = r;
      col_values[q] = values[p];
    }

  std::lock_guard<std::mutex> lock(mutex_);
  Api& a = *api_;
  solution = emptySolution(model);
  void* prob = nullptr;
  if (a.createprob(&prob) != 0 || !prob) {
    ConsoleText() << "Xpress error: could not create a problem\n";
    return;
  }
  auto check = [](int code) {
    if (code != 0) ConsoleText() << "Xpress error " << code << "\n";
    return code == 0;
  };
  // The null after col_starts stands for the column lengths: with n_cols + 1 starts, each length
  // follows from the next start.
  bool ok = check(a.loadmip(prob, "LP/MIP Problem", n_cols, n_rows, types.data(), rhs.data(),
                            range.data(), c.obj.data(), col_starts.data(), nullptr,
                            row_index.data(), col_values.data(), c.lb.data(), c.ub.data(),
                            static_cast<int>(integer_cols.size()), 0, integer_kinds.data(),
                            integer_cols.data(), nullptr, nullptr, nullptr, nullptr, nullptr));
  // solverSense may throw, and the problem is a bare handle that nothing else frees, so it is
  // destroyed before the exception goes on.
  try {
    if (ok) ok = check(a.chgobjsense(prob, solverSense(model.getSense(), kObjMaximize, kObjMinimize)));
  } catch (...) {
    a.destroyprob(prob);
    throw;
  }
  const bool mip = !integer_cols.empty();
  if (ok) ok = check(mip ? a.mipoptimize(prob, "") : a.lpoptimize(prob, ""));
  if (ok) {
    int status = 0;
    a.getintattrib(prob, mip ? kMipStatus : kLpStatus, &status);
    double objective = 0.0;
    a.getdblattrib(prob, mip ? kMipObjVal : kLpObjVal, &objective);
    // The load call carries only the column coefficients, so the constant is added back here.
    solution.setObjective(objective + model.getObjective()->getConstant());
    // The solver writes straight into the solution's arrays, so emptySolution must already have
    // given them one place per column and per row. Only the LP call supplies duals and reduced
    // costs.
    if (mip) {
      a.getmipsol(prob, solution.getColValues().memptr(), solution.getRowValues().memptr());
    } else {
      a.getlpsol(prob, solution.getColValues().memptr(), solution.getRowValues().memptr(),
                 solution.getRowDuals().memptr(), solution.getColDuals().memptr());
    }
    // The two optimisers number their status differently, so the value compared depends on which
    // one ran.
    solution.setOptimal(mip ? status == 6 : status == 1);
  }
  // Reached after a failed load or optimisation as well, so the problem is freed on those paths
  // too.
  a.destroyprob(prob);
}

}  // namespace tarvik
