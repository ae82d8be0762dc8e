// Complex sparse LU by SuperLU. The analysis orders the columns once per pattern by multiple
// minimum degree on A + A' and builds the elimination tree of the ordered matrix; each
// factorisation then takes row pivots by partial pivoting that keeps the diagonal entry while it
// is at least kPivotThreshold times the largest entry of its column (symmetric mode), giving
// P A Q = L U with supernodal L. Network matrices are structurally symmetric or nearly so, which
// is why this fills far less than a column order with strict partial pivoting.

#include <slu_zdefs.h>

#include "run/superlu_backend.h"

#include <new>

namespace tarvik {

namespace {

// The numbers by which SuperLU's sp_ienv gives its tuning parameters.
constexpr int kPanelSizeParameter = 1;  // columns treated as one panel
constexpr int kRelaxParameter = 2;      // columns of the elimination tree's leaves taken together

doublecomplex* asSuperLu(std::complex<double>* values) { return reinterpret_cast<doublecomplex*>(values); }

// A matrix SuperLU allocated is freed once: its store is reset with it.
template <typename Destroy>
void destroyMatrix(SuperMatrix& matrix, Destroy destroy) {
  if (matrix.Store == nullptr) return;
  destroy(&matrix);
  matrix = SuperMatrix{};
}

}  // namespace

struct SuperLuBackend::Library {
  superlu_options_t options{};
  SuperLUStat_t stat{};
  GlobalLU_t glu{};
  SuperMatrix A{};   // wraps the caller's pattern and values (the arrays are not SuperLU's)
  SuperMatrix AC{};  // A with its columns permuted, as SuperLU factorises it
  SuperMatrix L{};
  SuperMatrix U{};

  Library() { StatInit(&stat); }
  ~Library() { StatFree(&stat); }
};

SuperLuBackend::SuperLuBackend() : library_(std::make_unique<Library>()) {}

SuperLuBackend::~SuperLuBackend() { releasePattern(); }

bool SuperLuBackend::analyse(const CompressedPattern& pattern, Value* values) {
  Library& lib = *library_;
  n_ = pattern.n;
  perm_c_.assign(n_, 0);
  perm_r_.assign(n_, 0);
  // SuperLU's matrix type has no const form; it only reads the pattern.
  zCreate_CompCol_Matrix(&lib.A, n_, n_, pattern.col_ptrs[n_], asSuperLu(values),
                         const_cast<int*>(pattern.row_indices.data()), const_cast<int*>(pattern.col_ptrs.data()),
                         SLU_NC, SLU_Z, SLU_GE);
  set_default_options(&lib.options);
  lib.options.ColPerm = MMD_AT_PLUS_A;
  lib.options.SymmetricMode = YES;
  lib.options.DiagPivotThresh = kPivotThreshold;
  lib.options.Fact = DOFACT;
  etree_.assign(n_, 0);
  get_perm_c(lib.options.ColPerm, &lib.A, perm_c_.data());
  sp_preorder(&lib.options, &lib.A, perm_c_.data(), etree_.data(), &lib.AC);
  return true;
}

bool SuperLuBackend::factorise() {
  Library& lib = *library_;
  int info = 0;
  const int panel_size = sp_ienv(kPanelSizeParameter);
  const int relax = sp_ienv(kRelaxParameter);
  zgstrf(&lib.options, &lib.AC, relax, panel_size, etree_.data(), nullptr, 0, perm_c_.data(), perm_r_.data(),
         &lib.L, &lib.U, &lib.glu, &lib.stat, &info);
  // Beyond n: SuperLU ran out of memory, and the factors are not whole.
  if (info > n_) {
    lib.L = SuperMatrix{};
    lib.U = SuperMatrix{};
    throw std::bad_alloc();
  }
  // Later factorisations of this pattern keep the ordering and the elimination tree.
  lib.options.Fact = SamePattern;
  // info in 1..n: an exactly zero pivot; the factors exist but are singular.
  return info == 0;
}

bool SuperLuBackend::solve(Value* rhs) {
  Library& lib = *library_;
  SuperMatrix B{};
  int info = 0;
  zCreate_Dense_Matrix(&B, n_, 1, asSuperLu(rhs), n_, SLU_DN, SLU_Z, SLU_GE);
  zgstrs(NOTRANS, &lib.L, &lib.U, perm_c_.data(), perm_r_.data(), &B, &lib.stat, &info);
  Destroy_SuperMatrix_Store(&B);
  return info == 0;
}

void SuperLuBackend::releaseFactors() {
  destroyMatrix(library_->L, Destroy_SuperNode_Matrix);
  destroyMatrix(library_->U, Destroy_CompCol_Matrix);
}

void SuperLuBackend::releasePattern() {
  releaseFactors();
  destroyMatrix(library_->AC, Destroy_CompCol_Permuted);
  destroyMatrix(library_->A, Destroy_SuperMatrix_Store);  // the arrays are the caller's
}

}  // namespace tarvik
