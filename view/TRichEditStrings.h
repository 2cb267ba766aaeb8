#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "TStrings.h"
#include "Text.h"
#include "ViewCapacity.h"

// The text view's lines, the same on every platform: the window logic reaches the view through
// them alone. Each platform's TRichEdit.h defines the view itself (qt/, windows/), and its
// TRichEdit.cpp these members over it.

class TRichEdit;

// Sounds the system beep: the view's only answer to typed, pasted or dropped text that it
// refuses because it does not fit. Tests put theirs in its place to count the refusals.
extern std::function<void()> RefusalBeep;

// The view's text as a line list: line breaks are CR LF, lines are bytes.
class TRichEditStrings : public TStrings {
  public:
    explicit TRichEditStrings(TRichEdit& edit) : edit_(edit) {}
    // Lines end at each line break; the text after the last break is a line only when it is
    // not empty.
    LineNumber Count() const override;
    // Appends the line and leaves the caret after it. When the text does not end with a line
    // break (the user typed it), the line goes after a new break and the text again ends
    // without one. Raises EOutOfResources "RichEdit line insertion error", adding nothing,
    // when the line and its break would take the text beyond the view's capacity.
    LineNumber Add(const Text& line) override;
    void Clear() override;
    int64_t ByteCapacity() const override { return kViewCapacity; }
    // Replaces or creates the file with the view's text, byte for byte: CR LF between lines,
    // nothing added (files::ReplaceContents: a failure leaves the old file whole). Raises
    // EFCreateError "Cannot create file %s" when the file cannot be created or written by this
    // user, EOutOfResources "Failed to Save Stream" when not all of it could be written.
    // `beforeWritingInPlace`: see files::ReplaceContents.
    void SaveToFile(const std::string& fileName,
                    const std::function<void()>& beforeWritingInPlace = {}) const;

  protected:
    // The whole line, exactly as added or as the user's typing encodes.
    Text Get(LineNumber index) const override;
    // A batch of changes is drawn once, when it ends.
    void SetUpdateState(bool updating) override;

  private:
    TRichEdit& edit_;
};

// Writes the view's text, the bytes that SaveToFile has gathered, as SaveToFile says.
void SaveViewText(const std::string& fileName, const std::string& bytes,
                  const std::function<void()>& beforeWritingInPlace);
