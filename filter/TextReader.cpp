#include "TextReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "LineBreaks.h"
#include "Memory.h"

namespace {

// Bytes of the read buffer past the guessed size, so that the end of a stream of exactly that size
// shows without a second buffer.
constexpr int64_t kMargin = 64 << 10;

// A buffer of `bytes`, taken from `budget` first.
std::shared_ptr<char[]> Allocate(memory::Budget& budget, int64_t bytes) {
    budget.Take(bytes);
    return memory::AllocateBytes(bytes);
}

}  // namespace

TextReader::TextReader(TStream& stream, int64_t guess, memory::Budget& budget)
    : stream_(stream),
      budget_(budget),
      // A guess past any memory is refused all the same; cut, it takes the margin, and doubles,
      // without overflow.
      capacity_(std::min(std::max<int64_t>(0, guess), INT64_MAX / 4) + kMargin),
      bytes_(Allocate(budget, capacity_)),
      start_(bytes_.get()),
      unended_(start_) {}

void TextReader::SetFilled(int64_t filled, const char* unended) {
    filled_ = offset_ = filled;
    unended_ = unended;
}

int64_t TextReader::ReadPiece(int64_t pieceBytes) {
    ended_.clear();
    if (filled_ == capacity_) {
        // Go on in a buffer twice as large, taking along the line that has not ended.
        const auto carried = static_cast<size_t>(start_ + filled_ - unended_);
        std::shared_ptr<char[]> larger = Allocate(budget_, 2 * capacity_);
        capacity_ *= 2;
        if (carried > 0) std::memcpy(larger.get(), unended_, carried);
        outgrown_.push_back(std::move(bytes_));
        bytes_ = std::move(larger);
        start_ = bytes_.get();
        unended_ = start_;
        filled_ = static_cast<int64_t>(carried);
    }
    const int64_t got =
        stream_.ReadAt(offset_, start_ + filled_, std::min(pieceBytes, capacity_ - filled_));
    if (got == 0) return 0;
    offset_ += got;
    filled_ += got;
    unended_ = CutEndedLines(unended_, start_ + filled_, false,
                             [this](std::string_view line) { ended_.push_back(line); });
    return got;
}

std::span<const std::string_view> TextReader::LastLine() {
    ended_.clear();
    const char* end = start_ + filled_;
    SplitLines(std::string_view(unended_, static_cast<size_t>(end - unended_)),
               [this](std::string_view line) { ended_.push_back(line); });
    unended_ = end;
    return ended_;
}

ByteOwners TextReader::TakeBuffers() {
    outgrown_.push_back(std::move(bytes_));
    return std::move(outgrown_);
}
