#include "Common/AllocatorRoute.h"

#include <malloc.h>

void FixLargeBlockRoute() {
    // Setting the size at all turns the raising off. A refusal (another allocator in
    // the process) leaves the allocator's own behaviour, which is only slower.
    constexpr int kMappedFrom = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}
