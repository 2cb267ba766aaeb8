#include "TRichEdit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RichEditTests.h"

void TypeInto(TRichEdit& edit, const char* text) {
    QTest::keyClicks(&edit, text);
}

// Sent as a key event, so it passes through the view's key handling, unlike text added through
// Lines().
void PressEnter(TRichEdit& edit) {
    QTest::keyClick(&edit, Qt::Key_Return);
}

int CaretPosition(TRichEdit& edit) {
    // The document counts a line break as one character.
    const QTextCursor caret = edit.textCursor();
    return caret.position() + caret.blockNumber();
}

void Undo(TRichEdit& edit) {
    edit.undo();
}

void PutOnScreen(TRichEdit& /*edit*/) {
    // A Qt view switches its updates off in a batch whether it is shown or not.
}

bool Paints(TRichEdit& edit) {
    return edit.updatesEnabled();
}

namespace {

TEST_F(RichEditTest, CapacityCountsBytesNotCharacters) {
    // Each escaped byte is one character shown and one byte saved; each é is one character
    // shown and two bytes saved.
    AddLines(edit, 1, std::string(30000, '\x80'));
    const std::string accents = [] {
        std::string bytes;
        for (int i = 0; i < 17766; ++i) bytes += "\xC3\xA9";
        return bytes;
    }();
    edit.Lines().Add(Text(accents));  // 30,002 + 35,532 + 2 = 65,536
    EXPECT_EQ(edit.TextBytes(), kViewCapacity);
    EXPECT_EQ(ErrorOf([&] { edit.Lines().Add(""); }), "RichEdit line insertion error");
}

// Goes through the clipboard and Ctrl+V, so the shortcut is tested along with the insertion. The
// clipboard is shared, so each call sets its own text first.
void Paste(TRichEdit& edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
}

// Drags the text in and drops it just right of the end of the last line, where it goes in.
// Qt takes a drop only where a drag entered.
void Drop(TRichEdit& edit, const QString& text) {
    // Both events only point to this object. It may live on the stack because sendEvent returns
    // after the event has been handled.
    QMimeData data;
    data.setText(text);
    // The caret stands after the last typed character, so its rectangle marks the end of the last
    // line in viewport coordinates.
    const QPoint beyondTheEnd = edit.cursorRect().center() + QPoint(20, 0);
    QDragEnterEvent enter(beyondTheEnd, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &enter);
    QDropEvent drop(beyondTheEnd, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &drop);
}

// The text arrives in one piece, without key events. "bc" is therefore accepted or refused as a
// whole, where two typed keys are judged one by one.
void CommitInput(TRichEdit& edit, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&edit, &event);
}

// Typing "bc" puts b into the last byte and refuses c, with one beep. Pasting "bc" is refused
// whole and leaves "a". A line break costs two bytes and does not fit either. The megabyte is one
// refusal, so one beep, however much is too much.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputAtCapacity,
    testing::Values(
        InputCase{"type_one", [](TRichEdit& e) { QTest::keyClicks(&e, "b"); }, "ab", 0},
        InputCase{"type_two", [](TRichEdit& e) { QTest::keyClicks(&e, "bc"); }, "ab", 1},
        InputCase{"type_over_selection",
                  [](TRichEdit& e) {
                      // Selects the "a". Replacing it frees its byte, so there is room for b and c
                      // and nothing is refused.
                      QTest::keyClick(&e, Qt::Key_Left, Qt::ShiftModifier);
                      QTest::keyClicks(&e, "bc");
                  },
                  "bc", 0},
        InputCase{"backspace_then_type",
                  [](TRichEdit& e) {
                      // Two bytes are now free: b and c go in, d is refused.
                      QTest::keyClick(&e, Qt::Key_Backspace);
                      QTest::keyClicks(&e, "bcd");
                  },
                  "bc", 1},
        InputCase{"paste_one", [](TRichEdit& e) { Paste(e, "b"); }, "ab", 0},
        InputCase{"paste_two", [](TRichEdit& e) { Paste(e, "bc"); }, "a", 1},
        InputCase{"paste_line_break", [](TRichEdit& e) { Paste(e, "\n"); }, "a", 1},
        InputCase{"paste_a_megabyte", [](TRichEdit& e) { Paste(e, QString(1 << 20, u'b')); }, "a",
                  1},
        InputCase{"drop_one", [](TRichEdit& e) { Drop(e, "b"); }, "ab", 0},
        InputCase{"drop_two", [](TRichEdit& e) { Drop(e, "bc"); }, "a", 1},
        InputCase{"input_method_one", [](TRichEdit& e) { CommitInput(e, "b"); }, "ab", 0},
        InputCase{"input_method_two", [](TRichEdit& e) { CommitInput(e, "bc"); }, "a", 1}),
    CaseName);

