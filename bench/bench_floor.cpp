// The floor under every tool that searches a file: map it and read every byte of it, and nothing
// more, on as many threads as the process may run on (its CPU affinity, which `taskset` sets),
// each thread reading one equal part. Timed as a whole process, as the tools are.
//   usage: bench_floor FILE
// Prints one line of NAME=VALUE fields:
//   bytes    the file's size
//   read     seconds from the open of the file until every thread has read its part
//   threads  threads that read
//   sum      the bytes folded together, so that no read can be left out
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Folds every byte of [begin, end) into one word, eight bytes at a time where it can.
uint64_t Fold(const unsigned char* begin, const unsigned char* end) {
    uint64_t sum = 0;
    for (; begin < end && reinterpret_cast<uintptr_t>(begin) % 8 != 0; ++begin) sum ^= *begin;
    for (; end - begin >= 8; begin += 8) {
        uint64_t word;
        std::memcpy(&word, begin, 8);
        sum ^= word;
    }
    for (; begin < end; ++begin) sum ^= *begin;
    return sum;
}

int ThreadsAllowed() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_floor FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int handle = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (handle < 0 || fstat(handle, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<size_t>(status.st_size);
    const unsigned char* bytes = nullptr;
    if (size > 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, handle, 0);
        if (mapped == MAP_FAILED) {
            std::perror(argv[1]);
            return 1;
        }
        bytes = static_cast<const unsigned char*>(mapped);
    }
    const int threads = ThreadsAllowed();
    std::vector<uint64_t> sums(static_cast<size_t>(threads));
    {
        std::vector<std::jthread> readers;
        for (int i = 0; i < threads; ++i) {
            readers.emplace_back([&, i] {
                const size_t begin = size / threads * i;
                const size_t end = i + 1 == threads ? size : size / threads * (i + 1);
                sums[static_cast<size_t>(i)] = Fold(bytes + begin, bytes + end);
            });
        }
    }
    uint64_t sum = 0;
    for (const uint64_t part : sums) sum ^= part;
    const std::chrono::duration<double> read = std::chrono::steady_clock::now() - start;
    std::printf("bytes=%zu read=%.6f threads=%d sum=%" PRIx64 "\n", size, read.count(), threads,
                sum);
    return 0;
}
