#include "TApplication.h"

#include <QGuiApplication>
#include <QIcon>

#include "Controls.h"
#include "FileDialogs.h"

namespace {

// What Qt sees as the command line: the program's name alone.
int argumentCount = 1;
char programName[] = "regex-filter";
char* argumentValues[] = {programName, nullptr};

}  // namespace

TApplication::TApplication() : QApplication(argumentCount, argumentValues), TComponent(nullptr) {
    setWindowIcon(QIcon(":/icons/regex-filter-32.png"));
    // Lets the desktop match the window with the installed entry and its icon.
    setDesktopFileName("org.regexfilter.RegexFilter");
    KeepNoSettings();
}

void TApplication::SetTitle(const QString& title) {
    QGuiApplication::setApplicationDisplayName(title);
}

void TApplication::Run() {
    if (mainForm_) mainForm_->show();
    exec();
}
