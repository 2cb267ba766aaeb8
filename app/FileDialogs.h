#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "TFileDialog.h"

class QFileDialog;
class QWidget;

// What a file dialog is asked: which kind, the name it starts at, and the window it belongs to
// (shown over it and placed on its screen; none for a dialog of its own).
struct FileDialogRequest {
    using Kind = FileDialogKind;
    Kind kind;
    QString startName;
    QWidget* owner = nullptr;
};

// Qt's file dialog keeps a history of folders in the user's settings and starts from it next
// time; the program keeps no settings, so Qt's are sent where nothing can be written or read.
void KeepNoSettings();

// Shows a file dialog and returns the chosen path, or nothing when the user cancelled or the
// dialog failed. Tests replace it to answer without a modal window.
using FileDialogRunner = std::function<std::optional<QString>(const FileDialogRequest&)>;
void SetFileDialogRunner(FileDialogRunner runner);

// The real dialog with the program's settings, before it is shown: one existing file for Open,
// a question before replacing a file for Save, every file listed, names taken as typed. It starts
// at `request.startName` and tells the kinds of the files it lists without reading any of them.
void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// Where a dialog of `dialogSize` (frame included) goes on the screen `screenArea`: centred
// across, one third of the free height from the top, so it sits in the user's line of sight.
QPoint DialogPosition(QSize dialogSize, const QRect& screenArea);
