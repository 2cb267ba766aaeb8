#pragma once

#include <cstddef>
#include <new>

#include "Platform.h"

// An allocator for containers that may grow to many megabytes, such as the slices of every line
// of a large file: large blocks come from platform::MapLargeBlock, small ones from new.
template <class T>
struct LargeBlockAllocator {
    using value_type = T;

    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) {}

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes >= platform::kLargeBlock) return static_cast<T*>(platform::MapLargeBlock(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* block, size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes >= platform::kLargeBlock) {
            platform::UnmapLargeBlock(block, bytes);
        } else {
            ::operator delete(block);
        }
    }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const {
        return true;
    }
};
