// Opens a file and filters it as the program does, reading and searching it on every core
// (LoadAndSearch), then filters the loaded lines once more with the pattern compiled afresh, as
// when the user edits the pattern (SearchAllLines). The bytes for matching lines are unlimited, so
// every matching line is counted, where the program stops once its view is full; --match-bytes
// gives the view's.
// --opens N opens the file N times, one after another, and reports the last: it runs as opens do
// in the running program once it has opened files before, in the memory that the opens before it
// touched. The lines of each open are let go before the next. A file that does not fit in the
// memory left is refused as the program refuses it: its message on stderr, exit status 1.
// --road takes the file's bytes on that road of the load, whatever a first read of its pages costs
// here: read (into memory, as a file that cannot be mapped is), place (cut and searched where they
// lie) or copies (where they lie, but cut and searched in copies of their pieces); place and
// copies only for a file that the program maps. Without it, the file goes as it would in the
// program. So each road can be timed on any machine, and two builds side by side on the same one.
//   usage: bench_filter [--threads N] [--opens N] [--own-memory] [--match-bytes BYTES]
//                       [--road read|place|copies] FILE PATTERN
// Prints one line of NAME=VALUE fields:
//   lines        matching lines found by the open (those that fit the bytes for matches)
//   open         seconds to open and filter, compiling the pattern included
//   first_open   the same for the first open, which pays the start-up of the process too
//   peak         peak resident bytes once the file is open and filtered
//   own_peak     with --own-memory only: the peak of the program's own memory during the opens,
//                in bytes (see OwnMemoryPeak); its sampling costs a little time, so the bench
//                takes it from a run that it does not time
//   warm         seconds that the window's idle thread takes after the open to read the pages
//                of the mapped file (LeasedMapping::WarmPages), 0 for a file copied; the user's
//                next pattern comes later than that
//   again        seconds to filter the loaded lines again once they are warm, compiling the
//                pattern included
//   again_lines  matching lines found again
//   threads      threads the work may run on
//   file         where the lines point: mapped (into a mapping of the file), copied (into memory
//                of ours), or none for an empty file
//   road         the road the open took (LoadedText::road): read (into memory of ours), place (cut
//   and searched
//                where the bytes lie) or copies (where they lie, but cut and searched in copies
//                of their pieces, as where a first read of a mapped file's pages costs more
//                than a copy: LeasedMapping::FirstReadCostsMore)
//   pages        the page size behind the file's bytes: 2MiB, 4KiB, or none for an empty file
//   huge         the share of the resident bytes of the file's mapping that are on huge pages
//   thp          the system's transparent huge page mode (always, madvise or never); n/a on
//                Windows, which has no such setting
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "CompiledPattern.h"
#include "Exceptions.h"
#include "LeasedMapping.h"
#include "Locale.h"
#include "Memory.h"
#include "ParallelLoad.h"
#include "ParallelSearch.h"
#include "ProcessMemory.h"
#include "Progress.h"
#include "RoadName.h"
#include "TStream.h"
#include "WorkerThreads.h"

namespace {

// The roads of a load, by how it gets a file's bytes.
enum class Road { Read, Place, Copies };

std::optional<Road> RoadNamed(std::string_view name) {
    if (name == "read") return Road::Read;
    if (name == "place") return Road::Place;
    if (name == "copies") return Road::Copies;
    return std::nullopt;
}

struct Arguments {
    // 0: as many as oneTBB chooses (every core).
    int threads = 0;
    int opens = 1;
    bool ownMemory = false;
    int64_t matchBytesLeft = std::numeric_limits<int64_t>::max();
    // As the file offers its bytes, where none.
    std::optional<Road> road;
    std::string file;
    std::string pattern;
};

// Whether `text` is a whole number of at least `least`, put into `number`.
template <class Number>
bool ParseNumber(std::string_view text, Number least, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number >= least;
}

std::optional<Arguments> Parse(int argc, char** argv) {
    Arguments arguments;
    int at = 1;
    if (at + 1 < argc && std::string_view(argv[at]) == "--threads") {
        if (!ParseNumber(argv[at + 1], 1, arguments.threads)) return std::nullopt;
        at += 2;
    }
    if (at + 1 < argc && std::string_view(argv[at]) == "--opens") {
        if (!ParseNumber(argv[at + 1], 1, arguments.opens)) return std::nullopt;
        at += 2;
    }
    if (at < argc && std::string_view(argv[at]) == "--own-memory") {
        arguments.ownMemory = true;
        ++at;
    }
    if (at + 1 < argc && std::string_view(argv[at]) == "--match-bytes") {
        if (!ParseNumber(argv[at + 1], int64_t{0}, arguments.matchBytesLeft)) return std::nullopt;
        at += 2;
    }
    if (at + 1 < argc && std::string_view(argv[at]) == "--road") {
        arguments.road = RoadNamed(argv[at + 1]);
        if (!arguments.road) return std::nullopt;
        at += 2;
    }
    if (argc - at != 2) return std::nullopt;
    arguments.file = argv[at];
    arguments.pattern = argv[at + 1];
    return arguments;
}

// The peak of OwnResidentBytes while it lives. The kernel keeps a peak of the whole resident
// memory only (VmHWM, which counts a mapped file's pages too), so a thread samples it every
// millisecond. A peak between two samples can pass the higher of them by no more than the memory
// the program can touch in a millisecond: about 2 MB on these machines, small against the files
// the bench opens.
class OwnMemoryPeak {
  public:
    OwnMemoryPeak()
        : sampler_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  Sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}

