#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Memory.h"
#include "TStream.h"
#include "TStrings.h"

// The in-memory line list. A line is a slice of bytes that some text owns; the list keeps
// those owners alive, so adding a line from another list or from a loaded file copies no bytes.
class TStringList : public TStrings {
  public:
    int32_t Count() const override { return static_cast<int32_t>(lines_.size()); }
    // Raises EStringListError when the list already holds the most lines a count can name.
    int32_t Add(const Text& line) override;
    void Clear() override;
    void SetCapacity(int32_t count) override { lines_.reserve(static_cast<size_t>(count)); }

    // Replaces the lines by those cut from `text` (LineBreaks.h), in one pass, once that has
    // succeeded.
    void SetText(const Text& text);
    // Replaces the lines by those of the named file; raises EFOpenError "Cannot open file %s"
    // and leaves the list as it was when the file cannot be opened.
    void LoadFromFile(const std::string& fileName);
    // Replaces the lines by those of the stream's bytes from its position to its end, however
    // many there are. Reads in chunks and cuts each one while it is fresh in the cache; replaces
    // the lines only once the whole stream has been read.
    void LoadFromStream(TStream& stream);

    // The line at `index` without bounds check or ownership; valid while the list is unchanged.
    std::string_view View(int32_t index) const { return lines_[static_cast<size_t>(index)]; }

  protected:
    Text Get(int32_t index) const override;

  private:
    using Lines = std::vector<std::string_view, memory::LargeBlockAllocator<std::string_view>>;
    using Owners = std::vector<std::shared_ptr<const void>>;
    void KeepAlive(const std::shared_ptr<const void>& owner);
    // Makes `lines`, slices of the bytes that `owners` keep alive, the lines of the list.
    void Replace(Lines&& lines, Owners&& owners);

    Lines lines_;
    // The owners of the bytes that lines_ points into. Lines read out of the list share this
    // set, so once handed out it is copied before it changes.
    std::shared_ptr<Owners> owners_ = std::make_shared<Owners>();
};
