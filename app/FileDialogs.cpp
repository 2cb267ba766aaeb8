#include "FileDialogs.h"

#include <QChildEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QSettings>

#include "WindowFrame.h"

namespace {

// Moves the dialog's outer rectangle, keeping its size, onto the screen of the window it belongs
// to.
class PlaceOnOwnersScreen : public QObject {
  public:
    explicit PlaceOnOwnersScreen(QWidget* owner) : owner_(owner) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show) {
            // A window system may tell a window's frame only once the window is up, after it has
            // been placed; until then the owner's frame, from the same window manager, stands in.
            QMargins frame = WindowFrame(*dialog);
            if (frame.isNull() && owner_) frame = WindowFrame(*owner_);
            Place(*dialog, frame);
        } else if (event->type() == QEvent::WindowActivate) {
            activated_ = true;
        }
        // A window manager activates a window once it has framed it; before that the window
        // system may tell a frame still being built. Place the dialog again, once, when the frame
        // it really has differs from the one it was placed with.
        if (activated_ && !framed_) {
            const QMargins frame = WindowFrame(*dialog);
            if (frame.isNull()) return false;
            framed_ = true;
            if (frame != placedWith_) Place(*dialog, frame);
        }
        return false;
    }

  private:
    void Place(QWidget& dialog, QMargins frame) {
        const QScreen* screen = owner_ ? owner_->screen() : dialog.screen();
        placedWith_ = frame;
        MoveFrameTo(dialog, DialogPosition(dialog.size().grownBy(frame), screen->geometry()),
                    frame);
    }

    QWidget* owner_;
    QMargins placedWith_;
    bool activated_ = false;
    bool framed_ = false;
};

// Tells a listed file's kind and picture by its name alone. Qt's own provider reads the first
// bytes of each file that the dialog lists or starts at to guess its type, on the window's
// thread, and a desktop's theme may look into it for a picture: a file whose read blocks (a
// kernel's log, a file of a network that hangs) would stop the whole program.
class KindByNameOnly : public QObject, public QFileIconProvider {
  public:
    explicit KindByNameOnly(QObject* owner) : QObject(owner) {}

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        if (info.isRoot()) return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        // Folders, links and devices are told by their kind, which reads nothing.
        if (!info.isFile()) return QFileIconProvider::type(info);
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
};

// The dialog's own message boxes (a name that does not exist, the question before a file is
// replaced) show their whole title: Qt titles them as the dialog, followed by the program's name.
class WholeTitlesOfBoxes : public QObject {
  public:
    explicit WholeTitlesOfBoxes(QObject* owner) : QObject(owner) {}

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (auto* box = qobject_cast<QMessageBox*>(child)) KeepWholeTitle(*box);
        }
        return false;
    }
};

std::optional<QString> RunRealDialog(const FileDialogRequest& request) {
    QFileDialog dialog(request.owner);
    ConfigureFileDialog(dialog, request);
    PlaceOnOwnersScreen placement(request.owner);
    dialog.installEventFilter(&placement);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

FileDialogRunner& Runner() {
    static FileDialogRunner runner = RunRealDialog;
    return runner;
}

}  // namespace

void KeepNoSettings() {
    // A folder that can never exist: nothing can be written there, nor read back.
    const QString nowhere = QStringLiteral("/dev/null/nowhere");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, nowhere);
        }
    }
}

void SetFileDialogRunner(FileDialogRunner runner) {
    Runner() = runner ? std::move(runner) : RunRealDialog;
}

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    const bool open = request.kind == FileDialogRequest::Kind::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt's own dialog: a desktop's native one cannot be placed by the program.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // No list of file types, not even Qt's own "All Files (*)": every file is listed anyway.
    dialog.setNameFilters({});
    dialog.setDefaultSuffix(QString());
    dialog.setSizeGripEnabled(true);
    // Before anything is listed: deleted with the dialog, after the list that asks it.
    dialog.setIconProvider(new KindByNameOnly(&dialog));
    dialog.installEventFilter(new WholeTitlesOfBoxes(&dialog));
    if (!request.startName.isEmpty()) dialog.selectFile(request.startName);
}

QPoint DialogPosition(QSize dialogSize, const QRect& screenArea) {
    // Integer division cuts toward zero, also for a dialog larger than the screen.
    return {screenArea.left() + (screenArea.width() - dialogSize.width()) / 2,
            screenArea.top() + (screenArea.height() - dialogSize.height()) / 3};
}

bool TFileDialog::Execute() {
    std::optional<QString> chosen =
        Runner()({kind_, QFile::decodeName(QByteArray::fromStdString(fileName_)),
                  dynamic_cast<QWidget*>(Owner())});
    if (!chosen || chosen->isEmpty()) return false;
    fileName_ = QFile::encodeName(*chosen).toStdString();
    return true;
}
