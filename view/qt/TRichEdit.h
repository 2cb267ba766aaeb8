#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>
#include <cstdint>
#include <vector>

#include "TComponent.h"
#include "TRichEditStrings.h"

// The text view over Qt: a plain-text editor of many lines that never wraps. Enter types nothing,
// Tab moves the focus on, the selection shows only while it has the focus, and the user's
// typing, pasting and dropping stay within the capacity (kViewCapacity, as SaveToFile writes the
// text): what does not fit is refused whole, with RefusalBeep.
class TRichEdit : public QPlainTextEdit, public TComponent {
  public:
    // Owned by `owner`, and shown inside it when the owner is a widget.
    explicit TRichEdit(TComponent* owner);
    std::string ClassName() const override { return "TRichEdit"; }
    TRichEditStrings& Lines() { return lines_; }

    // The size of the text as SaveToFile writes it. Kept up to date with every change, so
    // that checking the capacity never reads the whole text.
    int64_t TextBytes() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Pastes and drops take plain text only.
    void insertFromMimeData(const QMimeData* source) override;

  private:
    friend class TRichEditStrings;

    // Counts a line that Lines().Add appends at `position`, the end of the text, before the
    // document reports it: inside an update batch that report comes only when the batch ends.
    void CountAppendedLine(int position, int64_t bytes, bool endsWithBreak);
    // Updates the byte counts of the blocks a document change touched.
    void CountChangedBytes(int position, int charsRemoved, int charsAdded);
    // Whether replacing the selection by text of `bytes` bytes keeps within the capacity.
    bool FitsInsteadOfSelection(int64_t bytes) const;

    TRichEditStrings lines_{*this};
    // The encoded size of each block's text, line breaks not included, and their sum.
    std::vector<int64_t> blockBytes_{0};
    int64_t blockBytesSum_ = 0;
    // Where the appended lines that the document has not yet reported begin; -1 for none.
    int countedAppendFrom_ = -1;
    // Holds one edit block open for an update batch: the document then reports its changes,
    // and the editor lays the text out, once at the end instead of once for every line.
    QTextCursor batch_;
    // Lines were added in this batch since the last Clear: the caret goes after them.
    bool caretToEnd_ = false;
};
