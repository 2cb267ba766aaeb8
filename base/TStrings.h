#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "LineNumber.h"
#include "Text.h"

// The bytes that `line` takes in the lines joined into one text (TStrings::GetText): its own and
// the CR LF that follows it.
inline int64_t JoinedLength(std::string_view line) {
    return static_cast<int64_t>(line.size()) + 2;
}

// An ordered list of lines: the master list and the text view's lines are two kinds of it.
// Each kind supplies the primitives (Count, Get, Add, Clear and its reaction to an update
// batch); what every kind shares is defined here, once: reading a line with its index check,
// joining the lines into one text, Assign and update batches. The rule that cuts a text into
// lines is in LineBreaks.h; only the in-memory list, TStringList, reads texts and files.
class TStrings {
  public:
    virtual ~TStrings() = default;

    virtual LineNumber Count() const = 0;
    // The line at `index`; raises EStringListError "List index out of bounds (%d)" outside
    // 0..Count-1.
    Text Strings(LineNumber index) const;
    // Appends a line, whatever bytes it holds, and returns its index.
    virtual LineNumber Add(const Text& line) = 0;
    virtual void Clear() = 0;

    // Every line followed by CR LF, the last one included; the empty text for no lines.
    Text GetText() const;
    // Replaces the lines by the lines of `source`, in order, within one update batch.
    void Assign(const TStrings& source);
    // A hint that the list is about to hold `count` lines.
    virtual void SetCapacity(LineNumber /*count*/) {}
    // How many bytes of lines (JoinedLength) an empty list takes before Add refuses one.
    virtual int64_t ByteCapacity() const { return std::numeric_limits<int64_t>::max(); }

    // Update batches nest; only the outermost pair is announced to the implementation.
    void BeginUpdate();
    void EndUpdate();

    // Holds an update batch open for the lifetime of the guard, also while an exception passes.
    class UpdateBatch {
      public:
        explicit UpdateBatch(TStrings& lines) : lines_(lines) { lines_.BeginUpdate(); }
        ~UpdateBatch() { lines_.EndUpdate(); }
        UpdateBatch(const UpdateBatch&) = delete;
        UpdateBatch& operator=(const UpdateBatch&) = delete;

      private:
        TStrings& lines_;
    };

  protected:
    // The line at `index`, which Strings has checked to be within 0..Count-1.
    virtual Text Get(LineNumber index) const = 0;
    // Told when the outermost update batch starts (true) and ends (false).
    virtual void SetUpdateState(bool /*updating*/) {}

  private:
    int32_t updateCount_ = 0;
};
