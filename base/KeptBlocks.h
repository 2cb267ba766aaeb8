#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace memory {

// Fresh memory costs far more at its first touch than memory the program has touched before,
// above all once the system has taken it back: the large blocks given back last (the previous
// file's text and lines, and the indices of the lines that matched) are kept for the next
// requests they fit. The system may still reclaim their pages when it needs memory; they then
// come back as fresh pages. For each platform's Memory unit, which says how pages go back.
class KeptBlocks {
  public:
    // Gives the `size` bytes from `start` back to the system: the rest of a block cut for a
    // smaller request, or (`whole`) a block no longer kept.
    using GiveBack = void (*)(char* start, size_t size, bool whole);
    explicit KeptBlocks(GiveBack giveBack) : giveBack_(giveBack) {}

    // A kept block of at least `rounded` bytes, cut to that size; null when none fits. A block
    // more than twice the size asked for is not taken: its rest would stay resident for nothing.
    void* Take(size_t rounded);
    // Keeps a block of `rounded` bytes; the one kept longest goes back where there are too many.
    void Keep(char* block, size_t rounded);

    // How many of the `size` bytes from `start` the system holds in memory.
    using ResidentIn = int64_t (*)(char* start, size_t size);
    // The bytes of the kept blocks still in memory: the system counts them as taken, though it
    // takes them back without writing them out at the first need, and the next file's block is
    // most often one of them.
    int64_t ResidentBytes(ResidentIn residentIn);

  private:
    struct Block {
        char* start;
        size_t size;  // a multiple of kLargeBlock
    };
    static constexpr size_t kMostKept = 3;
    GiveBack giveBack_;
    std::mutex mutex_;
    std::vector<Block> blocks_;
};

}  // namespace memory
