#pragma once
// What memory this process may count on: the machine's physical memory and,
// when an address-space limit (RLIMIT_AS, `ulimit -v`) is set, the room it
// leaves beside what the process maps already. A run compares its own
// estimate with both before it allocates, so that it neither swaps the
// machine to a halt nor fails half-way.

#include <cstdint>
#include <optional>

namespace machine_memory {

// Physical memory in bytes: sysconf's pages times the page size; 0 when
// unknown.
std::uint64_t physical_bytes();

// Bytes the address-space limit still lets this process map: the soft
// limit less its mappings now (/proc/self/statm). Empty without a limit.
std::optional<std::uint64_t> address_space_left();

// The stack a new thread reserves: the soft stack limit, as the C library
// takes it, or 8 MiB when that is unlimited or unknown.
std::uint64_t thread_stack_bytes();

}  // namespace machine_memory