// The byte count follows every kind of edit without reading the whole text: compare it with
// the saved size after a long run of random edits, undo and redo included.
TEST_F(RichEditTest, TextBytesFollowsEveryEdit) {
    // A fixed seed gives the same edits on each run, so a failing step can be repeated.
    std::mt19937 random(20240601);
    // Chosen so that characters and bytes differ: a break is one character and two saved bytes, é
    // is one and two, € one and three, and the emoji two QChars and four bytes. The single QChar
    // is half of a surrogate pair.
    const std::vector<QString> pieces = {
        "a", "xyz\n", "\n", "\n\n", "é€", "\U0001F600", "q\nr\ns", QString(QChar(0xDC85)), "\t "};
    auto below = [&](int limit) {
        return static_cast<int>(random() % static_cast<unsigned>(limit));
    };
    for (int step = 0; step < 400; ++step) {
        // A cursor apart from the caret, so the edits hit any place in the text and bypass the
        // view's key handling.
        QTextCursor cursor(edit.document());
        // Qt counts a final paragraph separator even in an empty document. The valid positions are
        // thus 0 to end, and below(end + 1) yields just these; for an empty text that is 0.
        const int end = edit.document()->characterCount() - 1;
        cursor.setPosition(below(end + 1));
        switch (below(8)) {
            case 0:
            case 1:
                cursor.insertText(
                    pieces[static_cast<size_t>(below(static_cast<int>(pieces.size())))]);
                break;
            case 2:
                // The second position may lie before or after the first, or equal it; then nothing
                // is selected and nothing removed.
                cursor.setPosition(below(end + 1), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                break;
            case 3:
                edit.undo();
                break;
            case 4:
                edit.redo();
                break;
            case 5:
                // Stays well below the capacity, where Add would raise and end the test.
                if (edit.TextBytes() < 60000) edit.Lines().Add("line\x80");
                break;
            case 6: {
                // The batch ends with this block, so the comparison below sees the view after
                // EndUpdate.
                TStrings::UpdateBatch batch(edit.Lines());
                if (below(4) == 0) edit.Lines().Clear();
                // Adds up to three lines. The byte count is read while the batch is still open, so
                // it has to be current there too.
                for (int i = below(4); i > 0 && edit.TextBytes() < 60000; --i) {
                    edit.Lines().Add("batch");
                }
                break;
            }
            case 7:
                QTest::keyClicks(&edit, "ty");
                break;
        }
        // Compared after each step, so that a failure names the edit that broke the count and not
        // a later one.
        ASSERT_EQ(edit.TextBytes(), static_cast<int64_t>(Saved().size())) << "step " << step;
    }
}

// ---- batches and painting ----

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the viewport. The counter watches painting without
        // preventing it.
        return false;
    }
};

// Both runs change the scroll bars: the first brings both in, the second takes them away.
TEST_F(RichEditTest, AFilterRunPaintsTheViewOnce) {
    edit.setFocusPolicy(Qt::NoFocus);  // a blinking caret would paint too
    edit.resize(400, 300);
    edit.show();
    // A window that is not yet exposed gets no paint events, and the counts below would mean
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QTest::qWait(20);  // the first paints of a new window

    TStringList master;
    for (int i = 0; i < 2000; ++i) master.Add(Text("line " + std::to_string(i)));
    // The 2,000 lines call for a vertical scroll bar and this wide one for a horizontal one.
    // Together they take about 21,000 bytes, far below the capacity.
    master.Add(Text("line " + std::string(300, 'w')));
    TPerlRegEx matcher;
    for (const char* pattern : {"^line", "^line 7$"}) {
        // A new counter for each run starts at 0. Qt drops the filter of the run before when that
        // counter is destroyed.
        PaintCounter counter;
        edit.viewport()->installEventFilter(&counter);
        RunFilter(pattern, master, edit.Lines(), matcher, EmptyMasterList::TakeOverView);
        // No events have been processed since the run began, so this paint has to come from within
        // RunFilter.
        EXPECT_EQ(counter.paints, 1) << pattern << ": painted at once, when the run ends";
        // Lets the event loop run, so that a paint still queued would be delivered and counted.
        QTest::qWait(20);
        EXPECT_EQ(counter.paints, 1) << pattern << ": and not again";
    }
    EXPECT_EQ(edit.Lines().Count(), 1);
}

// ---- keys ----

