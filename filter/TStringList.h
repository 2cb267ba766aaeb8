#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "LineIndex.h"
#include "LineRange.h"
#include "LineSlices.h"
#include "Memory.h"
#include "Progress.h"
#include "TStream.h"
#include "TStrings.h"

// The in-memory line list. A line is a slice of bytes that some text owns; the list keeps
// those owners alive, so adding a line from another list or from a loaded file copies no bytes.
// Lines cut from texts by the line rule stand in a LineIndex, 4 bytes a line; lines added one
// by one, any bytes from any owner, stand as views.
class TStringList : public TStrings {
  public:
    LineNumber Count() const override {
        return indexed_ ? index_.Count() : LineNumberOf(views_.size());
    }
    // Raises EStringListError when the list already holds the most lines a count can name.
    LineNumber Add(const Text& line) override;
    void Clear() override;
    // Capacity for lines added one by one: lines cut from a text take the capacity they need.
    void SetCapacity(LineNumber count) override { views_.reserve(count); }

    // Replaces the lines by those cut from `text` (LineBreaks.h), in one pass, once that has
    // succeeded.
    void SetText(const Text& text);
    // Replaces the lines by those of the named file; raises EFOpenError "Cannot open file %s"
    // and leaves the list as it was when the file cannot be opened, and the same with the
    // message of DoesNotFitInMemory when it does not fit in memory.
    void LoadFromFile(const std::string& fileName);
    // Replaces the lines by those of the stream's bytes to its end (TextReader), once the whole
    // stream has been read. Raises std::bad_alloc, with the list as it was, where the bytes or
    // their lines do not fit in the memory the process has left (memory::AvailableBytes).
    void LoadFromStream(TStream& stream);

    // Makes the lines of `lines`, cut by the line rule from the texts that `owners` keep alive,
    // the lines of the list.
    void Adopt(LineIndex&& lines, ByteOwners&& owners);
    // Moves the lines that lie within `region`, bytes that `regionOwner` keeps, into a copy of
    // `region` of the list's own, each to the same offset, and lets go of `regionOwner` (lines
    // read out before keep it alive): the list then holds on to nothing that another program may
    // change, such as a mapped file. Copies in steps that `progress` counts, in bytes, so that
    // another thread can show how far it has come; once cancelled, stops and returns false with
    // the list unchanged. Raises std::bad_alloc, with the list unchanged, when there is no memory
    // for the copy, or when `budget` has no headroom for it.
    bool CopyLinesWithin(std::string_view region, const std::shared_ptr<const void>& regionOwner,
                         memory::Budget& budget, Progress& progress);
    // Whether the list keeps `owner` alive for lines of its own.
    bool Holds(const std::shared_ptr<const void>& owner) const;
    // Every line without ownership, valid while the list is unchanged: for searching in place.
    LineRange Views() const;
    // Whether no line holds CR or LF, as for lines cut by the line rule (lines added one by one
    // are not looked at, and count as possibly holding them).
    bool LinesHoldNoBreaks() const { return indexed_; }

  protected:
    Text Get(LineNumber index) const override;

  private:
    void KeepAlive(const std::shared_ptr<const void>& owner);

    // The lines stand in index_ while all were cut by the line rule, else in views_.
    bool indexed_ = true;
    LineIndex index_;
    LineSlices views_;
    // The owners of the bytes that the lines point into. Lines read out of the list share this
    // set, so once handed out it is copied before it changes.
    std::shared_ptr<ByteOwners> owners_ = std::make_shared<ByteOwners>();
};
