#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "LoadRoads.h"
#include "Memory.h"
#include "PieceBorders.h"
#include "PieceSizes.h"

namespace {

// Scratch bytes that grow to the most asked of them at once. Large ones lie on huge pages where
// the system has them: the first touch of fresh ordinary pages costs many times more.
class GrowingBuffer {
  public:
    GrowingBuffer() = default;
    // Moved from, it holds no bytes: a pool tells by the capacity which buffers hold any.
    GrowingBuffer(GrowingBuffer&& other) noexcept
        : bytes_(std::move(other.bytes_)), capacity_(std::exchange(other.capacity_, 0)) {}
    GrowingBuffer& operator=(GrowingBuffer&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    // At least `bytes` scratch bytes, taken from `budget` where the buffer must grow; null, and
    // the buffer as it was, where that does not fit.
    char* Of(size_t bytes, memory::Budget& budget) {
        if (capacity_ < bytes) {
            size_t capacity = std::max(bytes, 2 * capacity_);
            if (capacity > kSmall) {
                capacity = (capacity + memory::kLargeBlock - 1) / memory::kLargeBlock *
                           memory::kLargeBlock;
            }
            if (!budget.TryTake(static_cast<int64_t>(capacity))) return nullptr;
            bytes_ = memory::AllocateBytes(static_cast<int64_t>(capacity));
            budget.GiveBack(static_cast<int64_t>(std::exchange(capacity_, capacity)));
        }
        return bytes_.get();
    }
    // How many bytes it holds.
    size_t Capacity() const { return capacity_; }

  private:
    static constexpr size_t kSmall = size_t(64) << 10;
    std::shared_ptr<char[]> bytes_;
    size_t capacity_ = 0;
};

// Copies of the pieces' bytes, one for each piece in flight. Taken again as pieces finish, they
// stay warm in the cache and need no first touch of fresh memory, which is slow on virtual
// machines.
class PieceCopies {
  public:
    // A copy that a piece holds while it is on its way, given back when the piece lets it go.
    class Copy : public Lent {
      public:
        Copy(PieceCopies& copies, char* bytes) : copies_(copies), bytes_(bytes) {}
        ~Copy() override { copies_.Give(bytes_); }
        char* Bytes() const { return bytes_; }

      private:
        PieceCopies& copies_;
        char* bytes_;
    };

    // Each copy of `bytes` bytes.
    explicit PieceCopies(int64_t bytes) : bytes_(bytes) {}

    std::unique_ptr<Copy> Take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            // A block of its own for each copy: a huge page for all of them would stay resident
            // as a whole, a large share of the program's memory for a file of tens of megabytes.
            made_.push_back(memory::AllocateBytes(bytes_));
            return std::make_unique<Copy>(*this, made_.back().get());
        }
        char* bytes = free_.back();
        free_.pop_back();
        return std::make_unique<Copy>(*this, bytes);
    }

  private:
    void Give(char* bytes) {
        std::lock_guard lock(mutex_);
        free_.push_back(bytes);
    }

    const int64_t bytes_;
    std::mutex mutex_;
    std::vector<char*> free_;
    std::vector<std::shared_ptr<char[]>> made_;
};

// Copies of the lines across piece borders, for the pieces that have such lines while they are
// searched and merged. A piece wholly inside a long line has none, so a few copies, each grown to
// the longest lines it held, serve every piece in flight.
class AcrossCopies {
  public:
    // A copy that a piece holds while it is on its way, and the views of its lines there; given
    // back when the piece lets it go, where it holds any bytes.
    class Copy : public Lent {
      public:
        Copy(AcrossCopies& copies, GrowingBuffer buffer)
            : copies_(copies), buffer_(std::move(buffer)) {}
        ~Copy() override {
            if (buffer_.Capacity() > 0) copies_.Give(std::move(buffer_));
        }
        // Scratch bytes for a copy of `bytes`, grown where they must be; null where the budget
        // has no headroom for them.
        char* ScratchFor(size_t bytes) { return buffer_.Of(bytes, copies_.budget_); }

        LineViews views;

      private:
        AcrossCopies& copies_;
        GrowingBuffer buffer_;
    };

    // The copies grow within `budget`.
    explicit AcrossCopies(memory::Budget& budget) : budget_(budget) {}

