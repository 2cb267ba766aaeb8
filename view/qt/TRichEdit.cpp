#include "TRichEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <cstddef>
#include <numeric>
#include <utility>

#include "ByteCodec.h"
#include "Exceptions.h"

namespace {

int64_t EncodedSize(QStringView text) {
    return static_cast<int64_t>(ByteCodec::ForLocale().Encode(text).size());
}

// The block holding `position`; the last block for a position past the end.
QTextBlock BlockAt(const QTextDocument& document, int position) {
    QTextBlock block = document.findBlock(position);
    return block.isValid() ? block : document.lastBlock();
}

// Switches the document's undo history off for the guard's lifetime, also while an exception
// passes: switching it off empties it.
class UndoSwitchedOff {
  public:
    explicit UndoSwitchedOff(QTextDocument& document) : document_(document) {
        document_.setUndoRedoEnabled(false);
    }
    ~UndoSwitchedOff() { document_.setUndoRedoEnabled(true); }
    UndoSwitchedOff(const UndoSwitchedOff&) = delete;
    UndoSwitchedOff& operator=(const UndoSwitchedOff&) = delete;

  private:
    QTextDocument& document_;
};

// Whether the key types its text, as opposed to editing (Backspace, Delete) or a shortcut.
bool TypesText(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty() || text.front().category() == QChar::Other_Control) return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    return modifiers != Qt::ControlModifier &&
           modifiers != (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

std::function<void()> RefusalBeep = [] { QApplication::beep(); };

LineNumber TRichEditStrings::Count() const {
    const QTextDocument* document = edit_.document();
    const LineNumber blocks = document->blockCount();
    // The empty block after a final line break is no line.
    return document->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

Text TRichEditStrings::Get(LineNumber index) const {
    // The block's own text: toPlainText() would turn U+00A0 into a blank.
    return Text(EncodeText(edit_.document()->findBlockByNumber(index).text()));
}

LineNumber TRichEditStrings::Add(const Text& line) {
    if (edit_.TextBytes() + JoinedLength(line.View()) > kViewCapacity) {
        throw EOutOfResources("RichEdit line insertion error");
    }
    const LineNumber count = Count();
    QTextDocument* document = edit_.document();
    const QString shown = DecodeBytes(line.View());
    const bool endsWithBreak = document->lastBlock().length() <= 1;

    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    edit_.CountAppendedLine(cursor.position(), line.Length(), endsWithBreak);
    {
        // A filter run's lines are not the user's edits: Undo must not take them back one by one.
        UndoSwitchedOff undoOff(*document);
        cursor.insertText(endsWithBreak ? shown + u'\n' : u'\n' + shown);
    }
    // Moving the caret costs as much as the insertion: a batch moves it once, at its end.
    if (edit_.batch_.isNull()) {
        edit_.setTextCursor(cursor);
    } else {
        edit_.caretToEnd_ = true;
    }
    return count;
}

void TRichEditStrings::Clear() {
    edit_.clear();
    edit_.caretToEnd_ = false;
}

void TRichEditStrings::SaveToFile(const std::string& fileName,
                                  const std::function<void()>& beforeWritingInPlace) const {
    // Encoded in full first: the file is replaced only by a whole text.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(edit_.TextBytes()));
    const QTextDocument* document = edit_.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) bytes += "\r\n";
        bytes += EncodeText(block.text());
    }

    SaveViewText(fileName, bytes, beforeWritingInPlace);
}

void TRichEditStrings::SetUpdateState(bool updating) {
    if (updating) {
        edit_.setUpdatesEnabled(false);
        edit_.batch_ = QTextCursor(edit_.document());
        edit_.batch_.beginEditBlock();
        return;
    }
    edit_.batch_.endEditBlock();
    edit_.batch_ = QTextCursor();
    if (edit_.caretToEnd_) {
        edit_.moveCursor(QTextCursor::End);
        edit_.caretToEnd_ = false;
    }
    // The scroll bars follow the text's size through queued calls: let them settle first, so
    // that the one repaint draws the final layout and no second paint follows.
    QCoreApplication::sendPostedEvents(&edit_, QEvent::MetaCall);
    edit_.setUpdatesEnabled(true);
    edit_.repaint();
}

TRichEdit::TRichEdit(TComponent* owner)
    : QPlainTextEdit(dynamic_cast<QWidget*>(owner)), TComponent(owner) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The selection shows only while the view has the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
    connect(document(), &QTextDocument::contentsChange, this, &TRichEdit::CountChangedBytes);
}

