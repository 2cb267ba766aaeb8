#include "FileDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Positions in failure messages as coordinates, not bytes.
void PrintTo(const QPoint& point, std::ostream* os) {
    *os << "(" << point.x() << ", " << point.y() << ")";
}

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

// A folder for the test's files, and the program's rule that Qt keeps no settings.
class FileDialogTest : public testing::Test {
  protected:
    FileDialogTest() { KeepNoSettings(); }

    QTemporaryDir folder;
};

// --- Settings -----------------------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    FileDialogRequest::Kind kind;
    QFileDialog::AcceptMode acceptMode;
    QFileDialog::FileMode fileMode;
    QString title;  // Qt's own title for the kind of dialog
};

class Settings : public FileDialogTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(Settings, AreThoseOfThePlatformDialogWithNothingAdded) {
    const SettingsCase& c = GetParam();
    QFileDialog dialog;
    ConfigureFileDialog(dialog, {c.kind, QString()});

    EXPECT_EQ(dialog.acceptMode(), c.acceptMode);
    EXPECT_EQ(dialog.fileMode(), c.fileMode);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.nameFilters(), QStringList());
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_EQ(dialog.windowTitle(), c.title);
}

TEST_P(Settings, StartAtTheNameLastChosen) {
    const QString startName = folder.filePath("last chosen.txt");
    QFile(startName).open(QIODevice::WriteOnly);
    QFileDialog dialog;
    ConfigureFileDialog(dialog, {GetParam().kind, startName});

    EXPECT_EQ(dialog.selectedFiles(), QStringList{startName});
    EXPECT_EQ(dialog.directory().absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Settings,
    testing::Values(SettingsCase{"Open", FileDialogRequest::Kind::Open, QFileDialog::AcceptOpen,
                                 QFileDialog::ExistingFile, "Open"},
                    SettingsCase{"Save", FileDialogRequest::Kind::Save, QFileDialog::AcceptSave,
                                 QFileDialog::AnyFile, "Save As"}),
    CaseName);

// --- Placement ----------------------------------------------------------------------------------

struct PlacementCase {
    const char* name;
    QSize dialog;
    QRect screen;
    QPoint expected;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, CentresAcrossAndLeavesAThirdOfTheFreeHeightAbove) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(DialogPosition(c.dialog, c.screen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    testing::Values(
        PlacementCase{"primary", {400, 300}, {0, 0, 1024, 768}, {312, 156}},
        PlacementCase{"fractions_dropped", {401, 301}, {0, 0, 1024, 768}, {311, 155}},
        PlacementCase{"second_monitor_right", {400, 300}, {1920, 0, 1280, 1024}, {2360, 241}},
        PlacementCase{
            "monitor_left_and_above", {500, 400}, {-1280, -1024, 1280, 1024}, {-890, -816}},
        PlacementCase{"exactly_the_screen", {800, 600}, {0, 0, 800, 600}, {0, 0}},
        // Cut toward zero: -101 / 2 is -50 and -151 / 3 is -50.
        PlacementCase{"larger_than_the_screen", {901, 751}, {0, 0, 800, 600}, {-50, -50}}),
    CaseName);

// --- The real dialog ----------------------------------------------------------------------------

// The real runner, with the dialog answered from inside its own event loop.
class RealDialog : public FileDialogTest {
  protected:
    RealDialog() { SetFileDialogRunner(nullptr); }

    // Runs `answer` on the modal file dialog once it is up, then Execute returns.
    bool Execute(TFileDialog& dialog, std::function<void(QFileDialog&)> answer) {
        QTimer::singleShot(0, [this, answer] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown) {
                ADD_FAILURE() << "no modal file dialog";
                return;
            }
            frame = shown->frameGeometry();
            screen = shown->screen()->geometry();
            answer(*shown);
        });
        return dialog.Execute();
    }

    QRect frame;
    QRect screen;
};

TEST_F(RealDialog, ConfirmedNameBecomesTheFileNameAndTheDialogSitsWhereItBelongs) {
    const QString chosen = folder.filePath("chosen.txt");
    QFile(chosen).open(QIODevice::WriteOnly);
    TOpenDialog dialog(nullptr);

    EXPECT_TRUE(Execute(dialog, [&](QFileDialog& shown) {
        shown.selectFile(chosen);
        static_cast<QDialog&>(shown).accept();  // as the dialog's own button does
    }));

    EXPECT_EQ(dialog.FileName(), QFile::encodeName(chosen).toStdString());
    EXPECT_EQ(frame.topLeft(), DialogPosition(frame.size(), screen));
}

// The program touches no file but the ones the user opens and saves: the dialog's history of
// folders goes nowhere, and the next dialog does not start from it.
TEST_F(RealDialog, KeepsNoHistoryInTheUsersSettings) {
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString chosen = folder.filePath("chosen.txt");
    QFile(chosen).open(QIODevice::WriteOnly);
    TOpenDialog dialog(nullptr);
    ASSERT_TRUE(Execute(dialog, [&](QFileDialog& shown) {
        shown.selectFile(chosen);
        static_cast<QDialog&>(shown).accept();
    }));

    EXPECT_TRUE(
        QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(QSettings(QSettings::UserScope, "QtProject").allKeys().isEmpty());
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(RealDialog, CancelledLeavesTheFileNameAsItWas) {
    const QString chosen = folder.filePath("chosen.txt");
    TSaveDialog dialog(nullptr);
    ASSERT_TRUE(Execute(dialog, [&](QFileDialog& shown) {
        shown.selectFile(chosen);
        static_cast<QDialog&>(shown).accept();  // as the dialog's own button does
    }));

    EXPECT_FALSE(Execute(dialog, [&](QFileDialog& shown) {
        EXPECT_EQ(shown.selectedFiles(), QStringList{chosen});
        shown.selectFile(folder.filePath("other.txt"));
        shown.reject();
    }));

    EXPECT_EQ(dialog.FileName(), QFile::encodeName(chosen).toStdString());
}

}  // namespace
