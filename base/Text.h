#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// An immutable run of 8-bit bytes, any value allowed (NUL included), with its own length.
// Texts share their bytes: copying a Text, or slicing one out of a larger block, copies no
// bytes; the block stays alive as long as some Text refers to it.
class Text {
  public:
    Text() = default;
    // Owns a copy of the bytes.
    Text(std::string_view bytes);
    Text(const char* bytes) : Text(std::string_view(bytes)) {}
    Text(const std::string& bytes) : Text(std::string_view(bytes)) {}
    // Refers to bytes that `owner` keeps alive.
    Text(std::shared_ptr<const void> owner, std::string_view bytes)
        : owner_(std::move(owner)), bytes_(bytes) {}

    std::string_view View() const { return bytes_; }
    const char* Data() const { return bytes_.data(); }
    int64_t Length() const { return static_cast<int64_t>(bytes_.size()); }
    bool IsEmpty() const { return bytes_.empty(); }
    std::string ToString() const { return std::string(bytes_); }

    // What keeps the bytes alive; lists that keep slices of a text hold on to it.
    const std::shared_ptr<const void>& Owner() const { return owner_; }

    friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }

  private:
    std::shared_ptr<const void> owner_;
    std::string_view bytes_;
};
