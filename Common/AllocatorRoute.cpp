#include "Common/AllocatorRoute.h"

#include <malloc.h>

void FixLargeBlockRoute() {
    // Setting the size at all turns the raising off. At 4 MiB the online invoices' text
    // chunks (4 MiB and a byte) are always mapped on their own, and the smaller blocks
    // come from the heap, as they do once a run has freed a few megabytes. A refusal
    // (another allocator in the process) leaves the allocator's own behaviour.
    constexpr int kMappedFrom = 4 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}