int64_t TRichEdit::TextBytes() const {
    return blockBytesSum_ + 2 * static_cast<int64_t>(blockBytes_.size() - 1);
}

void TRichEdit::CountChangedBytes(int position, int charsRemoved, int charsAdded) {
    const QTextDocument& content = *document();
    // Lines that Lines().Add appended were counted as they went in: when the change is exactly
    // those, there is nothing left to count. (A change that closes an edit block reaches to the
    // document's final paragraph mark.)
    const int appendedFrom = std::exchange(countedAppendFrom_, -1);
    if (position == appendedFrom && charsRemoved == 0 &&
        position + charsAdded >= content.characterCount() - 1) {
        return;
    }
    // Blocks before the one at `position` and after the one at the end of the added text are
    // untouched; the blocks in between replace as many old ones as the block count tells.
    // Any appended lines among them are counted again, to the same result.
    const QTextBlock first = BlockAt(content, position);
    const QTextBlock last = BlockAt(content, position + charsAdded);
    const auto firstNumber = static_cast<size_t>(first.blockNumber());
    const auto newCount = static_cast<size_t>(last.blockNumber() + 1) - firstNumber;
    const size_t oldCount =
        newCount + blockBytes_.size() - static_cast<size_t>(content.blockCount());

    const auto begin = blockBytes_.begin() + static_cast<ptrdiff_t>(firstNumber);
    blockBytesSum_ -= std::accumulate(begin, begin + static_cast<ptrdiff_t>(oldCount), int64_t{0});
    if (newCount > oldCount) {
        blockBytes_.insert(begin + static_cast<ptrdiff_t>(oldCount), newCount - oldCount, 0);
    } else {
        blockBytes_.erase(begin + static_cast<ptrdiff_t>(newCount),
                          begin + static_cast<ptrdiff_t>(oldCount));
    }
    QTextBlock block = first;
    for (size_t i = firstNumber; i < firstNumber + newCount; ++i, block = block.next()) {
        blockBytes_[i] = EncodedSize(block.text());
        blockBytesSum_ += blockBytes_[i];
    }
}

void TRichEdit::CountAppendedLine(int position, int64_t bytes, bool endsWithBreak) {
    if (countedAppendFrom_ < 0) countedAppendFrom_ = position;
    if (endsWithBreak) {
        blockBytes_.back() = bytes;  // the empty last block takes the line
        blockBytes_.push_back(0);    // and a new empty one follows its break
    } else {
        blockBytes_.push_back(bytes);
    }
    blockBytesSum_ += bytes;
}

bool TRichEdit::FitsInsteadOfSelection(int64_t bytes) const {
    // A selection across lines holds U+2029 for each line break.
    const QStringList selectedLines = textCursor().selectedText().split(QChar::ParagraphSeparator);
    int64_t selectedBytes = 2 * (selectedLines.size() - 1);
    for (const QString& line : selectedLines) selectedBytes += EncodedSize(line);
    return TextBytes() - selectedBytes + bytes <= kViewCapacity;
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    // Enter starts no line here (Shift+Enter would insert U+2028): the key is left to the
    // window, as a control does with a key it does not want.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    if (TypesText(*event) && !FitsInsteadOfSelection(EncodedSize(event->text()))) {
        RefusalBeep();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (FitsInsteadOfSelection(EncodedSize(event->commitString()))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The composition ends without its text.
    RefusalBeep();
    QInputMethodEvent refused;
    QPlainTextEdit::inputMethodEvent(&refused);
}

void TRichEdit::insertFromMimeData(const QMimeData* source) {
    // Every way a text may break a line (and those the document reads as one) becomes LF, so
    // that the pasted lines can be counted in bytes before they go in.
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (char16_t lineBreak : {u'\r', u'\x2029', u'\xFDD0', u'\xFDD1'}) {
        text.replace(lineBreak, u'\n');
    }
    const QStringList lines = text.split(u'\n');
    int64_t bytes = 2 * (lines.size() - 1);
    for (const QString& line : lines) bytes += EncodedSize(line);
    if (!FitsInsteadOfSelection(bytes)) {
        RefusalBeep();
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}
