#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "Files.h"
#include "LeasedMapping.h"
#include "Memory.h"
#include "Platform.h"
#include "TStream.h"

// Helpers that the tests share. No Qt here: the core's tests include this too.

class TStrings;

// A headroom beyond anything a test takes, for a memory::Budget where the test is about what a
// load or a copy does, not about their weighing.
inline constexpr int64_t kAnyMemory = INT64_MAX;

// Gives back blocks far larger than any request of the memory tests, untouched, until they are all
// the kept ones: what the blocks kept before served no longer serves a later request.
inline void KeepOnlyHugeBlocks() {
    constexpr size_t kHuge = 64 * memory::kLargeBlock;
    void* blocks[] = {memory::MapLargeBlock(kHuge), memory::MapLargeBlock(kHuge),
                      memory::MapLargeBlock(kHuge)};
    for (void* block : blocks) memory::UnmapLargeBlock(block, kHuge);
}

// The lines of a list, as strings a table can hold. A template only so that the matcher's tests,
// which link no line list, can include this header.
template <std::derived_from<TStrings> List>
std::vector<std::string> LinesOf(const List& list) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i).ToString());
    return lines;
}

// Every byte of the named file; "" when it cannot be read.
inline std::string ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Creates or replaces the named file with exactly `bytes`.
inline void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// A fresh folder of its own, under testing::TempDir() ($TEST_TMPDIR, else $TMPDIR or /tmp; on
// Windows $TEMP), removed with all it holds at the end: tests run in parallel processes, and
// checkouts tested at once on one machine share that folder.
class TempFolder {
  public:
    TempFolder() {
        const std::filesystem::path root = testing::TempDir();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path path =
                root / ("regex-filter." + std::to_string(random()) + std::to_string(random()));
            // False where another process made that name first.
            if (std::filesystem::create_directory(path)) {
                path_ = path.string();
                return;
            }
        }
        throw std::filesystem::filesystem_error("cannot make a test folder", root,
                                                std::make_error_code(std::errc::file_exists));
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const {
        return (std::filesystem::path(path_) / name).string();
    }
    // Creates or replaces the named file in the folder with exactly `bytes`; its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        WriteFile(PathOf(name), bytes);
        return PathOf(name);
    }

  private:
    std::string path_;
};

// The message of the Exception that `action` raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Failure reports name a table's case instead of dumping its bytes. GoogleTest looks PrintTo up
// in the namespace of the case's type only: a test file whose cases live in its unnamed
// namespace says `using ::PrintTo;` there.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Names each instance of a parameterised test after its case, for INSTANTIATE_TEST_SUITE_P.
inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.name); };

// Runs `action` on this thread, or on another one and waits for it: a fault must be handled on
// whichever thread meets it. For tests that take both, with testing::Bool() and ThreadName.
inline void RunOnThread(bool anotherThread, const std::function<void()>& action) {
    if (anotherThread) {
        std::thread(action).join();
    } else {
        action();
    }
}
inline constexpr auto ThreadName = [](const auto& info) {
    return std::string(info.param ? "AnotherThread" : "ThisThread");
};

// How a test's stream offers its bytes, as a file's stream does: to be read only (a file that
// cannot be mapped), or in place too (a mapped file), where a first read of them costs less than
// a copy or more.
enum class Offer { CopiesOnly, InPlace, InPlaceCostlyToRead };

// The bytes of a text, read from the start, and offered in place too where `offer` says so.
class OfferingStream : public TBytesStream {
  public:
    explicit OfferingStream(Text bytes, Offer offer = Offer::CopiesOnly)
        : TBytesStream(bytes), bytes_(std::move(bytes)), offer_(offer) {}
    std::optional<BytesInPlace> InPlace() const override {
        if (offer_ == Offer::CopiesOnly) return std::nullopt;
        return BytesInPlace{bytes_.View(), bytes_.Owner(), offer_ == Offer::InPlaceCostlyToRead};
    }

  private:
    Text bytes_;
    Offer offer_;
};

// The roads of a load, by the way a stream offers its bytes: read into memory of the load's own,
// in place, and in place but cut in copies of their pieces.
inline const std::vector<Offer> kEveryLoadRoad = {Offer::CopiesOnly, Offer::InPlace,
                                                  Offer::InPlaceCostlyToRead};

