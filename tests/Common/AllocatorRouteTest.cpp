// Where a large block comes from does not depend on what the run freed before: a text
// chunk of the online invoices is mapped on its own whether or not a larger file was
// read whole and freed first.
#include "Common/AllocatorRoute.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

namespace {

// Where each block is kept, so that the compiler cannot leave out its allocation.
void* volatile kept = nullptr;

// The bytes the allocator holds in blocks mapped on their own.
size_t MappedBytes() { return ::mallinfo2().hblkhd; }

// Whether a block of this size, allocated now, is mapped on its own.
bool MappedOnItsOwn(size_t size) {
    const size_t before = MappedBytes();
    kept = std::malloc(size);
    const bool mapped = MappedBytes() >= before + size;
    std::free(kept);
    return mapped;
}

}  // namespace

TEST(AllocatorRoute, ALargeBlockIsMappedOnItsOwnWhateverWasFreedBefore) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no such route";
#else
    constexpr size_t kChunk = size_t(4) << 20;
    // In a child: the route is the whole process's.
    EXPECT_EXIT(
        {
            FixLargeBlockRoute();
            bool always = MappedOnItsOwn(kChunk);
            // A file read whole, larger than the chunk, and freed.
            kept = std::malloc(3 * kChunk);
            std::free(kept);
            always = always && MappedOnItsOwn(kChunk);
            std::exit(always ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}
