#include "FileDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QScreen>
#include <QSettings>

#include "Platform.h"

namespace {

// Moves the dialog, keeping its size, onto the screen of the main window.
class PlaceOnMainScreen : public QObject {
  public:
    explicit PlaceOnMainScreen(QWidget* anchor) : anchor_(anchor) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            const QScreen* screen = anchor_ ? anchor_->screen() : dialog->screen();
            dialog->move(DialogPosition(OuterSize(*dialog), screen->geometry()));
        }
        return false;
    }

  private:
    // The window system tells a window's frame only once the window is up, after it has been
    // placed; until then the main window's frame, from the same window manager, stands in.
    QSize OuterSize(const QWidget& dialog) const {
        const QSize outer = dialog.frameGeometry().size();
        if (outer != dialog.size() || !anchor_) return outer;
        return outer + (anchor_->frameGeometry().size() - anchor_->size());
    }

    QWidget* anchor_;
};

std::optional<QString> RunRealDialog(const FileDialogRequest& request) {
    QWidget* mainWindow = QApplication::activeWindow();
    QFileDialog dialog(mainWindow);
    ConfigureFileDialog(dialog, request);
    PlaceOnMainScreen placement(mainWindow);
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
    const QString nowhere = QString::fromStdString(platform::NowhereFolder());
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
    if (!request.startName.isEmpty()) dialog.selectFile(request.startName);
}

QPoint DialogPosition(QSize dialogSize, const QRect& screenArea) {
    // Integer division cuts toward zero, also for a dialog larger than the screen.
    return {screenArea.left() + (screenArea.width() - dialogSize.width()) / 2,
            screenArea.top() + (screenArea.height() - dialogSize.height()) / 3};
}

bool TFileDialog::Execute() {
    std::optional<QString> chosen =
        Runner()({kind_, QFile::decodeName(QByteArray::fromStdString(fileName_))});
    if (!chosen || chosen->isEmpty()) return false;
    fileName_ = QFile::encodeName(*chosen).toStdString();
    return true;
}
