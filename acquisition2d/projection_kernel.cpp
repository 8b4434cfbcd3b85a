#include <cstdlib>
#include <cstring>
#include <string>

#include "acquisition2d/projection.h"
#include "acquisition2d/projection_walk.h"
#include "support/diagnostic.h"

namespace {

bool processor_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

ProjKernel fastest_available() {
  return proj_kernel_available(ProjKernel::kAvx2) ? ProjKernel::kAvx2 : ProjKernel::kPortable;
}

// The form named by RECONBENCH_KERNEL, or the fastest one when it is unset.
// A name that is no form, or a form this processor cannot run, is said on
// standard error and the fastest available form is taken.
ProjKernel chosen_from_environment() {
  const char* text = std::getenv("RECONBENCH_KERNEL");
  if (text == nullptr) return fastest_available();
  ProjKernel wanted = ProjKernel::kPortable;
  const std::string setting = std::string("RECONBENCH_KERNEL=") + text;
  if (!parse_proj_kernel(text, wanted)) {
    diagnostic::line(setting + ": not a projector form (portable or avx2); using " +
                     proj_kernel_name(fastest_available()));
    return fastest_available();
  }
  if (!proj_kernel_available(wanted)) {
    diagnostic::line(setting + ": this processor cannot run it; using " +
                     proj_kernel_name(fastest_available()));
    return fastest_available();
  }
  return wanted;
}

}  // namespace

bool proj_kernel_available(ProjKernel kernel) {
  switch (kernel) {
    case ProjKernel::kPortable:
      return true;
    case ProjKernel::kAvx2:
      return projection_walk::avx2_built() && processor_has_avx2();
  }
  return false;
}

ProjKernel proj_kernel() {
  static const ProjKernel chosen = chosen_from_environment();
  return chosen;
}

bool parse_proj_kernel(const char* text, ProjKernel& kernel) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "portable") == 0) {
    kernel = ProjKernel::kPortable;
    return true;
  }
  if (std::strcmp(text, "avx2") == 0) {
    kernel = ProjKernel::kAvx2;
    return true;
  }
  return false;
}

const char* proj_kernel_name(ProjKernel kernel) {
  return kernel == ProjKernel::kAvx2 ? "avx2" : "portable";
}
