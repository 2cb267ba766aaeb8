#include "ErrorReport.h"

#include <QApplication>
#include <QWidget>
#include <new>

#include "ByteCodec.h"
#include "Exceptions.h"
#include "WindowFrame.h"

namespace {

// Modal over the whole program and placed over the window that was active, which becomes
// active again once the box is gone.
void ShowModalErrorBox(const ErrorBox& box) {
    MakeModalErrorBox(box)->exec();
}

std::string MessageOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

// Whether the exception is of class E, or of a class derived from it.
template <class E>
bool IsOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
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

std::string WithFullStop(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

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
