/*
 * Asks the system afresh on each call and keeps no state. A query that fails becomes a result the
 * caller can use: 0, an empty optional or a default size.
 */
#include "support/machine_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace machine_memory {

std::uint64_t physical_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

std::optional<std::uint64_t> address_space_left() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::uint64_t cap = limit.rlim_cur;
  unsigned long long mapped_pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    // When statm cannot be read, nothing counts as mapped and the whole soft limit is reported as
    // left.
    if (std::fscanf(statm, "%llu", &mapped_pages) != 1) mapped_pages = 0;
    std::fclose(statm);
  }
  const long page = sysconf(_SC_PAGESIZE);
  const std::uint64_t mapped = mapped_pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
  // The values are unsigned, so mappings at or above the cap give 0 instead of wrapping to a huge
  // number.
  return mapped < cap ? cap - mapped : 0;
}

std::uint64_t thread_stack_bytes() {
  constexpr std::uint64_t kDefault = std::uint64_t{8} << 20;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kDefault;
  return limit.rlim_cur;
}

}  // namespace machine_memory
