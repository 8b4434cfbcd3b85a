/*
 * Holds the process-wide tally behind note(), starting from zero.
 */
#include "support/evaluation_count.h"

namespace evaluation_count {

std::atomic<long long> calls{0};

}  // namespace evaluation_count