    // Stops the sampling and takes one last sample, so that the state at the end always counts.
    int64_t Stop() {
        sampler_.request_stop();
        sampler_.join();
        Sample();
        return peak_;
    }

  private:
    void Sample() { peak_ = std::max(peak_, OwnResidentBytes()); }

    int64_t peak_ = 0;
    std::jthread sampler_;
};

// A file's stream that offers its bytes on the road asked (--road), or as the file offers them.
class StreamOnRoad : public TStream {
  public:
    StreamOnRoad(const std::string& fileName, std::optional<Road> road)
        : file_(fileName), road_(road) {}
    int64_t Remaining() const override { return file_.Remaining(); }
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override {
        return file_.ReadAt(offset, buffer, count);
    }
    std::optional<BytesInPlace> InPlace() const override {
        std::optional<BytesInPlace> bytes = file_.InPlace();
        if (!road_ || !bytes) return bytes;
        if (*road_ == Road::Read) return std::nullopt;
        bytes->firstReadCostsMore = *road_ == Road::Copies;
        return bytes;
    }

  private:
    TFileStream file_;
    std::optional<Road> road_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = Parse(argc, argv);
    if (!arguments) {
        std::fprintf(
            stderr,
            "usage: bench_filter [--threads N] [--opens N] [--own-memory] [--match-bytes BYTES] "
            "[--road read|place|copies] FILE PATTERN\n");
        return 2;
    }
    std::optional<tbb::global_control> threadLimit;
    if (arguments->threads > 0) {
        threadLimit.emplace(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(arguments->threads));
    }
    const size_t threads =
        std::min(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism),
                 static_cast<size_t>(tbb::info::default_concurrency()));
    userlocale::Use();
    // Ends last, once the worker threads have: under Wine a process that ends while they run can
    // crash after its last line.
    WorkerThreads workers;
    try {
        std::optional<OwnMemoryPeak> ownMemory;
        if (arguments->ownMemory) ownMemory.emplace();
        LoadedText loaded;
        double firstOpen = 0;
        double open = 0;
        for (int opened = 0; opened < arguments->opens; ++opened) {
            loaded = LoadedText();
            const auto start = std::chrono::steady_clock::now();
            const CompiledPattern pattern(Text(arguments->pattern),
                                          std::make_shared<const CharacterTables>());
            StreamOnRoad stream(arguments->file, arguments->road);
            // Weighed as the program weighs it: a file that does not fit is refused, not killed.
            memory::Budget budget(memory::AvailableBytes());
            Progress progress;
            try {
                loaded =
                    LoadAndSearch(stream, &pattern, arguments->matchBytesLeft, budget, progress);
            } catch (const std::bad_alloc&) {
                throw DoesNotFitInMemory(arguments->file);
            }
            open = SecondsSince(start);
            if (opened == 0) firstOpen = open;
        }
        const SearchOutcome& found = loaded.found;
        const int64_t peak = PeakResidentBytes();
        int64_t ownPeak = 0;
        if (ownMemory) ownPeak = ownMemory->Stop();

        const auto warmStart = std::chrono::steady_clock::now();
        std::thread([] {
            for (const auto& mapping : files::LiveMappings()) mapping->WarmPages({});
        }).join();
        const double warm = SecondsSince(warmStart);

        const auto againStart = std::chrono::steady_clock::now();
        const CompiledPattern freshPattern(Text(arguments->pattern),
                                           std::make_shared<const CharacterTables>());
        Progress againProgress;
        const SearchOutcome foundAgain = SearchAllLines(loaded.lines, true, freshPattern,
                                                        arguments->matchBytesLeft, againProgress);
        const double again = SecondsSince(againStart);

        // The first line starts at the first byte of the buffer the file was read into.
        std::string file = "none";
        std::string pages = "none";
        double huge = 0;
        if (loaded.lines.Count() > 0) {
            const std::optional<Residence> residence = ResidenceOf(loaded.lines.Line(0).data());
            if (!residence)
                throw Exception("the file's bytes lie in no mapping of /proc/self/smaps");
            file = residence->mapsFile ? "mapped" : "copied";
            pages = residence->onHugePages > 0 ? "2MiB" : "4KiB";
            if (residence->resident > 0) {
                huge = static_cast<double>(residence->onHugePages) /
                       static_cast<double>(residence->resident);
            }
        }
        std::printf("lines=%zu open=%.6f first_open=%.6f peak=%" PRId64
                    " warm=%.6f again=%.6f again_lines=%zu threads=%zu "
                    "file=%s road=%s pages=%s huge=%.3f thp=%s\n",
                    found.matching.size(), open, firstOpen, peak, warm, again,
                    foundAgain.matching.size(), threads, file.c_str(), RoadName(loaded.road),
                    pages.c_str(), huge, HugePageMode().c_str());
        if (ownMemory) std::printf("own_peak=%" PRId64 "\n", ownPeak);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
}
