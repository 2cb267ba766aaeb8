#include "FileDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "FileWhoseOpenWaits.h"
#include "TestSupport.h"
#include "WindowFrame.h"

// Positions in failure messages as coordinates, not bytes.
void PrintTo(const QPoint& point, std::ostream* os) {
    *os << "(" << point.x() << ", " << point.y() << ")";
}

namespace {

// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

using Kind = FileDialogRequest::Kind;

// A folder for the test's files, and the program's rule that Qt keeps no settings.
class FileDialogTest : public testing::Test {
  protected:
    FileDialogTest() { KeepNoSettings(); }

    QTemporaryDir folder;
};

// --- Each kind of dialog ------------------------------------------------------------------------

struct KindCase {
    const char* name;
    Kind kind;
    QString title;  // Qt's own title for the kind of dialog
};

const KindCase kKinds[] = {{"Open", Kind::Open, "Open"}, {"Save", Kind::Save, "Save As"}};

std::unique_ptr<TFileDialog> DialogOfKind(Kind kind) {
    if (kind == Kind::Open) return std::make_unique<TOpenDialog>(nullptr);
    return std::make_unique<TSaveDialog>(nullptr);
}

class Settings : public FileDialogTest, public testing::WithParamInterface<KindCase> {};

TEST_P(Settings, StartAtTheNameLastChosen) {
    const QString startName = folder.filePath("last chosen.txt");
    QFile(startName).open(QIODevice::WriteOnly);
    QFileDialog dialog;
    ConfigureFileDialog(dialog, {GetParam().kind, startName});

    EXPECT_EQ(dialog.selectedFiles(), QStringList{startName});
    EXPECT_EQ(dialog.directory().absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Settings, testing::ValuesIn(kKinds), CaseName);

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

    // Runs `answer` on the modal file dialog once it is up, then Execute returns. An answer
    // that leaves the dialog open fails, and the dialog is cancelled.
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
            if (shown->isVisible()) {
                ADD_FAILURE() << "the answer left the dialog open";
                shown->reject();
            }
        });
        return dialog.Execute();
    }

    // A name in the folder, as the file dialog returns it.
    std::string PathOf(const QString& name) const {
        return QFile::encodeName(folder.filePath(name)).toStdString();
    }

    QRect frame;
    QRect screen;
};

// The list of files the dialog shows, the one over Qt's file system model.
const QAbstractItemView* FileList(const QFileDialog& dialog) {
    for (const QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
        if (view->isVisible() && !qobject_cast<const QHeaderView*>(view) &&
            qobject_cast<const QFileSystemModel*>(view->model())) {
            return view;
        }
    }
    return nullptr;
}

// The names the dialog lists for the folder it shows, sorted.
QStringList Listed(const QFileDialog& dialog) {
    const QAbstractItemView* view = FileList(dialog);
    if (!view) return {};
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

// What the dialog shows right beside one of its labels, as the user finds it: the name box
// beside QFileDialog::FileName, the list of file types beside QFileDialog::FileType.
template <class Widget>
Widget* BesideLabel(const QFileDialog& dialog, QFileDialog::DialogLabel which) {
    auto areaOf = [&](const QWidget* widget) {
        return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
    };
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text() != dialog.labelText(which)) continue;
        const QRect labelArea = areaOf(label);
        Widget* nearest = nullptr;
        for (Widget* widget : dialog.findChildren<Widget*>()) {
            const QRect area = areaOf(widget);
            const bool onTheRight = area.left() > labelArea.right() &&
                                    area.top() <= labelArea.bottom() &&
                                    area.bottom() >= labelArea.top();
            if (widget->isVisible() && onTheRight &&
                (!nearest || area.left() < areaOf(nearest).left())) {
                nearest = widget;
            }
        }
        return nearest;
    }
    return nullptr;
}

// What a box that came up showed: its text, and whether it was wide enough for a title bar to
// show its whole title (as the window system shows it, bold) beside a window icon and three
// buttons, which take some 100 pixels.
struct ShownBox {
    QString text;
    bool wholeTitle = false;
};

bool WideEnoughForItsWholeTitle(const QWidget& box) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QString title = ShownTitle(box.windowTitle(), QGuiApplication::applicationDisplayName());
    return box.width() >= QFontMetrics(bold).horizontalAdvance(title) + 100;
}

// Runs `action` and answers a message box that comes up meanwhile with `button`, or closes it
// when it has no such button; returns what the box showed, or nothing when none came up.
std::optional<ShownBox> AnswerBox(QMessageBox::StandardButton button,
                                  const std::function<void()>& action) {
    std::optional<ShownBox> shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        shown = ShownBox{box->text(), WideEnoughForItsWholeTitle(*box)};
        if (QAbstractButton* answer = box->button(button)) {
            answer->click();
        } else {
            box->reject();
        }
    });
    poll.start(10);
    action();
    return shown;
}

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

// --- What the user sees in each kind of dialog -------------------------------------------------

class EachKind : public RealDialog, public testing::WithParamInterface<KindCase> {};

TEST_P(EachKind, HasQtsOwnTitle) {
    const auto dialog = DialogOfKind(GetParam().kind);
    Execute(*dialog, [&](QFileDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), GetParam().title);
        shown.reject();
    });
}

