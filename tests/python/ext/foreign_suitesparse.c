/* A stand-in for a SuiteSparse that another module of the process carries and makes global: every
   entry point aborts. The engine must never call into it. */
#include <stdlib.h>

#define FOREIGN(name) void name(void) { abort(); }

FOREIGN(SuiteSparse_calloc) FOREIGN(SuiteSparse_free) FOREIGN(SuiteSparse_malloc)
FOREIGN(SuiteSparse_realloc) FOREIGN(SuiteSparse_hypot) FOREIGN(SuiteSparse_divcomplex)
FOREIGN(amd_1) FOREIGN(amd_2) FOREIGN(amd_aat) FOREIGN(amd_defaults) FOREIGN(amd_order)
FOREIGN(amd_post_tree) FOREIGN(amd_postorder) FOREIGN(amd_preprocess) FOREIGN(amd_valid)
FOREIGN(btf_maxtrans) FOREIGN(btf_order) FOREIGN(btf_strongcomp)
FOREIGN(colamd) FOREIGN(colamd_recommended) FOREIGN(colamd_set_defaults)
FOREIGN(klu_alloc_symbolic) FOREIGN(klu_analyze) FOREIGN(klu_analyze_given) FOREIGN(klu_defaults)
FOREIGN(klu_factor) FOREIGN(klu_free) FOREIGN(klu_free_numeric) FOREIGN(klu_free_symbolic)
FOREIGN(klu_kernel) FOREIGN(klu_kernel_factor) FOREIGN(klu_malloc) FOREIGN(klu_realloc)
FOREIGN(klu_refactor) FOREIGN(klu_scale) FOREIGN(klu_solve) FOREIGN(klu_sort) FOREIGN(klu_usolve)
FOREIGN(klu_lsolve) FOREIGN(klu_add_size_t) FOREIGN(klu_mult_size_t)
