#pragma once

namespace tarvik {

// Makes the dense linear algebra (BLAS and LAPACK through Armadillo) run on the calling thread
// alone. The engine spreads its own work over threads; a BLAS that threads on its own sums in an
// order that depends on what else runs at the time, so the same dense solve could differ in its
// last bits from run to run. Acts once per process, on an OpenBLAS the process has loaded; other
// BLAS libraries do not thread on their own.
void useSingleThreadedBlas();

}  // namespace tarvik
