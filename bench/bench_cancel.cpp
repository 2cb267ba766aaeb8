// Opens 100 lines of 40 a's and a b through the real main window, offscreen, with the runaway
// pattern (a+)+$ set, which takes the search a while on every line before it gives up; cancels
// as soon as the progress dialog shows, and prints one line:
//   <seconds until the progress dialog shows> <seconds from the cancel until the window's thread
//   is back>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "FileDialogs.h"
#include "Locale.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    userlocale::Use();
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const QString fileName = folder.filePath("runaway.txt");
    {
        std::ofstream file(fileName.toStdString(), std::ios::binary);
        for (int i = 0; i < 100; ++i) file << std::string(40, 'a') << "b\r\n";
    }
    TForm1 form(nullptr);
    form.show();
    form.Edit1->setText("(a+)+$");
    SetFileDialogRunner([&](const FileDialogRequest&) { return fileName; });

    using Clock = std::chrono::steady_clock;
    Clock::time_point shown;
    Clock::time_point cancelled;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                shown = cancelled = Clock::now();
                dialog->findChild<QPushButton*>()->click();  // as the user does
                poll.stop();
                return;
            }
        }
    });
    poll.start(1);
    const Clock::time_point start = Clock::now();
    form.Button1Click(&form);
    const Clock::time_point back = Clock::now();
    if (shown == Clock::time_point()) {
        std::fprintf(stderr, "the open ended before its progress showed\n");
        return 1;
    }
    const std::chrono::duration<double> up = shown - start;
    const std::chrono::duration<double> returned = back - cancelled;
    std::printf("%.6f %.6f\n", up.count(), returned.count());
    return 0;
}
