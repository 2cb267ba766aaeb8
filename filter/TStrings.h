#pragma once

#include <cstdint>
#include <string>

#include "TStream.h"
#include "Text.h"

// An ordered list of lines. Implementations supply Count, Strings, Add, Clear and their
// reaction to an update batch; the rules for cutting a text into lines and joining lines into
// a text are defined here, once, for every kind of list.
class TStrings {
  public:
    virtual ~TStrings() = default;

    virtual int32_t Count() const = 0;
    // The line at `index`; raises EStringListError "List index out of bounds (%d)" outside
    // 0..Count-1.
    virtual Text Strings(int32_t index) const = 0;
    // Appends a line, whatever bytes it holds, and returns its index.
    virtual int32_t Add(const Text& line) = 0;
    virtual void Clear() = 0;

    // Every line followed by CR LF, the last one included; the empty text for no lines.
    Text GetText() const;
    // Replaces the lines by those cut from `text`: CR LF, a lone CR and a lone LF each end one
    // line, and a line end at the very end starts no further line.
    virtual void SetText(const Text& text);
    // Replaces the lines by the lines of `source`, in order, within one update batch.
    virtual void Assign(const TStrings& source);
    // Replaces the lines by those of the named file; raises EFOpenError "Cannot open file %s"
    // and leaves the list as it was when the file cannot be opened.
    void LoadFromFile(const std::string& fileName);
    // Replaces the lines by those of the stream's bytes from its position to its end.
    virtual void LoadFromStream(TStream& stream);
    // A hint that the list is about to hold `count` lines.
    virtual void SetCapacity(int32_t /*count*/) {}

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
    // Told when the outermost update batch starts (true) and ends (false).
    virtual void SetUpdateState(bool /*updating*/) {}

  private:
    int32_t updateCount_ = 0;
};
