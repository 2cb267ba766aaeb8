#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ErrorReportCommon.h"

// The error report over Qt (ErrorReportCommon.h): its boxes are QMessageBoxes.

// What one box of the report shows.
struct ErrorBox {
    QString caption;
    std::string text;  // bytes in the user's character set
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// Puts up an error box and returns once the user has dismissed it. The program's own presenter
// shows a real modal box; tests put theirs in its place to see what would be shown.
extern std::function<void(const ErrorBox&)> ErrorBoxPresenter;

// The real box the program's own presenter shows for `box`, built but not shown: modal over the
// whole program, over the window that is active, the message as plain text, wide enough for its
// whole title. Screen readers take it as an alert that holds the message.
std::unique_ptr<QMessageBox> MakeModalErrorBox(const ErrorBox& box);
