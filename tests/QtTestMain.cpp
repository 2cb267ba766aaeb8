#include <gtest/gtest.h>

#include <QApplication>

#include "Locale.h"

// Widget tests need a QApplication, and no display: they draw offscreen.
int main(int argc, char** argv) {
    userlocale::Use();  // as the program does, for the byte codec
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