// Names a road in failure reports and in the names of the tests that take each.
inline std::string RoadName(Offer offer) {
    switch (offer) {
        case Offer::CopiesOnly:
            return "ByReading";
        case Offer::InPlace:
            return "InPlace";
        case Offer::InPlaceCostlyToRead:
            return "InPlaceCutInCopies";
    }
    return "";
}
inline void PrintTo(Offer offer, std::ostream* os) {
    *os << RoadName(offer);
}

// A file mapped under a lease that is given back at once, as when the system takes it back after
// its time: another process may cut the file under the mapping, and nothing tells the program.
inline std::shared_ptr<files::LeasedMapping> MapWithoutLease(const files::File& file,
                                                             const std::string& fileName) {
    auto mapping = files::LeasedMapping::Map(file, fileName);
    if (mapping) mapping->GiveBackLease();
    return mapping;
}

// The file's bytes mapped without a lease, as when the system took the lease back after its time.
class UnleasedFileStream : public TStream {
  public:
    explicit UnleasedFileStream(const std::string& fileName)
        : file_(files::OpenForReading(fileName)), mapping_(MapWithoutLease(file_, fileName)) {}
    int64_t Remaining() const override { return static_cast<int64_t>(mapping_->Bytes().size()); }
    // As a file stream reads, for a load that cuts the bytes in place in copies of their pieces.
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override {
        return file_.ReadAt(offset, buffer, count);
    }
    std::optional<BytesInPlace> InPlace() const override {
        return BytesInPlace{mapping_->Bytes(), mapping_, mapping_->FirstReadCostsMore()};
    }

  private:
    files::File file_;
    std::shared_ptr<files::LeasedMapping> mapping_;
};

// The bytes of a text, told to be of a size of their own: a pseudo-file reports 0, a file that
// grows while it is read reports less than it holds, a pseudo-file that reports a page (sysfs)
// more.
class MisreportingStream : public OfferingStream {
  public:
    MisreportingStream(Text bytes, int64_t reported, Offer offer = Offer::CopiesOnly)
        : OfferingStream(std::move(bytes), offer), reported_(reported) {}
    int64_t Remaining() const override { return reported_; }

  private:
    int64_t reported_;
};

// A file of `reported` bytes, cut to `bytes` right after its size was first asked (a log rotated
// by copying and truncating it): from then on it reports what it holds.
class ShrinkingStream : public MisreportingStream {
  public:
    using MisreportingStream::MisreportingStream;
    int64_t Remaining() const override {
        return std::exchange(sizeAsked_, true) ? TBytesStream::Remaining()
                                               : MisreportingStream::Remaining();
    }

  private:
    mutable bool sizeAsked_ = false;
};

// Lines of 63 bytes and a LF, made as they are read: a stream of any size that takes no memory
// of the test's own.
class GeneratedStream : public TStream {
  public:
    explicit GeneratedStream(int64_t size) : size_(size) {}
    int64_t Remaining() const override { return size_; }
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override {
        const int64_t got = std::max<int64_t>(0, std::min(count, size_ - offset));
        for (int64_t at = 0; at < got; ++at) buffer[at] = (offset + at) % 64 == 63 ? '\n' : 'x';
        return got;
    }

  private:
    int64_t size_;
};

// A copy of `bytes` that may only be read, as a file mapped read-only, and that ends right before
// a page that may not be touched at all: writing into it, or reading a byte past its end, faults
// at once.
inline Text ReadOnlyBytes(std::string_view bytes) {
    const size_t page = PageSize();
    const size_t readable = (bytes.size() + page - 1) / page * page;
    char* mapped = MapPages(readable + page);
    const std::shared_ptr<const void> owner(mapped, [size = readable + page](const void* block) {
        UnmapPages(static_cast<char*>(const_cast<void*>(block)), size);
    });
    char* start = mapped + readable - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    ProtectPages(mapped, readable, true);
    ProtectPages(mapped + readable, page, false);
    return Text(owner, std::string_view(start, bytes.size()));
}