    // The smallest copy that holds `bytes`, or else the largest, to grow.
    std::unique_ptr<Copy> Take(size_t bytes) {
        const auto better = [bytes](const GrowingBuffer& one, const GrowingBuffer& other) {
            const bool oneFits = one.Capacity() >= bytes;
            if (oneFits != (other.Capacity() >= bytes)) return oneFits;
            return oneFits ? one.Capacity() < other.Capacity() : one.Capacity() > other.Capacity();
        };
        std::lock_guard lock(mutex_);
        if (free_.empty()) return std::make_unique<Copy>(*this, GrowingBuffer());
        const auto best = std::min_element(free_.begin(), free_.end(), better);
        GrowingBuffer buffer = std::move(*best);
        free_.erase(best);
        return std::make_unique<Copy>(*this, std::move(buffer));
    }

  private:
    void Give(GrowingBuffer buffer) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

    memory::Budget& budget_;
    std::mutex mutex_;
    std::vector<GrowingBuffer> free_;
};

// Pieces start at multiples of their size: the usual one keeps their copies' reads at full speed.
static_assert(PieceSizes{}.loadBytes % static_cast<int64_t>(memory::kReadAlignment) == 0);

// The bytes that the stream offers in place, each piece read (TStream::ReadAt) into a copy on
// the core that cuts and searches it, and the lines across piece borders into a copy where they
// are searched: where a first read of the bytes in place costs more than a copy, a line of
// megabytes read in place does too. The lines point into the bytes in place all the same.
class PiecesCutInCopies : public PieceBytes {
  public:
    PiecesCutInCopies(const TStream& stream, std::string_view bytes, PieceCopies& pieceCopies,
                      AcrossCopies& acrossCopies)
        : stream_(stream),
          start_(bytes.data()),
          pieceCopies_(pieceCopies),
          acrossCopies_(acrossCopies) {}

    const char* Start() const override { return start_; }

    Brought Bring(int64_t offset, int64_t size) const override {
        std::unique_ptr<PieceCopies::Copy> copy = pieceCopies_.Take();
        char* at = copy->Bytes();
        return {at, stream_.ReadAt(offset, at, size), start_ + offset, std::move(copy)};
    }

    LinesToSearch AcrossToSearch(std::span<const std::string_view> across) const override {
        if (across.empty()) return {across, nullptr};
        const char* first = across.front().data();
        const char* end = across.back().data() + across.back().size();
        const auto length = static_cast<size_t>(end - first);
        // Read to where the bytes lie as they do in the file, within the alignment.
        const int64_t offset = first - start_;
        const size_t shift = static_cast<size_t>(offset) % memory::kReadAlignment;
        std::unique_ptr<AcrossCopies::Copy> copy = acrossCopies_.Take(shift + length);
        char* scratch = copy->ScratchFor(shift + length);
        // Without memory for the copy, they are searched where they lie.
        if (!scratch) return {across, std::move(copy)};
        char* at = scratch + shift;
        const int64_t got = stream_.ReadAt(offset, at, static_cast<int64_t>(length));
        // Short only where the file was cut regardless of the lease: the text reads zeros there.
        if (got != static_cast<int64_t>(length)) return {across, std::move(copy)};
        for (const std::string_view line : across) {
            copy->views.emplace_back(at + (line.data() - first), line.size());
        }
        const std::span<const std::string_view> inCopy = copy->views;
        return {inCopy, std::move(copy)};
    }

  private:
    const TStream& stream_;
    const char* start_;
    PieceCopies& pieceCopies_;
    AcrossCopies& acrossCopies_;
};

}  // namespace

BytesLoaded LoadInPlaceCutInCopies(TStream& stream, const BytesInPlace& inPlace,
                                   LineCollector& collector, memory::Budget& budget,
                                   Progress& progress, int64_t pieceBytes, StepObserver* observer) {
    PieceCopies pieceCopies(pieceBytes);
    AcrossCopies acrossCopies(budget);
    const PiecesLoaded loaded = LoadPieces(
        PiecesCutInCopies(stream, inPlace.bytes, pieceCopies, acrossCopies),
        static_cast<int64_t>(inPlace.bytes.size()), collector, progress, pieceBytes, observer);
    return FinishInPlace(stream, inPlace, loaded, collector, progress);
}
