#include "common/blas_threads.h"

#include <dlfcn.h>

#include <mutex>

namespace tarvik {

void useSingleThreadedBlas() {
  // Once per process: the BLAS library and its thread setting are the process's, not a run's.
  static std::once_flag once;
  std::call_once(once, [] {
    // The BLAS the engine was linked with, found among the libraries already loaded (never loaded
    // here): the generic name first, then OpenBLAS's own builds.
    for (const char* name : {"libblas.so.3", "libopenblas.so.0", "libopenblasp-r0.so", "libopenblas.so"}) {
      void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
      if (library == nullptr) continue;
      using SetThreads = void (*)(int);
      const auto set_threads = reinterpret_cast<SetThreads>(dlsym(library, "openblas_set_num_threads"));
      if (set_threads != nullptr) set_threads(1);
      dlclose(library);
    }
  });
}

}  // namespace tarvik
