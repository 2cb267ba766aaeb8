#include "ErrorReport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <memory>

#include "ErrorReportTests.h"

namespace {

TEST_F(ErrorReport, ShowsAnErrorBoxCaptionedWithTheTitle) {
    Guarded([] { throw EFOpenError("Cannot open file /home/user/missing.txt"); });

    // ASSERT ends the test here if no box came, since front() needs one.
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

}  // namespace