TEST_F(RichEditTest, EnterTypesNothing) {
    QTest::keyClicks(&edit, "abc");
    // Puts the caret between b and c. A break that got through would split the text, and the saved
    // bytes would show it.
    QTest::keyClick(&edit, Qt::Key_Left);
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        QTest::keyClick(&edit, Qt::Key_Return, modifiers);
        // Enter on the keypad is a key code of its own beside Return, so both are tried with each
        // modifier.
        QTest::keyClick(&edit, Qt::Key_Enter, modifiers | Qt::KeypadModifier);
    }
    EXPECT_EQ(Saved(), "abc");
}

TEST(RichEditFocus, TabMovesTheFocusOn) {
    // Declared first, so destroyed last: the two children leave their parent before it goes. In
    // the other order the window would delete objects that live on the stack.
    QWidget window;
    TRichEdit edit(nullptr);
    edit.setParent(&window);
    QLineEdit next(&window);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window; without one the checks of hasFocus would fail for
    // another reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit.setFocus();
    ASSERT_TRUE(edit.hasFocus());

    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_TRUE(next.hasFocus());
    EXPECT_EQ(edit.document()->characterCount(), 1);  // still empty
}

TEST_F(RichEditTest, PasteTakesPlainTextAndBreaksLinesAsAFileDoes) {
    // Created with new and not deleted here because the clipboard takes ownership in setMimeData.
    auto* data = new QMimeData;
    data->setHtml("<b>bold</b>");
    data->setText("a\r\nb\rc\nd");
    QApplication::clipboard()->setMimeData(data);
    edit.paste();
    // \r\n, \r and \n each count as one break and are saved as \r\n. The pasted text ends without
    // a break, and so does the file.
    EXPECT_EQ(Saved(), "a\r\nb\r\nc\r\nd");
}

// ---- SaveToFile ----

// Only an ordinary file takes a saved text: a pipe without a reader would block the program and a
// device would swallow the text.
TEST_F(RichEditTest, SaveWhereNoFileCanBeCreatedRaisesAndChangesNothing) {
    AddLines(edit, 1, "ab");
    const std::string missingFolder = FileName("missing/out.txt");
    const std::string aFolder = FileName("");
    const std::string aPipe = FileName("pipe");
    ASSERT_EQ(mkfifo(aPipe.c_str(), 0600), 0);
    for (const std::string& name : {missingFolder, aFolder, aPipe, std::string("/dev/null")}) {
        EXPECT_EQ(ErrorOf([&] { edit.Lines().SaveToFile(name); }), "Cannot create file " + name);
    }
    // A failed save must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(FileName("missing")));
    EXPECT_TRUE(std::filesystem::is_directory(aFolder));
    EXPECT_EQ(LinesOf(edit.Lines()), (std::vector<std::string>{"ab"}));
}

// Permission bits stop nobody who runs as root: the child drops to "nobody" first.
TEST_F(RichEditTest, SaveOntoAReadOnlyFileRaisesAndKeepsTheFile) {
    const std::string name = FileName("read-only.txt");
    WriteFile(name, "kept");
    chmod(name.c_str(), 0444);
    chmod(folder.Path().c_str(), 0755);
    AddLines(edit, 1, "ab");

    const int exitCode = ExitCodeInChild([&] {
        if (!BecomeUnprivileged()) return kCannotSwitchUser;
        return ExitCodeForError([&] { edit.Lines().SaveToFile(name); },
                                "Cannot create file " + name);
    });
    if (exitCode == kCannotSwitchUser) GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(exitCode, kExpectedError);
    EXPECT_EQ(ReadFile(name), "kept");
}

// A file-size limit makes the system take part of the text and refuse the rest, as a full disk
// does: the old file stays whole, and a new one is not left behind cut short.
TEST_F(RichEditTest, SaveThatCannotWriteEverythingRaisesAndKeepsTheOldFile) {
    const std::string name = FileName("limited.txt");
    AddLines(edit, 30, std::string(98, 'w'));  // 3,000 bytes

    for (const bool fileExists : {true, false}) {
        if (fileExists) WriteFile(name, "the old text");
        const int exitCode = ExitCodeInChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            return ExitCodeForError([&] { edit.Lines().SaveToFile(name); },
                                    "Failed to Save Stream");
        });
        SCOPED_TRACE(fileExists ? "over a file" : "a new file");
        EXPECT_EQ(exitCode, kExpectedError);
        EXPECT_EQ(ReadFile(name), fileExists ? "the old text" : "");
        const std::filesystem::directory_iterator entries(folder.Path());
        EXPECT_EQ(std::distance(entries, {}), fileExists ? 1 : 0);
        std::filesystem::remove(name);
    }
}

}  // namespace
