#pragma once

#include <QString>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "LongWork.h"

// Input as the window system delivers it: to a top-level window's own object first, then to the
// widget with the focus, through every filter that the program puts on the way.

// Types `text` (letters and digits) into `window`, a key press and release for each character.
inline void TypeInto(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Lets what was held back during long work be delivered, and fails when it is not.
inline void DeliverHeldBack() {
    EXPECT_TRUE(QTest::qWaitFor([] { return !InputHeldBack(); }));
}
