/*
 * Appends timestamped lines to a file that stays open once the first call has opened it, with Mark
 * as the one writer. Event filters on the application and on single widgets turn key presses and
 * paints into marks. Both installers ask On first, so with the trace off no filter is ever
 * installed.
 */
#include "OpenTrace.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace opentrace {

namespace {

std::FILE* OpenTraceFile() {
    const char* path = std::getenv("REGEX_FILTER_TRACE");
    if (!path || !*path) return nullptr;
    return std::fopen(path, "a");
}

std::FILE* TraceFile() {
    // Initialised once, even with several threads calling; a null from an unset variable or a
    // failed open is kept too, and never retried.
    static std::FILE* const file = OpenTraceFile();
    return file;
}

class KeyWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key comes to the window object first, then to the widget: there alone.
        if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
            !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) Mark("key Return");
        }
        return false;
    }
};

// Lets the widget paint inside its own paint event, then notes that it has.
class PaintWatch : public QObject {
  public:
    PaintWatch(QWidget& widget, std::string what) : QObject(&widget), what_(std::move(what)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event sent below comes back through this filter; painting_ lets it pass to the
        // widget instead of recursing without end.
        if (event->type() != QEvent::Paint || painting_) return false;
        Mark((what_ + " paint").c_str());
        painting_ = true;
        QCoreApplication::sendEvent(watched, event);
        Mark((what_ + " painted").c_str());
        // Captures a copy of the text, since this object may be deleted before the timer fires.
        QTimer::singleShot(0, qApp, [what = what_] { Mark((what + " flushed").c_str()); });
        watched->removeEventFilter(this);
        deleteLater();
        return true;
    }

  private:
    std::string what_;
    bool painting_ = false;
};

}  // namespace

bool On() {
    return TraceFile() != nullptr;
}

void Mark(const char* what) {
    std::FILE* file = TraceFile();
    if (!file) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are zero-padded to nine digits: 5 s and 42 ns give 5.000000042.
    std::fprintf(file, "%lld.%09ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec, what);
    std::fflush(file);
}

void WatchKeys() {
    if (!On()) return;
    qApp->installEventFilter(new KeyWatch(qApp));
}

void MarkNextPaint(QWidget& widget, const char* what) {
    if (!On()) return;
    widget.installEventFilter(new PaintWatch(widget, what));
}

}  // namespace opentrace
