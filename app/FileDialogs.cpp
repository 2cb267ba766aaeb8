#include "FileDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QScreen>

namespace {

// Moves the dialog, keeping its size, onto the screen of the main window: centred across,
// one third of the free height from the top.
class PlaceOnMainScreen : public QObject {
  public:
    explicit PlaceOnMainScreen(QWidget* anchor) : anchor_(anchor) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            const QScreen* screen = anchor_ ? anchor_->screen() : dialog->screen();
            const QRect area = screen->geometry();
            const QSize size = dialog->frameGeometry().size();
            dialog->move(area.left() + (area.width() - size.width()) / 2,
                         area.top() + (area.height() - size.height()) / 3);
        }
        return false;
    }

  private:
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
    dialog.setDefaultSuffix(QString());
    dialog.setSizeGripEnabled(true);
    if (!request.startName.isEmpty()) dialog.selectFile(request.startName);
}

bool TFileDialog::Execute() {
    std::optional<QString> chosen =
        Runner()({kind_, QFile::decodeName(QByteArray::fromStdString(fileName_))});
    if (!chosen || chosen->isEmpty()) return false;
    fileName_ = QFile::encodeName(*chosen).toStdString();
    return true;
}
