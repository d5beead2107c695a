#include "app/MemoryReuse.h"

#include <malloc.h>

namespace vekt {

void KeepFreedMemoryForReuse() {
    constexpr int kHeapBlockLimit = 8 * 1024 * 1024;
    constexpr int kKeptFreeMemory = 32 * 1024 * 1024;
    // Both are hints: a C library that refuses them leaves its defaults.
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
}

}  // namespace vekt
