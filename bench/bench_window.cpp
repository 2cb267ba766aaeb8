// Opens a file through the real main window, offscreen, with a pattern in the pattern box, and
// prints one line: <lines shown> <seconds>. The file dialog is answered with the file's name.
#include <QApplication>
#include <chrono>
#include <cstdio>

#include "FileDialogs.h"
#include "Locale.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_window FILE PATTERN\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    userlocale::Use();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TForm1 form(nullptr);
    form.show();
    // A user clicks Open on a window that is up and painted: neither its exposure nor its first
    // paint is the open's.
    QApplication::processEvents();
    form.repaint();
    form.Edit1->setText(QString::fromLocal8Bit(argv[2]));
    const QString fileName = QString::fromLocal8Bit(argv[1]);
    SetFileDialogRunner([&](const FileDialogRequest&) { return fileName; });

    const auto start = std::chrono::steady_clock::now();
    form.Button1Click(&form);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%d %.6f\n", form.RichEdit1->Lines().Count(), elapsed.count());
    return 0;
}