TEST_P(EachKind, ListsEveryFileAndOffersNoFileTypes) {
    const QStringList files = {"a.txt", "b.log", "notes", "picture.PNG"};
    for (const QString& name : files) WriteFile(PathOf(name), "");
    const auto dialog = DialogOfKind(GetParam().kind);
    Execute(*dialog, [&](QFileDialog& shown) {
        shown.setDirectory(folder.path());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(shown) == files; }))
            << Listed(shown).join(", ").toStdString();

        const auto* types = BesideLabel<QComboBox>(shown, QFileDialog::FileType);
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->count(), 0);  // not even Qt's own "All Files (*)"
        shown.reject();
    });
}

TEST_P(EachKind, OffersNoReadOnlyChoiceAndCanBeResized) {
    const auto dialog = DialogOfKind(GetParam().kind);
    Execute(*dialog, [&](QFileDialog& shown) {
        EXPECT_EQ(shown.findChild<QCheckBox*>(), nullptr);
        const QAbstractItemView* list = FileList(shown);
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(qobject_cast<const QFileSystemModel*>(list->model())->isReadOnly());
        const auto* grip = shown.findChild<QSizeGrip*>();
        EXPECT_TRUE(grip && grip->isVisible());
        shown.reject();
    });
}

// The type of each file the list shows, once the dialog has learnt it; "" before.
QString TypeListed(const QFileDialog& dialog, const QString& name) {
    const QAbstractItemView* view = FileList(dialog);
    if (!view) return {};
    const QAbstractItemModel& model = *view->model();
    for (int row = 0; row < model.rowCount(view->rootIndex()); ++row) {
        if (model.index(row, 0, view->rootIndex()).data().toString() == name) {
            return model.index(row, 2, view->rootIndex()).data().toString();
        }
    }
    return {};
}

// Qt guesses a file's type from its first bytes, on the window's thread, for the file the dialog
// starts at and for each file it lists: a file whose read waits for good (a kernel's log) stopped
// the whole program at the next Open. The dialog comes up at such a file, lists it with a type,
// and never opens it.
TEST_P(EachKind, StartsAtAndListsAFileWhoseOpenWaitsWithoutOpeningIt) {
    const std::string path = PathOf("kmsg");  // no known extension: only its bytes would tell
    FileWhoseOpenWaits file(path);
    if (!file.Leased()) {
        GTEST_SKIP() << "no write lease on this file system";
    }
    const auto dialog = DialogOfKind(GetParam().kind);
    dialog->SetFileName(path);
    QString type;
    bool cameUp = false;
    Execute(*dialog, [&](QFileDialog& shown) {
        cameUp = true;
        EXPECT_EQ(shown.selectedFiles(), QStringList{QString::fromStdString(path)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !TypeListed(shown, "kmsg").isEmpty(); }));
        type = TypeListed(shown, "kmsg");
        shown.reject();
    });

    EXPECT_TRUE(cameUp);
    EXPECT_FALSE(type.isEmpty());
    EXPECT_EQ(file.Opens(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachKind, testing::ValuesIn(kKinds), CaseName);

// --- A name typed in the name box ---------------------------------------------------------------

struct TypedNameCase {
    const char* name;
    Kind kind;
    QString typed;  // into the name box of the folder that holds the file "notes", then Enter
    // The button that answers the message box that must come up; none: no box may come up.
    std::optional<QMessageBox::StandardButton> boxAnswer;
    bool taken;  // the dialog returns the name as typed; else it stays open
};

class TypedName : public RealDialog, public testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedName, IsTakenExactlyAsTypedWhereTheDialogAllowsIt) {
    const TypedNameCase& c = GetParam();
    WriteFile(PathOf("notes"), "");
    const auto dialog = DialogOfKind(c.kind);
    std::optional<ShownBox> box;
    bool stayedOpen = false;

    const bool confirmed = Execute(*dialog, [&](QFileDialog& shown) {
        shown.setDirectory(folder.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Listed(shown).contains("notes"); }));
        auto* nameBox = BesideLabel<QLineEdit>(shown, QFileDialog::FileName);
        ASSERT_NE(nameBox, nullptr);
        nameBox->setText(c.typed);  // what typing the name leaves in the box
        box = AnswerBox(c.boxAnswer.value_or(QMessageBox::NoButton),
                        [&] { QTest::keyClick(nameBox, Qt::Key_Return); });
        stayedOpen = shown.isVisible();
        if (stayedOpen) shown.reject();
    });

    EXPECT_EQ(box.has_value(), c.boxAnswer.has_value()) << (box ? box->text.toStdString() : "");
    if (box) {
        EXPECT_TRUE(box->text.contains(c.typed)) << box->text.toStdString();
        EXPECT_TRUE(box->wholeTitle);
    }
    EXPECT_EQ(stayedOpen, !c.taken);
    EXPECT_EQ(confirmed, c.taken);
    EXPECT_EQ(dialog->FileName(), c.taken ? PathOf(c.typed) : "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedName,
    testing::Values(
        TypedNameCase{"open_a_file_without_extension", Kind::Open, "notes", std::nullopt, true},
        // The user is told, and chooses again.
        TypedNameCase{"open_a_name_that_does_not_exist", Kind::Open, "missing.txt", QMessageBox::Ok,
                      false},
        TypedNameCase{"save_a_new_name_without_extension", Kind::Save, "draft", std::nullopt, true},
        // Asked before a file is replaced.
        TypedNameCase{"save_over_a_file_answered_yes", Kind::Save, "notes", QMessageBox::Yes, true},
        TypedNameCase{"save_over_a_file_answered_no", Kind::Save, "notes", QMessageBox::No, false}),
    CaseName);

}  // namespace
