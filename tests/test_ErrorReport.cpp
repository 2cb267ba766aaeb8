#include "ErrorReport.h"

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <memory>

#include "ErrorBoxCapture.h"
#include "Exceptions.h"
#include "TApplication.h"
#include "TestSupport.h"

using namespace std::string_literals;

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

class ErrorReport : public testing::Test {
  protected:
    ErrorReport() { TApplication::SetTitle("Regular Expressions"); }

    // The text of the one box a failing handler showed, or nothing when it showed none.
    std::optional<std::string> ShownByHandler(const std::function<void()>& handler) {
        Guarded(handler);
        return OnlyBoxText();
    }

    std::optional<std::string> OnlyBoxText() {
        EXPECT_LE(capture.boxes.size(), 1u);
        if (capture.boxes.empty()) return std::nullopt;
        return capture.boxes.front().text;
    }

    ErrorBoxCapture capture;
};

TEST_F(ErrorReport, ShowsAnErrorBoxCaptionedWithTheTitle) {
    Guarded([] { throw EFOpenError("Cannot open file /home/user/missing.txt"); });

    ASSERT_EQ(capture.boxes.size(), 1u);
    const ErrorBox& box = capture.boxes.front();
    EXPECT_EQ(box.caption, "Regular Expressions");
    EXPECT_EQ(box.text, "Cannot open file /home/user/missing.txt.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// The title read back for the box is at most 255 characters long.
TEST_F(ErrorReport, TheCaptionIsTheTitleCutTo255Characters) {
    TApplication::SetTitle(QString(300, 'T'));
    Guarded([] { throw Exception("Failed"); });

    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes.front().caption, QString(255, 'T'));
}

// A notice tells of no failure: the same box, with the warning icon.
TEST_F(ErrorReport, ANoticeShowsTheWarningIcon) {
    Guarded([] { throw ENotice("The file /home/user/app.log became shorter while it was read"); });

    ASSERT_EQ(capture.boxes.size(), 1u);
    const ErrorBox& box = capture.boxes.front();
    EXPECT_EQ(box.caption, "Regular Expressions");
    EXPECT_EQ(box.text, "The file /home/user/app.log became shorter while it was read.");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// A short message gives a narrow box, whose title bar would cut the title in the middle: the box
// is wide enough for the title in bold beside a window icon and three buttons, some 100 pixels.
TEST_F(ErrorReport, TheBoxOfAShortMessageShowsItsWholeTitle) {
    for (const QMessageBox::Icon icon : {QMessageBox::Critical, QMessageBox::Warning}) {
        const std::unique_ptr<QMessageBox> box = MakeModalErrorBox(
            {"Regular Expressions", "Failed to Save Stream.", icon, QMessageBox::Ok});
        box->show();
        QFont bold = QApplication::font();
        bold.setBold(true);
        EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance("Regular Expressions") + 100);
    }
}

// --- The full stop ------------------------------------------------------------------------------

struct FullStopCase {
    const char* name;
    std::string message;
    std::string shown;
};

class FullStop : public ErrorReport, public testing::WithParamInterface<FullStopCase> {};

TEST_P(FullStop, FollowsALastByteAboveTheFullStop) {
    const FullStopCase& c = GetParam();
    EXPECT_EQ(ShownByHandler([&] { throw Exception(c.message); }), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullStop,
    testing::Values(
        FullStopCase{"empty", "", ""}, FullStopCase{"letter", "No such file", "No such file."},
        FullStopCase{"digit", "offset 4", "offset 4."}, FullStopCase{"full_stop", "Done.", "Done."},
        FullStopCase{"exclamation_mark", "Stop!", "Stop!"},
        FullStopCase{"closing_parenthesis", "List index out of bounds (5)",
                     "List index out of bounds (5)"},
        FullStopCase{"comma", "a,", "a,"}, FullStopCase{"hyphen_0x2D", "a-", "a-"},
        FullStopCase{"blank", "trailing ", "trailing "},
        FullStopCase{"line_end", "two\r\nlines\r\n", "two\r\nlines\r\n"},
        FullStopCase{"slash_0x2F", "path/", "path/."},
        FullStopCase{"question_mark", "Why?", "Why?."}, FullStopCase{"colon", "Error:", "Error:."},
        FullStopCase{"byte_0x80", "\x80", "\x80."}, FullStopCase{"byte_0xFF", "\xff", "\xff."},
        FullStopCase{"multibyte_character", "caf\xc3\xa9", "caf\xc3\xa9."},
        FullStopCase{"nul_byte", "a\0"s, "a\0"s}),
    CaseName);

// --- What reaches the user ----------------------------------------------------------------------

class EMyAbort : public EAbort {
  public:
    using EAbort::EAbort;
};

struct FailureCase {
    const char* name;
    std::function<void()> fail;
    std::optional<std::string> shown;  // nothing: no box at all
};

class Failure : public ErrorReport, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, LeavingAHandlerIsReportedAndGoesNoFurther) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(ShownByHandler(c.fail), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    testing::Values(
        FailureCase{"Exception", [] { throw Exception("Bad pattern"); }, "Bad pattern."},
        FailureCase{"derived_exception", [] { throw EOutOfResources("Failed to Save Stream"); },
                    "Failed to Save Stream."},
        FailureCase{"EAbort", [] { throw EAbort("never shown"); }, std::nullopt},
        FailureCase{"derived_from_EAbort", [] { throw EMyAbort("never shown"); }, std::nullopt},
        FailureCase{"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory."},
        FailureCase{"std_exception", [] { throw std::runtime_error("disk on fire"); },
                    "disk on fire."},
        FailureCase{"anything_else", [] { throw 42; }, "Unknown failure."},
        FailureCase{"no_failure", [] {}, std::nullopt}),
    CaseName);

TEST_F(ErrorReport, TheEntryPointShowsEvenAnAbort) {
    try {
        throw EAbort("Window not built");
    } catch (...) {
        ShowException(std::current_exception());
    }
    EXPECT_EQ(OnlyBoxText(), "Window not built.");
}

}  // namespace
