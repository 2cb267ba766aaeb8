#include "ErrorReport.h"

#include <QApplication>
#include <QWidget>

#include "ByteCodec.h"
#include "Exceptions.h"
#include "WindowFrame.h"

namespace {

// Modal over the whole program and placed over the window that was active, which becomes
// active again once the box is gone.
void ShowModalErrorBox(const ErrorBox& box) {
    MakeModalErrorBox(box)->exec();
}

}  // namespace

std::unique_ptr<QMessageBox> MakeModalErrorBox(const ErrorBox& box) {
    auto messageBox = std::make_unique<QMessageBox>(box.icon, box.caption, DecodeBytes(box.text),
                                                    box.buttons, QApplication::activeWindow());
    // Messages quote patterns and file names, which must not be read as markup.
    messageBox->setTextFormat(Qt::PlainText);
    KeepWholeTitle(*messageBox);
    return messageBox;
}

std::function<void(const ErrorBox&)> ErrorBoxPresenter = ShowModalErrorBox;

void ShowException(std::exception_ptr failure) noexcept {
    try {
        // The application's title, as the application object holds it.
        ErrorBoxPresenter({QGuiApplication::applicationDisplayName().left(255),
                           WithFullStop(MessageOf(failure)),
                           IsOf<ENotice>(failure) ? QMessageBox::Warning : QMessageBox::Critical,
                           QMessageBox::Ok});
    } catch (...) {
        // The box itself could not be shown (no memory left for it): there is nowhere else
        // to report that, and the program must go on.
    }
}

void HandleException(std::exception_ptr failure) noexcept {
    // A half-finished drag or click must not outlive the failure that interrupted it.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (IsOf<EAbort>(failure)) return;
    ShowException(failure);
}
