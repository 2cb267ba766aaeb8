#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ErrorReport.h"
#include "FileDialogs.h"
#include "Unit1.h"

// Texts and dialog kinds in failure messages as words, not bytes.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(FileDialogRequest::Kind kind, std::ostream* os) {
    *os << (kind == FileDialogRequest::Kind::Open ? "Open" : "Save");
}

// What a screen reader is told, read through Qt's accessibility interfaces: the same ones its
// bridge serves to AT-SPI. Qt creates them on request even on the offscreen platform, where
// accessibility is never switched on.

namespace {

QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(accessible, nullptr);
    return accessible;
}

QString NameOf(QObject* object) {
    return Accessible(object)->text(QAccessible::Name);
}

// The object names of the controls related to `object` by `relation`.
std::vector<QString> RelatedTo(QObject* object, QAccessible::Relation relation) {
    std::vector<QString> related;
    for (const auto& [other, kind] : Accessible(object)->relations(relation)) {
        related.push_back(other->object()->objectName());
    }
    return related;
}

// The window as the user first sees it: shown, active, the focus in the pattern box.
class ReadWindow : public testing::Test {
  protected:
    ReadWindow() {
        form = std::make_unique<TForm1>(nullptr);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QWidget* Child(const char* name) const {
        auto* child = form->findChild<QWidget*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    std::unique_ptr<TForm1> form;
};

// --- The controls -------------------------------------------------------------------------------

struct ControlCase {
    const char* control;  // object name
    QAccessible::Role role;
    QString name;
    QString description;
    std::vector<QString> labelledBy;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.control;
}

class Control : public ReadWindow, public testing::WithParamInterface<ControlCase> {};

TEST_P(Control, TellsItsRoleAndAName) {
    const ControlCase& c = GetParam();
    QAccessibleInterface* accessible = Accessible(Child(c.control));
    EXPECT_EQ(accessible->role(), c.role);
    EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    EXPECT_EQ(accessible->text(QAccessible::Description), c.description);
    EXPECT_EQ(RelatedTo(Child(c.control), QAccessible::Label), c.labelledBy);
}

// In tab order, then the two controls the focus never reaches.
INSTANTIATE_TEST_SUITE_P(
    Window, Control,
    testing::Values(
        ControlCase{"Edit1", QAccessible::EditableText, "Regular expression:", "", {"Label1"}},
        ControlCase{"RichEdit1",
                    QAccessible::EditableText,
                    "Lines",
                    "Shows the lines that match the regular expression",
                    {}},
        ControlCase{"Button1", QAccessible::Button, "Open...", "", {}},
        ControlCase{"Button2", QAccessible::Button, "Save...", "", {}},
        ControlCase{"Label1", QAccessible::StaticText, "Regular expression:", "", {}},
        // Qt describes a control by its tooltip when it has no description of its own.
        ControlCase{
            "SpeedButton1", QAccessible::Button, "Filter the lines", "Filter the lines", {}}),
    [](const testing::TestParamInfo<ControlCase>& info) { return info.param.control; });

TEST_F(ReadWindow, TheCaptionLabelsThePatternBox) {
    EXPECT_EQ(RelatedTo(Child("Label1"), QAccessible::Labelled), std::vector<QString>{"Edit1"});
}

TEST_F(ReadWindow, TheRunButtonShowsItsNameAsItsTooltip) {
    QWidget* button = Child("SpeedButton1");
    EXPECT_EQ(button->toolTip(), NameOf(button));
}

TEST_F(ReadWindow, TheCaptionGivesThePatternBoxNoShortcut) {
    QWidget* caption = Child("Label1");
    auto* unlabelled = new TLabel(form.get());
    unlabelled->SetCaption("Regular expression:");
    unlabelled->show();
    EXPECT_EQ(caption->grab().toImage(), unlabelled->grab().toImage()) << "no underlined letter";
    EXPECT_EQ(Accessible(Child("Edit1"))->text(QAccessible::Accelerator), "");

    Child("Button1")->setFocus();
    QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Child("Button1"));
}

// Tab from the pattern box round to it again, as a keyboard user goes: each stop is named.
TEST_F(ReadWindow, TabReachesEveryControlThatTakesInputByName) {
    std::vector<QString> stops;
    do {
        stops.push_back(Accessible(form.get())->focusChild()->text(QAccessible::Name));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } while (QApplication::focusWidget() != Child("Edit1") && stops.size() < 10);
    EXPECT_EQ(stops, (std::vector<QString>{"Regular expression:", "Lines", "Open...", "Save..."}));
}

// --- The error box ------------------------------------------------------------------------------

TEST(ErrorBoxForReader, IsAnAlertHoldingTheMessageAsWritten) {
    const std::string message = "Cannot compile <b>ab(c</b>: missing closing parenthesis.";
    const std::unique_ptr<QMessageBox> box =
        MakeModalErrorBox({"Regular Expressions", message, QMessageBox::Critical, QMessageBox::Ok});

    QAccessibleInterface* alert = Accessible(box.get());
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), "Regular Expressions");
    EXPECT_EQ(alert->text(QAccessible::Value), QString::fromStdString(message));

    // Readers speak the texts inside an alert: the message is one of them, markup and all.
    std::vector<QString> texts;
    for (int i = 0; i < alert->childCount(); ++i) {
        if (alert->child(i)->role() == QAccessible::StaticText) {
            texts.push_back(alert->child(i)->text(QAccessible::Name));
        }
    }
    EXPECT_EQ(texts, std::vector<QString>{QString::fromStdString(message)});
}

// --- The file dialogs ---------------------------------------------------------------------------

class FileDialogForReader : public testing::TestWithParam<FileDialogRequest::Kind> {
  protected:
    FileDialogForReader() { KeepNoSettings(); }
};

TEST_P(FileDialogForReader, OpensWithTheFocusInTheNamedNameBox) {
    QFileDialog dialog;
    ConfigureFileDialog(dialog, {GetParam(), QString()});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));

    QAccessibleInterface* focus = Accessible(&dialog)->focusChild();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->role(), QAccessible::EditableText);
    EXPECT_EQ(focus->text(QAccessible::Name), "File name:");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileDialogForReader,
                         testing::Values(FileDialogRequest::Kind::Open,
                                         FileDialogRequest::Kind::Save),
                         testing::PrintToStringParamName());

}  // namespace
